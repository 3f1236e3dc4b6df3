# The Linux program that the Windows and web tests compare their builds
# with: the one QUELVAN_LINUX_PROGRAM names, or else one that the including
# build makes for itself, so that the comparison never depends on another
# build having been made first.
set(QUELVAN_LINUX_PROGRAM "" CACHE FILEPATH
    "A Linux build of quelvan to compare with; empty: this build makes its own")

# Sets OUT to the program's path, adding the build that makes it where none is named.
function(quelvan_linux_reference out)
  if(QUELVAN_LINUX_PROGRAM)
    set(${out} "${QUELVAN_LINUX_PROGRAM}" PARENT_SCOPE)
    return()
  endif()
  include(ExternalProject)
  set(reference "${CMAKE_CURRENT_BINARY_DIR}/host-reference")
  ExternalProject_Add(quelvan_host_reference
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${reference}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUELVAN_TESTS=OFF -DQUELVAN_DOS_PROGRAM=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build "${reference}" --target quelvan
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${reference}/quelvan")
  set(${out} "${reference}/quelvan" PARENT_SCOPE)
endfunction()
