# Installs the build tree into a fresh prefix and builds the lab-policy
# example (a program with a policy of its own) against it, once with CMake's
# find_package(minicasino ... COMPONENTS lab) and once with nothing but the
# compiler and pkg-config, as the example's user would:
#   c++ LabPolicy.cpp $(pkg-config --cflags --libs minicasino-lab)
# Then runs each with --policy all --runs 200 and checks the table: its own
# policy and every built-in one, in order; and that --version names my_lab.
#
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DEXAMPLE_DIR=... -DCXX_COMPILER=... -DGENERATOR=...
#           -DLIBDIR=... [-DTOOLCHAIN_FILE=...] [-DPKG_CONFIG=...] [-DCXX_FLAGS=...] [-DEMULATOR=...]
#           [-DEXECUTABLE_SUFFIX=...] -P LabPolicyTest.cmake
# Every folder it makes lies in a folder of its own process under WORK_DIR,
# removed at the end when the test passes. CXX_FLAGS are the build's own flags
# for every compile and link, and every program runs through EMULATOR, if
# given (both lists with "|" for ";"). Without PKG_CONFIG the pkg-config half
# is skipped.

include("${CMAKE_CURRENT_LIST_DIR}/PackageTestSteps.cmake")

# The table of `program` --policy all --runs 200 must have a row for the
# example's policy first, then one for each built-in one.
function(check_table program how)
  run(${emulator} "${program}" --policy alternate,all --runs 200 --threads 2)
  string(REPLACE "\r" "" output "${output}")
  string(REGEX REPLACE "\n$" "" output "${output}")
  string(REPLACE "\n" ";" rows "${output}")
  set(names "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^([a-z0-9-]+) +200 ")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(expected alternate always-a always-b uniform epsilon-greedy explore-then-commit ucb1 thompson)
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "the example built with ${how} ran '${names}', not '${expected}':\n${output}")
  endif()
  # The example names itself by the file name it was started as.
  run(${emulator} "${program}" --version)
  if(NOT output MATCHES "^my_lab [0-9]+\\.[0-9]+\\.[0-9]+\r?\n$")
    message(FATAL_ERROR "the example built with ${how} does not name itself my_lab:\n${output}")
  endif()
endfunction()

string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" build_flags "${CXX_FLAGS}")

file(MAKE_DIRECTORY "${WORK_DIR}")
run_stripped(mktemp -d "${WORK_DIR}/run-XXXXXX")
set(work "${output}")
set(prefix "${work}/prefix")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(installed IN ITEMS include/minicasino/lab.h ${LIBDIR}/cmake/minicasino/minicasinoLabTargets.cmake
                           ${LIBDIR}/pkgconfig/minicasino-lab.pc)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# The lab's private headers and the libraries it uses inside stay out.
foreach(private IN ITEMS Experiment.h Report.h CLI nlohmann)
  if(EXISTS "${prefix}/include/minicasino/${private}" OR EXISTS "${prefix}/include/${private}")
    message(FATAL_ERROR "installed, but private to the lab: ${private}")
  endif()
endforeach()

build_against_prefix("${EXAMPLE_DIR}" "${work}/cmake" "${prefix}")
check_table("${work}/cmake/my_lab${EXECUTABLE_SUFFIX}" CMake)

if(PKG_CONFIG)
  use_only_pkg_config_files_in("${prefix}/${LIBDIR}/pkgconfig")
  run_stripped("${PKG_CONFIG}" --cflags --libs minicasino-lab)
  separate_arguments(flags UNIX_COMMAND "${output}")
  run("${CXX_COMPILER}" ${build_flags} -std=c++20 "${EXAMPLE_DIR}/LabPolicy.cpp" ${flags}
      -o "${work}/my_lab${EXECUTABLE_SUFFIX}")
  check_table("${work}/my_lab${EXECUTABLE_SUFFIX}" pkg-config)
  set(with "CMake and with pkg-config")
else()
  set(with "CMake (pkg-config not found, so not with it)")
endif()
file(REMOVE_RECURSE "${work}")
message(STATUS "the lab-policy example built against the installed package with ${with}, and run")
