# A program of the build's bin/ run with its standard output on /dev/full,
# where every write fails: it must exit with status 1 and say so in one line
# on standard error, not report success or abort.
#
# Run as: cmake -DPROGRAM=... -DEMULATOR=... -P UnwritableOutputTest.cmake
# EMULATOR is a list with "|" for ";" (empty when the program runs natively).

find_program(SH sh REQUIRED)
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(
  COMMAND "${SH}" -c "exec \"$@\" <&- >/dev/full" sh ${emulator} "${PROGRAM}"
  RESULT_VARIABLE status
  ERROR_VARIABLE err)
set(failures "")
if(NOT status STREQUAL "1")
  string(APPEND failures "\n  exit status ${status}, not 1")
endif()
if(NOT err MATCHES "^[^\n]+\n$")
  string(APPEND failures "\n  standard error is not one line: '${err}'")
endif()
if(failures)
  message(FATAL_ERROR "${PROGRAM} with standard output on /dev/full:${failures}")
endif()
