# Run by CPack on the files it installed for the package, before it packs
# them: CPACK_STRIP_FILES leaves the symbols out of the programs, and this
# also takes out the sections that are no use in an installed package, as
# Debian's own packaging does: .comment and .note from the programs and the
# Python module, and from the static libraries their debug information too
# (their symbols they need). With one package per component, each
# component's files lie in a folder of their own below the temporary one.
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER installed INCLUDE REGEX "/bin/[^/]+$|\\.a$|\\.so$")
foreach(file IN LISTS installed)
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
