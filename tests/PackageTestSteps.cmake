# The steps that the installed-package tests (InstallTest, PkgConfigTest and
# LabPolicyTest, each run with cmake -P) share; a script includes this file.

# Runs a command and sets `output` to what it wrote on standard output; if it
# fails, the test fails with its status and everything it wrote.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# As run, with `output` stripped of white space at either end.
function(run_stripped)
  run(${ARGN})
  string(STRIP "${output}" output)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Configures the CMake project in `source` into `binary` against the package
# installed in `prefix`, and builds it: with the build's GENERATOR and
# CXX_COMPILER, and its TOOLCHAIN_FILE if it has one, as the script was given
# them.
function(build_against_prefix source binary prefix)
  set(toolchain "")
  if(TOOLCHAIN_FILE)
    set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
  endif()
  run("${CMAKE_COMMAND}" -S "${source}" -B "${binary}" -G "${GENERATOR}" ${toolchain}
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}")
  run("${CMAKE_COMMAND}" --build "${binary}")
endfunction()

# Makes pkg-config read the .pc files in `folder` and none of the machine's.
function(use_only_pkg_config_files_in folder)
  set(ENV{PKG_CONFIG_LIBDIR} "${folder}")
  unset(ENV{PKG_CONFIG_PATH})
  unset(ENV{PKG_CONFIG_SYSROOT_DIR})
endfunction()
