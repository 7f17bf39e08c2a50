# Runs the lab once in one process and once under mpirun with RANKS ranks of
# THREADS threads each, both with --out, in a fresh folder of its own inside
# PARENT, and fails unless stdout and every file are the same bytes. Then
# checks that a bad option gives its two lines once, from rank 0, and a
# non-zero status, and that a failure on rank 0 ends the job with one line
# naming the rank and no folder left behind.
#
# cmake -DLAB=... -DLAB_MPI=... -DMPIEXEC=... -DFLAGS=... -DRANKS=N -DTHREADS=T
#       -DPARENT=... "-DARGS=..." -P SameAsOneProcess.cmake
string(RANDOM LENGTH 12 name)
set(folder "${PARENT}/lab-mpi-${name}")
file(MAKE_DIRECTORY "${folder}")

execute_process(COMMAND "${LAB}" ${ARGS} --out "${folder}/one" RESULT_VARIABLE status OUTPUT_FILE "${folder}/one.out")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "minicasino-lab ended with status ${status}")
endif()
execute_process(COMMAND "${MPIEXEC}" ${FLAGS} "${RANKS}" "${LAB_MPI}" ${ARGS} --threads "${THREADS}" --out
                        "${folder}/ranks" RESULT_VARIABLE status OUTPUT_FILE "${folder}/ranks.out" ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "minicasino-lab-mpi ended with status ${status}:\n${err}")
endif()
foreach(file one.out|ranks.out one/summary.json|ranks/summary.json one/runs.csv|ranks/runs.csv
             one/curves.csv|ranks/curves.csv one/sweep.csv|ranks/sweep.csv)
  string(REPLACE "|" ";" pair "${file}")
  list(GET pair 0 expected)
  list(GET pair 1 actual)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${folder}/${expected}" "${folder}/${actual}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${actual} differs from ${expected} with ${RANKS} ranks of ${THREADS} threads")
  endif()
endforeach()

execute_process(COMMAND "${MPIEXEC}" ${FLAGS} "${RANKS}" "${LAB_MPI}" --runs 0 RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "--runs: must be a whole number[^\n]*\nRun with --help" lines "${err}")
list(LENGTH lines count)
if(status EQUAL 0 OR NOT count EQUAL 1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "a bad option gave status ${status} and ${count} refusals, not one:\n${err}")
endif()

file(WRITE "${folder}/file" "")
execute_process(COMMAND "${MPIEXEC}" ${FLAGS} "${RANKS}" "${LAB_MPI}" ${ARGS} --out "${folder}/file/results"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "minicasino-lab-mpi: rank 0: cannot make the folder [^\n]*" lines "${err}")
list(LENGTH lines count)
if(status EQUAL 0 OR NOT count EQUAL 1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "a rank that failed gave status ${status} and ${count} lines naming it:\n${err}")
endif()
file(REMOVE_RECURSE "${folder}")
