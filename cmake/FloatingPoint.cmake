# The project's arithmetic is IEEE double on every platform, so that every
# comparison of a draw with a machine's bound, and every digit printed,
# comes out the same everywhere:
# - no multiply and add are fused into one operation with a single rounding
#   (-ffp-contract=off; by default g++ fuses them in C++ wherever the target
#   has the instruction, as aarch64 and s390x do, and clang within an
#   expression);
# - on 32-bit x86, arithmetic in SSE2 registers rather than the x87 unit,
#   which keeps intermediate results, and values returned from functions, in
#   80-bit extended precision (-msse2 -mfpmath=sse).
# These belong to the build of the project for its target, not to one preset:
# the target is told by its processor and pointer size.
function(minicasino_use_ieee_double target)
  set(flags -ffp-contract=off)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|[xX]86|x86_64|AMD64|amd64)$")
    list(APPEND flags -msse2 -mfpmath=sse)
  endif()
  target_compile_options(${target} INTERFACE ${flags})
endfunction()
