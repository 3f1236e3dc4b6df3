# Installs the Windows build into a fresh prefix and checks what lands there:
# quelvan.exe, which still runs under wine, and the manual page.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
  message(FATAL_ERROR "install failed: ${result}")
endif()
foreach(file bin/quelvan.exe share/man/man1/quelvan.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ${WINE} "${PREFIX}/bin/quelvan.exe" 9 RESULT_VARIABLE status
                OUTPUT_FILE "${PREFIX}/output" ERROR_FILE "${PREFIX}/errors" INPUT_FILE /dev/null)
file(READ "${PREFIX}/output" output HEX)
string(HEX "PLEASE ENTER A VALID PLAYER NUMBER..." message)
if(NOT status EQUAL 0 OR NOT output STREQUAL "${message}0d0a")
  message(FATAL_ERROR "installed program: status ${status}, output ${output}")
endif()
