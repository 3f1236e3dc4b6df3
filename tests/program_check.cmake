# Shared by the install and package checks: what is installed, and that an
# installed program still runs and rejects a player number with its message.
# PROGRAM is the program's file name, LAUNCHER what runs it (wine, or
# nothing), DOS_PROGRAM whether the build made QUELVAN.COM.

# The installed files, relative to the prefix.
function(installed_files out)
  set(files bin/${PROGRAM} share/man/man1/quelvan.1)
  if(DOS_PROGRAM)
    list(APPEND files share/quelvan/QUELVAN.COM)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(check_installed_program program work)
  execute_process(COMMAND ${LAUNCHER} "${program}" 9 RESULT_VARIABLE status
                  INPUT_FILE /dev/null OUTPUT_FILE "${work}/output" ERROR_FILE "${work}/errors")
  file(READ "${work}/output" output HEX)
  string(HEX "PLEASE ENTER A VALID PLAYER NUMBER..." message)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "${message}0d0a")
    message(FATAL_ERROR "${program}: status ${status}, output ${output}")
  endif()
endfunction()
