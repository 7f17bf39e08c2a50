# 32-bit x86 Linux with Debian's g++-i686-linux-gnu. The programs run natively
# on an x86-64 host; the tests start them through the cross toolchain's own
# loader and libraries, so the host needs no 32-bit runtime packages.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINICASINO_TRIPLE i686-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
