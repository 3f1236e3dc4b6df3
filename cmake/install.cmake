# Install rules of the host program: the program, its manual page and, when
# the DOS build has been made, the DOS program beside them as data. Included
# by the top-level CMakeLists.txt after the quelvan target.
include(GNUInstallDirs)

set(QUELVAN_DOS_PROGRAM "${CMAKE_SOURCE_DIR}/build/dos/QUELVAN.COM" CACHE FILEPATH
    "The DOS program to install with the host program, when it exists")

install(TARGETS quelvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../man/quelvan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# OPTIONAL: a host build without the DOS build still installs.
install(FILES ${QUELVAN_DOS_PROGRAM} DESTINATION ${CMAKE_INSTALL_DATADIR}/quelvan OPTIONAL)
