# Install rules and packages of the host program: the program, its manual
# page and, where the host build makes it, the DOS program beside them as
# data. A .deb comes from Linux builds, a .zip from Windows builds.
include(GNUInstallDirs)

install(TARGETS quelvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/quelvan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(QUELVAN_DOS_COM)
  install(FILES ${QUELVAN_DOS_COM} DESTINATION ${CMAKE_INSTALL_DATADIR}/quelvan)
endif()

set(CPACK_PACKAGE_NAME quelvan)
set(CPACK_PACKAGE_VENDOR "the quelvan developers")
set(CPACK_PACKAGE_CONTACT "the quelvan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "quelvan-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # name_version_arch.deb
  # Linked statically: no library to depend on.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
include(CPack)
