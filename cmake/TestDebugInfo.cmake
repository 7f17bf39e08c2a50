# minicasino_test_debug_info(TARGET): in a build with debug information, the
# test program TARGET carries line tables only, not the description of every
# type and variable that -g adds. A failure's backtrace still names each
# function, file and line, and the tests, whose compile time goes mostly into
# describing GoogleTest's and the lab's templates, build in about a third
# less time. The code compiled is the same either way; the libraries under
# test keep their full debug information, and a Debug build (the asan
# preset's) gives the tests theirs too.
function(minicasino_test_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()
