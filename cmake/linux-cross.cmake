# Cross-builds the host program and its tests for another Linux machine,
# CMAKE_SYSTEM_PROCESSOR, set by the machine's toolchain file, with Debian's
# cross compiler for QUELVAN_CROSS_TRIPLE (by default PROCESSOR-linux-gnu);
# every binary built here runs under qemu (as the processor QUELVAN_QEMU_CPU,
# where the toolchain names one), so ctest works as on the build machine.
# Libraries come from that machine's tree only.
set(CMAKE_SYSTEM_NAME Linux)

if(NOT QUELVAN_CROSS_TRIPLE)
  set(QUELVAN_CROSS_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
endif()
set(QUELVAN_CROSS_ROOT /usr/${QUELVAN_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${QUELVAN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUELVAN_CROSS_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L ${QUELVAN_CROSS_ROOT})
if(QUELVAN_QEMU_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${QUELVAN_QEMU_CPU})
endif()

# Not CMAKE_SYSROOT: Debian's cross linker scripts name libraries by their full
# path, which --sysroot would re-root. The compiler knows its tree already;
# these only steer find_*().
set(CMAKE_FIND_ROOT_PATH ${QUELVAN_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
