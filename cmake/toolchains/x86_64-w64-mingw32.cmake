# 64-bit Windows with Debian's mingw-w64 g++, run under wine.
#
# The -posix variant of the compiler: the default -win32 one has no
# std::thread or std::mutex. Everything is linked statically, so a program
# needs no DLL of the compiler's beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The header-only packages the project looks for on the host (CLI11,
# nlohmann-json) serve any target, so CMake packages are searched on the host
# too. Their headers are in /usr/include, which must come after the
# compiler's own, as with Debian's Linux cross compilers: as an -isystem flag
# it would put the host's C library ahead of the target's. Given here, CMake
# also sees /usr/include as the compiler's own and adds no flag for it.
set(CMAKE_CXX_FLAGS_INIT "-idirafter /usr/include")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# wine keeps its prefix (its Windows installation) in the build folder;
# WINEDEBUG quiets its diagnostics, and the overrides skip the .NET and HTML
# engines that it would otherwise offer to install into a new prefix.
# Debian installs wine64's loader outside PATH. tests/CMakeLists.txt prepares
# the prefix and keeps one server running through the tests.
set(MINICASINO_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(MINICASINO_WINE_SERVER /usr/lib/wine/wineserver)
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${MINICASINO_WINE_PREFIX}" WINEDEBUG=-all
                                  "WINEDLLOVERRIDES=mscoree,mshtml=" /usr/lib/wine/wine64)
