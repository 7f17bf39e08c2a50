# Shared by the Linux cross toolchains here: Debian's cross compiler for
# MINICASINO_TRIPLE, its libraries under /usr/<triple>, and CMake's search
# confined to them, except for CMake packages. The packages the project looks
# for on the host (CLI11, nlohmann-json) are header-only, so the host's copy
# serves any target; Debian's cross compilers search /usr/include after their
# own headers, so those headers are found without an include flag.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${MINICASINO_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MINICASINO_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${MINICASINO_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
