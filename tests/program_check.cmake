# Shared by the install and package checks: what is installed, and that an
# installed program still runs and rejects a player number with its message.

# The installed files, relative to the prefix; DOS_PROGRAM says whether the
# build made QUELVAN.COM.
function(installed_files out)
  set(files bin/quelvan share/man/man1/quelvan.1)
  if(DOS_PROGRAM)
    list(APPEND files share/quelvan/QUELVAN.COM)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(check_installed_program program work)
  execute_process(COMMAND "${program}" 9 RESULT_VARIABLE status OUTPUT_FILE "${work}/output")
  file(READ "${work}/output" output HEX)
  string(HEX "PLEASE ENTER A VALID PLAYER NUMBER..." message)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "${message}0d0a")
    message(FATAL_ERROR "${program}: status ${status}, output ${output}")
  endif()
endfunction()
