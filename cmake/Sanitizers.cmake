# Runtime checkers for the project's own targets: MINICASINO_SANITIZE names
# them as -fsanitize takes them (for example "address,undefined"). Any finding
# ends the program, so a test that triggers one fails.
function(minicasino_add_sanitizers target)
  if(MINICASINO_SANITIZE)
    set(flags -fsanitize=${MINICASINO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(${target} INTERFACE ${flags})
    target_link_options(${target} INTERFACE ${flags})
  endif()
endfunction()

# The fuzz targets steer by the coverage of the code they reach: instrument the
# project's own code for it (the fuzz targets themselves link the fuzzer).
function(minicasino_add_fuzzer_coverage target)
  if(MINICASINO_BUILD_FUZZERS)
    target_compile_options(${target} INTERFACE -fsanitize=fuzzer-no-link)
    target_link_options(${target} INTERFACE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
