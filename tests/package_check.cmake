# Makes the build's package with scripts/package.py (PACKAGER, run by PYTHON), KIND deb or
# windows, and checks it: the files it holds, for a .deb its name, version
# and lintian's verdict too, for a .zip CRLF texts, and that the program it
# unpacks still runs.
include(${CMAKE_CURRENT_LIST_DIR}/program_check.cmake)
set(work "${BUILD}/package-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND ${PYTHON} ${PACKAGER} ${KIND} "${BUILD}" "${work}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages "${work}/*.deb" "${work}/*.zip")
list(LENGTH packages count)
if(result OR NOT count EQUAL 1)
  message(FATAL_ERROR "package.py: ${result}, ${count} packages\n${output}")
endif()

if(KIND STREQUAL "deb")
  execute_process(COMMAND dpkg-deb --field ${packages} Package Version OUTPUT_VARIABLE fields)
  if(NOT fields MATCHES "Package: quelvan\nVersion: [0-9]+\\.[0-9]+\\.[0-9]+\n")
    message(FATAL_ERROR "package fields:\n${fields}")
  endif()
  # Debian's checks, where lintian is installed and LINT asks: no error, no warning.
  find_program(LINTIAN lintian)
  if(LINT AND NOT LINTIAN)
    message(STATUS "lintian is not installed: the package's Debian checks are not judged here")
  endif()
  if(LINTIAN AND LINT)
    execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${packages}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(result)
      message(FATAL_ERROR "lintian: ${result}\n${output}${errors}")
    endif()
  endif()
  execute_process(COMMAND dpkg-deb --extract ${packages} "${work}/root")
  set(prefix "${work}/root/usr")
else()  # a .zip holds its files at the top, in no folder
  file(ARCHIVE_EXTRACT INPUT ${packages} DESTINATION "${work}/root")
  set(prefix "${work}/root")
endif()

installed_files(files)
file(GLOB_RECURSE unpacked RELATIVE "${prefix}" "${prefix}/*")
list(SORT files)
list(SORT unpacked)
if(NOT files STREQUAL unpacked)
  message(FATAL_ERROR "the package holds ${unpacked}, not ${files}")
endif()
installed_program(program "${prefix}")
check_installed_program("${program}" "${work}")
if(KIND STREQUAL "windows")
  check_crlf_texts("${prefix}")
endif()
