# Install rules: on Linux the program, its manual page, the licence and
# changelog and, where the host build makes it, the DOS program beside them
# as data; on Windows quelvan.exe with a README and the licence in CRLF
# text. tools/package.py packs the installed files as a .deb or a .zip.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/package-info.cmake)

# Under any umask a package's folders come out the same.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(staged ${CMAKE_BINARY_DIR}/packaging)

if(WIN32)
  configure_file(${packaging}/windows/README.txt ${staged}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${staged}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS quelvan RUNTIME DESTINATION .)
  # Stripped however it is installed, as the .zip ships it. strip stamps a
  # PE file with SOURCE_DATE_EPOCH, else the time it runs; the one of the
  # configure step stands in, so that every install of a build is the same.
  set(QUELVAN_PE_TIME "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT QUELVAN_PE_TIME)
    string(TIMESTAMP QUELVAN_PE_TIME "%s" UTC)
  endif()
  install(CODE "
    set(time \"\$ENV{SOURCE_DATE_EPOCH}\")
    if(NOT time)
      set(time ${QUELVAN_PE_TIME})
    endif()
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=\${time}
                            \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/quelvan.exe\"
                    COMMAND_ERROR_IS_FATAL ANY)")
  install(FILES ${staged}/README.txt ${staged}/LICENSE.txt DESTINATION .)
else()
  # Debian's copyright format wants the licence's terms indented, an empty
  # line as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(FIND "${licence}" "Permission is hereby granted" start)
  string(SUBSTRING "${licence}" ${start} -1 QUELVAN_LICENSE_TERMS)
  string(STRIP "${QUELVAN_LICENSE_TERMS}" QUELVAN_LICENSE_TERMS)
  string(REPLACE "\n\n" "\n.\n" QUELVAN_LICENSE_TERMS "${QUELVAN_LICENSE_TERMS}")
  string(REPLACE "\n" "\n " QUELVAN_LICENSE_TERMS "${QUELVAN_LICENSE_TERMS}")
  # A static program carries the C and C++ libraries it was linked with, so
  # the copyright names them and package.py their source in Built-Using:
  # copyright-static's first paragraph joins the header, the rest the end.
  get_target_property(link_options quelvan LINK_OPTIONS)
  set(QUELVAN_STATIC_COMMENT "")
  set(QUELVAN_STATIC_LICENCES "")
  file(REMOVE ${staged}/static-libc)
  if("-static" IN_LIST link_options)
    file(READ ${packaging}/debian/copyright-static notes)
    string(FIND "${notes}" "\n\n" split)
    string(SUBSTRING "${notes}" 0 ${split} QUELVAN_STATIC_COMMENT)
    string(SUBSTRING "${notes}" ${split} -1 QUELVAN_STATIC_LICENCES)
    string(APPEND QUELVAN_STATIC_COMMENT "\n")
    string(STRIP "${QUELVAN_STATIC_LICENCES}" QUELVAN_STATIC_LICENCES)
    string(PREPEND QUELVAN_STATIC_LICENCES "\n\n")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.a
                    OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    file(REAL_PATH "${libc}" libc)
    file(WRITE ${staged}/static-libc "${libc}\n")
  endif()
  configure_file(${packaging}/debian/copyright.in ${staged}/copyright @ONLY)

  # The manual page's .TH line names project()'s version and the date of the
  # changelog's latest entry, so that the two never disagree.
  file(STRINGS ${packaging}/debian/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT trailer MATCHES ", ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/debian/changelog: no date in its latest entry: ${trailer}")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${CMAKE_MATCH_2} month)
  if(month LESS 0)
    message(FATAL_ERROR "packaging/debian/changelog: no month ${CMAKE_MATCH_2}")
  endif()
  math(EXPR month "${month} + 1")
  foreach(part day month)
    if(${part} LESS 10)
      string(PREPEND ${part} 0)
    endif()
  endforeach()
  set(QUELVAN_RELEASE_DATE ${year}-${month}-${day})
  configure_file(${PROJECT_SOURCE_DIR}/man/quelvan.1 ${staged}/man/quelvan.1 @ONLY)

  # Compressed as Debian wants them: gzip -9n keeps no name and no time.
  set(compressed)
  foreach(source ${staged}/man/quelvan.1 ${packaging}/debian/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${staged}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${staged}/${name}
      COMMAND gzip -9nf ${staged}/${name}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND compressed ${staged}/${name}.gz)
  endforeach()
  add_custom_target(quelvan_compressed_docs ALL DEPENDS ${compressed})

  install(TARGETS quelvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # What a plain strip leaves and Debian's strips too: the compilers' names
  # and versions in .comment, and .note (the .note.* sections stay, the
  # build ID and the kernel ABI among them).
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quelvan\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  install(FILES ${staged}/quelvan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${staged}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${packaging}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quelvan)
  if(QUELVAN_DOS_COM)
    install(FILES ${QUELVAN_DOS_COM} DESTINATION ${CMAKE_INSTALL_DATADIR}/quelvan)
  endif()
endif()

# What tools/package.py needs besides the installed files: the .deb's
# control fields, the .zip's name.
if(WIN32)
  string(TOLOWER "quelvan-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" name)
  file(WRITE ${staged}/zip-name "${name}\n")
else()
  # Debian's name of the machine, where it differs; a toolchain may name it.
  if(NOT QUELVAN_DEB_ARCHITECTURE)
    set(QUELVAN_DEB_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
      set(QUELVAN_DEB_ARCHITECTURE amd64)
    elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
      set(QUELVAN_DEB_ARCHITECTURE arm64)
    endif()
  endif()
  set(QUELVAN_DEB_DESCRIPTION "${PROJECT_DESCRIPTION}
 quelvan writes 19 fixed 32-bit values into the record of one player (0 to
 3) in the save file DOOMDATA/DOOMSAV0.DSG inside the folder that a DOS
 emulator mounts as drive C. It reads nothing from the file and keeps no
 copy. A failure gives a one-line report in the form of the DOS program's.")
  if(QUELVAN_DOS_COM)
    string(APPEND QUELVAN_DEB_DESCRIPTION "
 .
 The real-mode DOS build of the same program, QUELVAN.COM, is installed
 in /usr/share/quelvan for use inside the emulator.")
  endif()
  configure_file(${packaging}/debian/control.in ${staged}/control @ONLY)
endif()
