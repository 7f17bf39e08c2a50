# Warnings for the project's own targets; with MINICASINO_WARNINGS_AS_ERRORS
# they fail the build.
function(minicasino_add_warnings target)
  target_compile_options(
    ${target}
    INTERFACE -Wall
              -Wextra
              -Wpedantic
              -Wconversion
              -Wsign-conversion
              $<$<BOOL:${MINICASINO_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
