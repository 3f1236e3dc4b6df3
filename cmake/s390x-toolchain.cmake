# The host program for IBM Z Linux (s390x, big-endian), built with Debian's
# cross compiler and run under qemu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
