# Runs commands in a folder of their own, so that test runs at the same time
# never share a file: makes a fresh folder with a random name inside PARENT,
# runs each command in turn with every "@DIR@" in its arguments replaced by
# the folder (their output is the test's), removes the folder, and fails with
# the first command that fails.
#
# A word "@EMULATOR@" stands for the words of EMULATOR, a list with "|" for
# ";" (cmake would take an emulator's own options, such as qemu's -L, as its
# own even after "--").
#
# Run as: cmake -DPARENT=... [-DEMULATOR=...] -P InOwnFolder.cmake -- COMMAND ARG... [--then COMMAND ARG...]...
# (after "--", cmake runs no -P of COMMAND's).

cmake_minimum_required(VERSION 3.25)

set(words "")
set(started FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(at RANGE ${last})
  if(started)
    list(APPEND words "${CMAKE_ARGV${at}}")
  elseif(CMAKE_ARGV${at} STREQUAL "-P")
    # The script's own path follows -P; the commands follow it.
    math(EXPR script "${at} + 1")
  elseif(DEFINED script AND at GREATER script AND CMAKE_ARGV${at} STREQUAL "--")
    set(started TRUE)
  endif()
endforeach()
if(NOT words)
  message(FATAL_ERROR "usage: cmake -DPARENT=... -P InOwnFolder.cmake -- COMMAND ARG...")
endif()

file(MAKE_DIRECTORY "${PARENT}")
while(TRUE)
  string(RANDOM LENGTH 16 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 name)
  set(dir "${PARENT}/own-${name}")
  if(NOT EXISTS "${dir}")
    break()
  endif()
endwhile()
file(MAKE_DIRECTORY "${dir}")

set(status 0)
set(command "")
list(APPEND words --then)
foreach(word IN LISTS words)
  if(word STREQUAL "--then")
    execute_process(COMMAND ${command} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      break()
    endif()
    set(command "")
  elseif(word STREQUAL "@EMULATOR@")
    string(REPLACE "|" ";" emulator "${EMULATOR}")
    list(APPEND command ${emulator})
  else()
    string(REPLACE "@DIR@" "${dir}" word "${word}")
    list(APPEND command "${word}")
  endif()
endforeach()
file(REMOVE_RECURSE "${dir}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "failed (${status}): ${command}")
endif()
