# The host program for 32-bit Arm Linux, shipped in Debian's armhf package.
# Raspberry Pi OS calls itself armhf on every Pi, the ARMv6 Pi 1 and Zero
# included, while Debian's armhf compiler emits ARMv7 code. The program is
# static and takes no library from the system, so it is built with the armel
# compiler for ARMv6, without floating-point instructions (it does no
# floating point), and runs on every Pi; its tests run on an ARMv6 under qemu.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUELVAN_CROSS_TRIPLE arm-linux-gnueabi)
set(QUELVAN_DEB_ARCHITECTURE armhf)
set(QUELVAN_QEMU_CPU arm1176)
set(CMAKE_C_FLAGS_INIT "-march=armv6 -mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6 -mfloat-abi=soft")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
