# minicasino_precompile_headers(TARGET HEADER...): the headers given (as
# <name> or "path") are compiled once for TARGET, and every one of its
# sources reads them, precompiled, ahead of its own first line instead of
# parsing them again. It pays only for a target of many sources that include
# the same heavy header: g++'s precompiled header of GoogleTest alone is over
# 100 MB, and loading it costs a source a part of what it saves; a header
# that only some of the sources include, or a target of a few sources, makes
# the build slower. A source that the others would wait on (the target's
# slowest, which starts only once the header is compiled) is better left out
# with the source property SKIP_PRECOMPILE_HEADERS.
#
# A source must still include what it uses: a build without precompiled
# headers (CMAKE_DISABLE_PRECOMPILE_HEADERS=ON, as the asan preset has it)
# compiles each source on its own includes. clang-tidy and cppcheck cannot
# read a compiler's precompiled header, so with MINICASINO_STATIC_ANALYSIS no
# target precompiles any.
function(minicasino_precompile_headers target)
  if(MINICASINO_STATIC_ANALYSIS)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()
