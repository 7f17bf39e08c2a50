# Runs one of the lab's fixed experiments, whose files and table
# tools/compare-lab-digests compares across the builds, and puts them in OUT
# whole: the lab writes into a folder inside WORK_DIR (its table as
# table.txt), which then takes OUT's place by renames, so that two test runs
# of one build at once never see half of it or remove each other's. WORK_DIR
# is a fresh folder of the run's own on OUT's file system (InOwnFolder.cmake
# makes one and removes it after).
#
# Run as: cmake -DLAB=... -DEMULATOR=... -DOUT=... -DARGS=... -DWORK_DIR=... -P DigestExperiment.cmake
# EMULATOR and ARGS, the lab's arguments, are lists with "|" for ";".

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")

set(made "${WORK_DIR}/made")
execute_process(COMMAND ${emulator} "${LAB}" ${args} --out "${made}" RESULT_VARIABLE status
                OUTPUT_FILE "${WORK_DIR}/table.txt" ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the lab failed (${status}): ${args}\n${err}")
endif()
file(RENAME "${WORK_DIR}/table.txt" "${made}/table.txt")

# OUT's earlier folder moves aside, then the new one in; another run doing the
# same at once can take OUT in between, so this tries again.
foreach(attempt RANGE 20)
  if(EXISTS "${OUT}")
    file(REMOVE_RECURSE "${WORK_DIR}/earlier")
    file(RENAME "${OUT}" "${WORK_DIR}/earlier" RESULT moved)
  endif()
  file(RENAME "${made}" "${OUT}" RESULT status)
  if(status EQUAL 0)
    return()
  endif()
endforeach()
message(FATAL_ERROR "cannot move the experiment's files into ${OUT}: ${status}")
