# 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu, run under qemu-user
# with the cross toolchain's libraries.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MINICASINO_TRIPLE aarch64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
