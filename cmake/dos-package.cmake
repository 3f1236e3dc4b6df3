# quelvan-VERSION-dos.zip, the FreeDOS package of QUELVAN.COM: the program
# in BIN, its LSM entry in APPINFO, the README and licence in DOC\QUELVAN,
# as DOS text, and a release's source archive in SOURCE\QUELVAN when
# QUELVAN_SOURCE_ARCHIVE names one. Its dates come from SOURCE_DATE_EPOCH
# when that is set.
include(${CMAKE_CURRENT_LIST_DIR}/package-info.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QUELVAN_SOURCE_ARCHIVE "" CACHE FILEPATH "The source archive for SOURCE\\QUELVAN")
set(QUELVAN_DOS_PACKAGE "${CMAKE_BINARY_DIR}/quelvan-${PROJECT_VERSION}-dos.zip")
set(dos_package_inputs
  ${PROJECT_SOURCE_DIR}/packaging/dos/QUELVAN.LSM
  ${PROJECT_SOURCE_DIR}/packaging/dos/README.TXT
  ${PROJECT_SOURCE_DIR}/LICENSE)
set(dos_package_source)
if(QUELVAN_SOURCE_ARCHIVE)
  set(dos_package_source --source ${QUELVAN_SOURCE_ARCHIVE})
  list(APPEND dos_package_inputs ${QUELVAN_SOURCE_ARCHIVE})
endif()
add_custom_command(OUTPUT ${QUELVAN_DOS_PACKAGE}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/package.py dos
          --program ${QUELVAN_COM} --version ${PROJECT_VERSION} --contact ${QUELVAN_CONTACT}
          --lsm ${PROJECT_SOURCE_DIR}/packaging/dos/QUELVAN.LSM
          --readme ${PROJECT_SOURCE_DIR}/packaging/dos/README.TXT
          --licence ${PROJECT_SOURCE_DIR}/LICENSE ${dos_package_source} --out ${QUELVAN_DOS_PACKAGE}
  DEPENDS ${QUELVAN_COM} ${dos_package_inputs} ${PROJECT_SOURCE_DIR}/tools/package.py
  COMMENT "Packing quelvan-${PROJECT_VERSION}-dos.zip"
  VERBATIM)
add_custom_target(quelvan_dos_package ALL DEPENDS ${QUELVAN_DOS_PACKAGE})
add_dependencies(quelvan_dos_package quelvan_dos_program)
