# clang++ with LLVM's C++ standard library, libc++ (Debian libc++-14-dev and
# libc++abi-14-dev), on the host. Everything built, GoogleTest included, uses
# libc++: a library built against libstdc++ does not link with it.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -stdlib=libc++)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -stdlib=libc++)
