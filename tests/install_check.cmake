# Installs the build into a fresh prefix and checks what lands there: the
# program, which still runs, and on Linux a manual page that renders without
# warnings and the DOS program when the build makes it, on Windows texts in
# CRLF.
include(${CMAKE_CURRENT_LIST_DIR}/program_check.cmake)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
  message(FATAL_ERROR "install failed: ${result}")
endif()
installed_files(files)
foreach(file ${files})
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
installed_program(program "${PREFIX}")
check_installed_program("${program}" "${PREFIX}")
if(PROGRAM MATCHES "[.]exe$")
  check_crlf_texts("${PREFIX}")
  return()
endif()
find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND gzip -dc "${PREFIX}/share/man/man1/quelvan.1.gz"
                  OUTPUT_FILE "${PREFIX}/quelvan.1")
  execute_process(COMMAND "${GROFF}" -man -ww -z "${PREFIX}/quelvan.1"
                  RESULT_VARIABLE result ERROR_VARIABLE warnings)
  if(result OR warnings)
    message(FATAL_ERROR "manual page: ${warnings}")
  endif()
endif()
