# Installs the build tree into a fresh prefix and moves it elsewhere, then
# builds the consumer agent with nothing but the compiler and pkg-config, as a
# project without CMake would:
#   c++ Consumer.cpp $(pkg-config --cflags --libs minicasino)
# (the source before the flags, since the library is static) and runs it. Also
# checks that pkg-config and <minicasino/Version.h> give the project's version.
#
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER=.../Consumer.cpp -DPROGRAM=...
#           -DCXX_COMPILER=... -DPKG_CONFIG=... -DLIBDIR=... -DVERSION=... [-DCXX_FLAGS=...]
#           [-DEMULATOR=...] [-DEXECUTABLE_SUFFIX=...] -P PkgConfigTest.cmake
# CXX_FLAGS are the build's own flags for every compile and link, and every
# program runs through EMULATOR, if given (both lists with "|" for ";").

if(NOT PKG_CONFIG)
  message("SKIPPED: pkg-config not found (Debian package pkg-config)")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/PackageTestSteps.cmake")

string(REPLACE "|" ";" build_flags "${CXX_FLAGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")

file(REMOVE_RECURSE "${WORK_DIR}")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/installed")
# A .pc file that names the prefix it was installed into fails from here on.
file(RENAME "${WORK_DIR}/installed" "${WORK_DIR}/moved")

# Only the moved tree's pkg-config files, never the machine's.
use_only_pkg_config_files_in("${WORK_DIR}/moved/${LIBDIR}/pkgconfig")

run_stripped("${PKG_CONFIG}" --modversion minicasino)
if(NOT output STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config gives version '${output}', the project is ${VERSION}")
endif()
run_stripped("${PKG_CONFIG}" --cflags --libs minicasino)
separate_arguments(flags UNIX_COMMAND "${output}")

run("${CXX_COMPILER}" ${build_flags} "${CONSUMER}" ${flags} -o "${WORK_DIR}/consumer${EXECUTABLE_SUFFIX}")
run_stripped(${emulator} "${PROGRAM}")
set(line "${output}")
run_stripped(${emulator} "${WORK_DIR}/consumer${EXECUTABLE_SUFFIX}")
set(expected "own agent: ${line}\nGamblerAgent: ${line}")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the consumer built with pkg-config printed\n${output}\nnot\n${expected}")
endif()

file(WRITE "${WORK_DIR}/version.cpp"
     "#include <minicasino/Version.h>\n#include <cstdio>\nint main() { std::puts(MINICASINO_VERSION); }\n")
run("${CXX_COMPILER}" ${build_flags} "${WORK_DIR}/version.cpp" ${flags} -o "${WORK_DIR}/version${EXECUTABLE_SUFFIX}")
run_stripped(${emulator} "${WORK_DIR}/version${EXECUTABLE_SUFFIX}")
if(NOT output STREQUAL VERSION)
  message(FATAL_ERROR "the installed <minicasino/Version.h> gives '${output}', the project is ${VERSION}")
endif()
message(STATUS "built with pkg-config from a moved prefix, and run: ${line}")
