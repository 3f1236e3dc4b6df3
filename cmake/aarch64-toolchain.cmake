# The host program for 64-bit Arm Linux, built with Debian's cross compiler
# and run under qemu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
