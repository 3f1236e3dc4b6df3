# Builds the package with GENERATOR (DEB or ZIP) and checks it: the files it
# holds, for a .deb its name and version too, and that the program it
# unpacks still runs.
include(${CMAKE_CURRENT_LIST_DIR}/program_check.cmake)
set(work "${BUILD}/package-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND cpack -G ${GENERATOR} -B "${work}" WORKING_DIRECTORY "${BUILD}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(TOLOWER "${GENERATOR}" suffix)
file(GLOB packages "${work}/*.${suffix}")
list(LENGTH packages count)
if(result OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack: ${result}, ${count} packages\n${output}")
endif()

if(GENERATOR STREQUAL "DEB")
  execute_process(COMMAND dpkg-deb --field ${packages} Package Version OUTPUT_VARIABLE fields)
  if(NOT fields MATCHES "Package: quelvan\nVersion: [0-9]+\\.[0-9]+\\.[0-9]+\n")
    message(FATAL_ERROR "package fields:\n${fields}")
  endif()
  execute_process(COMMAND dpkg-deb --extract ${packages} "${work}/root")
  set(prefix "${work}/root/usr")
else()  # a .zip holds one folder named like the package
  file(ARCHIVE_EXTRACT INPUT ${packages} DESTINATION "${work}/root")
  get_filename_component(name ${packages} NAME_WLE)
  set(prefix "${work}/root/${name}")
endif()

installed_files(files)
file(GLOB_RECURSE unpacked RELATIVE "${prefix}" "${prefix}/*")
list(SORT files)
list(SORT unpacked)
if(NOT files STREQUAL unpacked)
  message(FATAL_ERROR "the package holds ${unpacked}, not ${files}")
endif()
check_installed_program("${prefix}/bin/${PROGRAM}" "${work}")
