# Cross-builds the host program and its tests for 64-bit Arm Linux with
# Debian's cross compiler; every binary built here runs under qemu, so ctest
# works as on the build machine. Libraries come from the aarch64 tree only.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUELVAN_AARCH64_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${QUELVAN_AARCH64_ROOT})

# Not CMAKE_SYSROOT: Debian's cross linker scripts name libraries by their full
# path, which --sysroot would re-root. The compiler knows its tree already;
# these only steer find_*().
set(CMAKE_FIND_ROOT_PATH ${QUELVAN_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
