# The program end to end: run as a user would, with what it must ignore,
# through the target's emulator when it has one. One case a run:
#   prints       no arguments, an otherwise empty environment: status 0, the
#                line byte for byte, nothing on standard error
#   ignores      arguments and environment variables a run could be steered
#                by: the same as "prints"
#   full         standard output on /dev/full: status 1 and one line on
#                standard error saying what failed
# Standard input is closed in every case: the program reads none.
#
# Run as: cmake -DCASE=... -DPROGRAM=... -DEMULATOR=... -DLINE=... -DLINE_END=LF|CRLF
#           -DWORK_DIR=... -P ProgramTest.cmake
# WORK_DIR is a folder of the test's own for the output files.
# EMULATOR is a list with "|" for ";" (empty when the program runs natively),
# LINE the decimal line the program must print, LINE_END its line end.

find_program(SH sh REQUIRED)
string(REPLACE "|" ";" emulator "${EMULATOR}")
# The program's environment is emptied, PATH with it: the emulator is named by
# its full path.
if(emulator)
  list(POP_FRONT emulator launcher)
  find_program(launcher_path "${launcher}" REQUIRED)
  list(PREPEND emulator "${launcher_path}")
endif()

if(LINE_END STREQUAL "CRLF")
  # A Windows program's standard output is a text stream, which writes each
  # line end as CR LF.
  set(expected "${LINE}\r\n")
  set(line_end_name "CR LF, a Windows text stream's line end")
elseif(LINE_END STREQUAL "LF")
  set(expected "${LINE}\n")
  set(line_end_name "LF")
else()
  message(FATAL_ERROR "LINE_END is LF or CRLF, not '${LINE_END}'")
endif()

# Runs the program with `args` and the environment `env` alone, standard input
# closed and standard output redirected as `redirect` says (sh syntax, empty
# to capture it). The output is taken from files, byte for byte:
# execute_process's own capture would drop the CR of each CR LF and every NUL.
function(run_program redirect env args)
  set(out_file "${WORK_DIR}/program-${CASE}.out")
  set(err_file "${WORK_DIR}/program-${CASE}.err")
  execute_process(
    COMMAND env -i ${env} "${SH}" -c "exec \"$@\" <&- ${redirect}" sh ${emulator} "${PROGRAM}" ${args}
    RESULT_VARIABLE status
    OUTPUT_FILE "${out_file}"
    ERROR_FILE "${err_file}")
  file(READ "${out_file}" out_hex HEX)
  file(READ "${err_file}" err)
  file(REMOVE "${out_file}" "${err_file}")
  set(status "${status}" PARENT_SCOPE)
  set(out_hex "${out_hex}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Shows bytes given in hex as text, with CR, LF and other control bytes
# spelled out, so that a missing or extra line end is visible in a failure.
function(visible hex out_var)
  set(text "")
  string(LENGTH "${hex}" length)
  foreach(at RANGE 0 ${length} 2)
    if(at EQUAL length)
      break()
    endif()
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR code "0x${byte}")
    if(byte STREQUAL "0d")
      string(APPEND text "\\r")
    elseif(byte STREQUAL "0a")
      string(APPEND text "\\n")
    elseif(code GREATER_EQUAL 32 AND code LESS 127 AND NOT code EQUAL 59 AND NOT code EQUAL 92)
      string(ASCII ${code} char)
      string(APPEND text "${char}")
    else()
      string(APPEND text "\\x${byte}")
    endif()
  endforeach()
  set(${out_var} "'${text}'" PARENT_SCOPE)
endfunction()

set(failures "")
if(CASE STREQUAL "prints" OR CASE STREQUAL "ignores")
  if(CASE STREQUAL "prints")
    run_program("" "" "")
  else()
    run_program("" "SEED=1;LANG=C;HOME=/nonexistent" "--seed;1;-h")
  endif()
  if(NOT status STREQUAL "0")
    string(APPEND failures "\n  exit status ${status}, not 0")
  endif()
  string(HEX "${expected}" expected_hex)
  if(NOT out_hex STREQUAL expected_hex)
    visible("${out_hex}" shown_out)
    visible("${expected_hex}" shown_expected)
    string(APPEND failures "\n  standard output ${shown_out}, not ${shown_expected}: the line, then ${line_end_name}")
  endif()
  if(NOT err STREQUAL "")
    string(APPEND failures "\n  standard error not empty: '${err}'")
  endif()
elseif(CASE STREQUAL "full")
  run_program(">/dev/full" "" "")
  if(NOT status STREQUAL "1")
    string(APPEND failures "\n  exit status ${status}, not 1")
  endif()
  if(NOT err MATCHES "^minicasino: [^\n]+\n$")
    string(APPEND failures "\n  standard error is not one line from minicasino: '${err}'")
  endif()
else()
  message(FATAL_ERROR "unknown CASE '${CASE}'")
endif()

if(failures)
  message(FATAL_ERROR "${PROGRAM} (case ${CASE}):${failures}")
endif()
