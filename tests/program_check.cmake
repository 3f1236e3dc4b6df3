# Shared by the install and package checks: what is installed, that an
# installed program still runs and rejects a player number with its message,
# and the version it names.
# PROGRAM is the program's file name, LAUNCHER what runs it (wine, or
# nothing), DOS_PROGRAM whether the build made QUELVAN.COM.

# The installed files, relative to the prefix: on Windows the program with
# its README and licence side by side, elsewhere a Unix layout.
function(installed_files out)
  if(PROGRAM MATCHES "[.]exe$")
    set(files ${PROGRAM} README.txt LICENSE.txt)
  else()
    set(files bin/${PROGRAM} share/man/man1/quelvan.1.gz share/doc/quelvan/copyright
              share/doc/quelvan/changelog.gz share/lintian/overrides/quelvan)
    if(DOS_PROGRAM)
      list(APPEND files share/quelvan/QUELVAN.COM)
    endif()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Where the program lies under the prefix.
function(installed_program out prefix)
  if(PROGRAM MATCHES "[.]exe$")
    set(${out} "${prefix}/${PROGRAM}" PARENT_SCOPE)
  else()
    set(${out} "${prefix}/bin/${PROGRAM}" PARENT_SCOPE)
  endif()
endfunction()

# Windows texts: CRLF at every line end.
function(check_crlf_texts prefix)
  foreach(name README.txt LICENSE.txt)
    file(READ "${prefix}/${name}" text HEX)
    if(NOT text MATCHES "0d0a$" OR text MATCHES "^0a|^(..)*([^0].|.[^d])0a")
      message(FATAL_ERROR "${name}: a line end other than CRLF")
    endif()
  endforeach()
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

# The version that `program --version` names, in `out`: its output must be
# exactly "quelvan VERSION" and a CR LF, with status 0.
function(installed_version out program work)
  execute_process(COMMAND ${LAUNCHER} "${program}" --version RESULT_VARIABLE status
                  INPUT_FILE /dev/null OUTPUT_FILE "${work}/version" ERROR_FILE "${work}/errors")
  file(READ "${work}/version" bytes HEX)
  file(STRINGS "${work}/version" line)
  string(HEX "${line}" line_bytes)
  if(NOT status EQUAL 0 OR NOT bytes STREQUAL "${line_bytes}0d0a"
     OR NOT line MATCHES "^quelvan ([0-9]+\\.[0-9]+\\.[0-9]+)$")
    message(FATAL_ERROR "${program} --version: status ${status}, output ${bytes}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
