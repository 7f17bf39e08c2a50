# The programs of a Windows build run under wine
# (CMAKE_CROSSCOMPILING_EMULATOR), with its prefix in MINICASINO_WINE_PREFIX,
# both set by the toolchain file. Making a prefix takes seconds, and a wine
# process that finds no server starts one and makes or updates the prefix
# first; a program started meanwhile can hang. So:
# - minicasino_wine_prefix makes the prefix at build time, before anything of
#   the build runs a program (GoogleTest's programs, run to list their tests;
#   help2man);
# - with the tests, the fixture "wine" starts one server before them, which
#   stays up through them (and at most a minute after the last wine process,
#   should the tests be cut short), brings the prefix up to date, and stops
#   the server after the tests.
set(wine ${CMAKE_CROSSCOMPILING_EMULATOR})
set(stamp "${MINICASINO_WINE_PREFIX}.made")
add_custom_command(
  OUTPUT "${stamp}"
  COMMAND ${wine} wineboot --init
  COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
  COMMENT "Making wine's prefix in ${MINICASINO_WINE_PREFIX}"
  VERBATIM)
add_custom_target(minicasino_wine_prefix DEPENDS "${stamp}")

if(NOT MINICASINO_BUILD_TESTS)
  return()
endif()
set(server env "WINEPREFIX=${MINICASINO_WINE_PREFIX}" "${MINICASINO_WINE_SERVER}")
# The server, and the services that wineboot starts, go on in the background:
# they must not hold the test's output open, or CTest would wait for them.
set(detached sh -c [["$@" </dev/null >/dev/null 2>&1]] sh)
add_test(NAME wine.StartServer COMMAND ${detached} ${server} -p60)
add_test(NAME wine.UpdatePrefix COMMAND ${detached} ${wine} wineboot)
add_test(NAME wine.StopServer COMMAND ${server} -k)
set_tests_properties(wine.StartServer PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.UpdatePrefix PROPERTIES FIXTURES_SETUP wine DEPENDS wine.StartServer)
set_tests_properties(wine.StopServer PROPERTIES FIXTURES_CLEANUP wine)
set(MINICASINO_TEST_FIXTURES wine)
