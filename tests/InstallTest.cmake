# Installs the build tree into a fresh prefix, checks that the installed
# program prints what the built one prints, then configures, builds and runs
# the consumer project against the prefix with find_package.
#
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DPROGRAM=...
#           -DCXX_COMPILER=... -DGENERATOR=... [-DTOOLCHAIN_FILE=...] [-DEMULATOR=...]
#           [-DEXECUTABLE_SUFFIX=...] [-DLAB=1] [-DPYTHON=... -DPYTHON_DIR=...] -P InstallTest.cmake
# The consumer is built with the build's toolchain file, if it has one, and
# every program runs through EMULATOR (a list with "|" for ";"), if given.
# LAB says that the build has the lab, whose program is then installed too.
# PYTHON, the Python the build's module is for, says that the module is
# installed too, into PYTHON_DIR under the prefix, and imported from there.

include("${CMAKE_CURRENT_LIST_DIR}/PackageTestSteps.cmake")

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
set(lab_files "")
if(LAB)
  set(lab_files bin/minicasino-lab${EXECUTABLE_SUFFIX})
endif()
foreach(
  installed IN
  ITEMS bin/minicasino${EXECUTABLE_SUFFIX}
        include/minicasino/MiniCasino.h
        include/minicasino/GamblerAgent.h
        include/minicasino/Version.h
        lib*/cmake/minicasino/minicasinoConfig.cmake
        lib*/cmake/minicasino/minicasinoConfigVersion.cmake
        lib*/pkgconfig/minicasino.pc
        share/man/man1/minicasino.1*
        share/doc/minicasino/copyright
        share/doc/minicasino/changelog*
        ${lab_files})
  file(GLOB found "${prefix}/${installed}")
  if(NOT found)
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
if(EXISTS "${prefix}/include/minicasino/PlatformRandom.h")
  message(FATAL_ERROR "a private header was installed: PlatformRandom.h")
endif()

if(PYTHON)
  set(package "${prefix}/${PYTHON_DIR}/minicasino")
  run("${CMAKE_COMMAND}" -E env "PYTHONPATH=${prefix}/${PYTHON_DIR}" PYTHONDONTWRITEBYTECODE=1 "${PYTHON}" -c
      "import minicasino.env\nprint(minicasino.__file__, minicasino.env.__file__)")
  if(NOT output STREQUAL "${package}/__init__.py ${package}/env.py\n")
    message(FATAL_ERROR "the installed Python package was not imported from ${package}: ${output}")
  endif()
endif()

run(${emulator} "${PROGRAM}")
set(line "${output}")
run(${emulator} "${prefix}/bin/minicasino${EXECUTABLE_SUFFIX}")
if(NOT output STREQUAL line)
  message(FATAL_ERROR "the installed program printed '${output}', the built one '${line}'")
endif()

build_against_prefix("${CONSUMER_DIR}" "${WORK_DIR}/consumer" "${prefix}")
run(${emulator} "${WORK_DIR}/consumer/consumer${EXECUTABLE_SUFFIX}")
set(expected "own agent: ${line}GamblerAgent: ${line}")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the consumer printed\n${output}\nnot\n${expected}")
endif()
message(STATUS "installed package found, linked and run: ${line}")
