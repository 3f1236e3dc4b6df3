# The host program for 32-bit Arm Linux with hardware floating point, Debian's
# armhf (the 32-bit Raspberry Pi OS on a Pi 2 or later), built with Debian's
# cross compiler and run under qemu.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUELVAN_CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
