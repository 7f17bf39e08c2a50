# Runs the MPI test program in a mode where one block fails, and checks that
# the job ends with a non-zero status after the one line that names the rank
# and the reason, a line that the regular expression EXPECTED matches whole.
#
# cmake -DMPIEXEC=... -DFLAGS=... -DRANKS=N -DPROGRAM=... -DHOW=compute|consume|size
#       -DAT=RANK|BLOCK -DEXPECTED=REGEX -P MpiAbortTest.cmake
execute_process(COMMAND "${MPIEXEC}" ${FLAGS} "${RANKS}" "${PROGRAM}" fail "${HOW}" "${AT}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the job ended with status 0; standard error:\n${err}")
endif()
if(NOT "\n${err}" MATCHES "\n${EXPECTED}\n")
  message(FATAL_ERROR "standard error lacks the line '${EXPECTED}':\n${err}")
endif()
string(REGEX MATCHALL "lab-mpi-test: rank" lines "${err}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${count} ranks said why, not one:\n${err}")
endif()
