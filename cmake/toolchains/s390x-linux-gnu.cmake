# 64-bit IBM Z Linux (big-endian) with Debian's g++-s390x-linux-gnu, run under
# qemu-user with the cross toolchain's libraries.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MINICASINO_TRIPLE s390x-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
