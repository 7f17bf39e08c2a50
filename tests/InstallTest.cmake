# Installs the build tree into a fresh prefix, checks that the installed
# program prints what the built one prints, then configures, builds and runs
# the consumer project against the prefix with find_package.
#
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DPROGRAM=...
#           -DCXX_COMPILER=... -DGENERATOR=... -P InstallTest.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(
  installed IN
  ITEMS bin/minicasino
        include/minicasino/MiniCasino.h
        include/minicasino/GamblerAgent.h
        include/minicasino/Version.h
        lib*/cmake/minicasino/minicasinoConfig.cmake
        lib*/cmake/minicasino/minicasinoConfigVersion.cmake
        lib*/pkgconfig/minicasino.pc
        share/man/man1/minicasino.1*
        share/doc/minicasino/copyright
        share/doc/minicasino/changelog*)
  file(GLOB found "${prefix}/${installed}")
  if(NOT found)
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
if(EXISTS "${prefix}/include/minicasino/PlatformRandom.h")
  message(FATAL_ERROR "a private header was installed: PlatformRandom.h")
endif()

run("${PROGRAM}")
set(line "${output}")
run("${prefix}/bin/minicasino")
if(NOT output STREQUAL line)
  message(FATAL_ERROR "the installed program printed '${output}', the built one '${line}'")
endif()

run("${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${WORK_DIR}/consumer" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/consumer")
set(expected "own agent: ${line}GamblerAgent: ${line}")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the consumer printed\n${output}\nnot\n${expected}")
endif()
message(STATUS "installed package found, linked and run: ${line}")
