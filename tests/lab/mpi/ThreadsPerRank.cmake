# Runs minicasino-lab-mpi on RANKS ranks, with --threads THREADS or without
# (THREADS empty), and checks the line that rank 0 writes above the progress
# line: the ranks, the threads of each, the hardware threads of rank 0's node
# for its ranks and those that rank 0 may run on, the default being the
# hardware threads divided by the ranks, at least 1 and at most those that
# rank 0 may run on. With SCRIPT (script(1)) the job runs on a terminal of
# its own and without --progress: mpirun's standard error is then a terminal,
# its ranks' a pipe, and rank 0 must show the progress all the same.
#
# cmake -DLAB_MPI=... -DMPIEXEC=... -DFLAGS=... -DRANKS=N [-DTHREADS=T]
#       [-DSCRIPT=...] -P ThreadsPerRank.cmake
set(args --policy always-a --runs 1 --plays 1)
if(THREADS)
  list(APPEND args --threads ${THREADS})
endif()
if(SCRIPT)
  set(line "")
  foreach(word IN ITEMS "${MPIEXEC}" ${FLAGS} "${RANKS}" "${LAB_MPI}" ${args})
    string(APPEND line "'${word}' ")
  endforeach()
  execute_process(COMMAND "${SCRIPT}" -qec "${line} >/dev/null" /dev/null RESULT_VARIABLE status
                  OUTPUT_VARIABLE err ERROR_VARIABLE script_err)
  string(APPEND err "${script_err}")
else()
  execute_process(COMMAND "${MPIEXEC}" ${FLAGS} "${RANKS}" "${LAB_MPI}" ${args} --progress RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_VARIABLE err)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "minicasino-lab-mpi ended with status ${status}:\n${err}")
endif()
set(noun ranks)
if(RANKS EQUAL 1)
  set(noun rank)
endif()
set(number "([0-9]+)")
if(NOT err MATCHES "minicasino-lab-mpi: ${RANKS} ${noun} of ${number} threads? each; rank 0's node has ${number} hardware threads? for ${RANKS} ${noun}, of which rank 0 may run on ${number}\r?\n")
  message(FATAL_ERROR "no line of the ranks and their threads on standard error:\n${err}")
endif()
set(each "${CMAKE_MATCH_1}")
set(hardware "${CMAKE_MATCH_2}")
set(allowed "${CMAKE_MATCH_3}")
if(THREADS)
  set(expected "${THREADS}")
else()
  math(EXPR expected "${hardware} / ${RANKS}")
  if(expected GREATER allowed)
    set(expected ${allowed})
  endif()
  if(expected LESS 1)
    set(expected 1)
  endif()
endif()
if(NOT each EQUAL expected)
  message(FATAL_ERROR "${each} threads a rank, not ${expected}:\n${err}")
endif()
