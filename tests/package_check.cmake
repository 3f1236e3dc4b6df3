# Builds the .deb and checks it: its name and version, the files it holds,
# and that the program it unpacks still runs.
set(work "${BUILD}/package-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND cpack -G DEB -B "${work}" WORKING_DIRECTORY "${BUILD}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages "${work}/*.deb")
list(LENGTH packages count)
if(result OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack: ${result}, ${count} packages\n${output}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/program_check.cmake)

execute_process(COMMAND dpkg-deb --field ${packages} Package Version OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Package: quelvan\nVersion: [0-9]+\\.[0-9]+\\.[0-9]+\n")
  message(FATAL_ERROR "package fields:\n${fields}")
endif()

execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE contents)
installed_files(files)
foreach(file ${files})
  string(REPLACE "." "\\." pattern "${file}")
  if(NOT contents MATCHES " \\./usr/${pattern}\n")
    message(FATAL_ERROR "not in the package: ${file}\n${contents}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb --extract ${packages} "${work}/root")
check_installed_program("${work}/root/usr/bin/quelvan" "${work}")
