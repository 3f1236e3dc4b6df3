# Installs the build into a fresh prefix and checks what lands there: the
# program, which still runs and names its version, and on Linux a manual
# page of that version that renders without warnings and the DOS program
# when the build makes it, on Windows texts in CRLF.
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
installed_version(version "${program}" "${PREFIX}")
if(PROGRAM MATCHES "[.]exe$")
  check_crlf_texts("${PREFIX}")
  return()
endif()
# The manual page names the version that the program does.
execute_process(COMMAND gzip -dc "${PREFIX}/share/man/man1/quelvan.1.gz"
                OUTPUT_FILE "${PREFIX}/quelvan.1")
file(STRINGS "${PREFIX}/quelvan.1" title REGEX "^\\.TH ")
if(NOT title MATCHES "^\\.TH QUELVAN 1 [0-9-]+ \"quelvan ${version}\" ")
  message(FATAL_ERROR "the manual page's title, not of quelvan ${version}: ${title}")
endif()
find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -ww -z "${PREFIX}/quelvan.1"
                  RESULT_VARIABLE result ERROR_VARIABLE warnings)
  if(result OR warnings)
    message(FATAL_ERROR "manual page: ${warnings}")
  endif()
endif()
