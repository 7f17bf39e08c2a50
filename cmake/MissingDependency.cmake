# minicasino_missing_dependency(<part> LIBRARIES <library>... PACKAGES <debian-package>...)
#
# For a part of the build that is left out because libraries it needs were not
# found: says so at configure time in one line that names the libraries and
# the Debian packages that provide them, and registers the test
# <part>_not_built, which prints that line and fails, so that a test run
# cannot pass while the part is missing.
function(minicasino_missing_dependency part)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;PACKAGES")
  if(NOT arg_LIBRARIES OR NOT arg_PACKAGES)
    message(FATAL_ERROR "minicasino_missing_dependency(${part}) needs LIBRARIES and PACKAGES")
  endif()
  list(JOIN arg_LIBRARIES ", " libraries)
  list(JOIN arg_PACKAGES " " packages)
  list(LENGTH arg_PACKAGES count)
  if(count EQUAL 1)
    set(packages "the Debian package ${packages}")
  else()
    set(packages "the Debian packages ${packages}")
  endif()
  set(line "${part} not built: ${libraries} not found; install ${packages}")
  message(STATUS "${line}")
  # The command only prints the line; WILL_FAIL turns its success into the
  # test's failure.
  add_test(NAME ${part}_not_built COMMAND "${CMAKE_COMMAND}" -E echo "${line}")
  set_tests_properties(${part}_not_built PROPERTIES WILL_FAIL TRUE)
endfunction()
