# Cross-builds the host program and its tests for another Linux machine,
# CMAKE_SYSTEM_PROCESSOR, set by the machine's toolchain file, with Debian's
# cross compiler; every binary built here runs under qemu, so ctest works as
# on the build machine. Libraries come from that machine's tree only.
set(CMAKE_SYSTEM_NAME Linux)

set(QUELVAN_CROSS_ROOT /usr/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_C_COMPILER ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L ${QUELVAN_CROSS_ROOT})

# Not CMAKE_SYSROOT: Debian's cross linker scripts name libraries by their full
# path, which --sysroot would re-root. The compiler knows its tree already;
# these only steer find_*().
set(CMAKE_FIND_ROOT_PATH ${QUELVAN_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
