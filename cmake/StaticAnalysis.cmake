# With MINICASINO_STATIC_ANALYSIS, every source of the given targets is also
# checked by clang-tidy (configured by .clang-tidy) and cppcheck as it is
# compiled, and any finding fails the build.
function(minicasino_add_static_analysis)
  if(NOT MINICASINO_STATIC_ANALYSIS)
    return()
  endif()
  find_program(CLANG_TIDY_EXE NAMES clang-tidy clang-tidy-14 REQUIRED)
  find_program(CPPCHECK_EXE NAMES cppcheck REQUIRED)
  set_target_properties(
    ${ARGN}
    PROPERTIES CXX_CLANG_TIDY "${CLANG_TIDY_EXE};--warnings-as-errors=*"
               CXX_CPPCHECK
               "${CPPCHECK_EXE};--enable=warning,style,performance,portability;--std=c++20;--inline-suppr;--error-exitcode=1;--quiet;--suppress=missingIncludeSystem")
endfunction()
