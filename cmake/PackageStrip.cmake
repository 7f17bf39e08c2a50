# Run by CPack on the files it installed for the package, before it packs
# them: CPACK_STRIP_FILES leaves the symbols out of the programs, and this
# also takes out the sections that are no use in an installed package, as
# Debian's own packaging does: .comment and .note from the programs, and from
# the static libraries their debug information too (their symbols they need).
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
file(GLOB_RECURSE archives LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(file IN LISTS programs archives)
  # Scripts, such as minicasino-plot, have nothing to strip.
  file(READ "${file}" start LIMIT 2)
  if(start MATCHES "^#!")
    continue()
  endif()
  set(options --remove-section=.comment --remove-section=.note)
  if(file MATCHES "\\.a$")
    list(APPEND options --strip-debug --enable-deterministic-archives)
  endif()
  execute_process(COMMAND "${CPACK_MINICASINO_STRIP}" ${options} "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_MINICASINO_STRIP} failed on ${file}")
  endif()
endforeach()
