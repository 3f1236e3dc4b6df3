# QUELVAN.COM as a target of the host build, so that it is installed and
# packaged beside the host program. It is a build of its own with the DOS
# toolchain; only an x86 compiler can make -m16 code.
include(ExternalProject)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$" AND NOT CMAKE_CROSSCOMPILING)
  set(quelvan_dos_default ON)
else()
  set(quelvan_dos_default OFF)
endif()
set(QUELVAN_SOURCE_ARCHIVE "" CACHE FILEPATH
    "The source archive that the DOS package carries in SOURCE\\QUELVAN (a release's)")
option(QUELVAN_DOS_PROGRAM "Build QUELVAN.COM with the host build, to install it beside the host program"
       ${quelvan_dos_default})

if(QUELVAN_DOS_PROGRAM)
  ExternalProject_Add(quelvan_dos
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${CMAKE_BINARY_DIR}/dos"
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos-toolchain.cmake
               -DCMAKE_BUILD_TYPE=MinSizeRel
               -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
               -DQUELVAN_TESTS=OFF  # the DOS tests run from the dos preset
               -DQUELVAN_SOURCE_ARCHIVE=${QUELVAN_SOURCE_ARCHIVE}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${CMAKE_BINARY_DIR}/dos/QUELVAN.COM")
  set(QUELVAN_DOS_COM "${CMAKE_BINARY_DIR}/dos/QUELVAN.COM")
endif()
