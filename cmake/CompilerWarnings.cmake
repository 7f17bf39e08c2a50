# minicasino_warnings: an interface target that carries the project's warning
# flags. Every target of the project links it privately, so the flags never
# reach the targets of a project that uses the library.
add_library(minicasino_warnings INTERFACE)
target_compile_options(
  minicasino_warnings
  INTERFACE -Wall
            -Wextra
            -Wpedantic
            -Wconversion
            -Wsign-conversion
            $<$<BOOL:${MINICASINO_WARNINGS_AS_ERRORS}>:-Werror>)
