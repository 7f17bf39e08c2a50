# Runs one of the lab's fixed experiments, whose files and table
# tools/compare-lab-digests compares across the builds, and puts them in OUT
# whole: the lab writes into a fresh folder beside OUT (its table as
# table.txt), which then takes OUT's place by renames, so that two test runs
# of one build at once never see half of it or remove each other's.
#
# Run as: cmake -DLAB=... -DEMULATOR=... -DOUT=... -DARGS=... -P DigestExperiment.cmake
# EMULATOR and ARGS, the lab's arguments, are lists with "|" for ";".

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")

# A name beside OUT that no other run has.
function(fresh_name out_var)
  while(TRUE)
    string(RANDOM LENGTH 16 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 name)
    set(path "${OUT}.${name}")
    if(NOT EXISTS "${path}")
      break()
    endif()
  endwhile()
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

fresh_name(made)
file(MAKE_DIRECTORY "${made}")
execute_process(COMMAND ${emulator} "${LAB}" ${args} --out "${made}" RESULT_VARIABLE status
                OUTPUT_FILE "${made}/table.txt" ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE "${made}")
  message(FATAL_ERROR "the lab failed (${status}): ${args}\n${err}")
endif()

# OUT's earlier folder moves aside, then the new one in; another run doing the
# same at once can take OUT in between, so this tries again.
foreach(attempt RANGE 20)
  fresh_name(earlier)
  if(EXISTS "${OUT}")
    file(RENAME "${OUT}" "${earlier}" RESULT moved)
  endif()
  file(RENAME "${made}" "${OUT}" RESULT status)
  file(REMOVE_RECURSE "${earlier}")
  if(status EQUAL 0)
    return()
  endif()
endforeach()
file(REMOVE_RECURSE "${made}")
message(FATAL_ERROR "cannot move the experiment's files into ${OUT}: ${status}")
