# Checks cmake/DebianChangelog.cmake on the fixture in changelog/: its Debian
# changelog must match changelog.expected byte for byte (entries, sections,
# wrapping at 79 columns, week days, an Unreleased section left out, releases
# of one day a minute apart), and a version that is not the newest release, or
# a release dated before an older one, must be refused.
#
# Run as: cmake -DSCRIPT=.../DebianChangelog.cmake -DFIXTURE_DIR=... -DWORK_DIR=...
#           -P DebianChangelogTest.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(common "-DINPUT=${FIXTURE_DIR}/CHANGELOG.md" -DPACKAGE=pkg "-DMAINTAINER=Someone <someone@example.org>")

execute_process(COMMAND "${CMAKE_COMMAND}" ${common} -DVERSION=2.0.0 "-DOUTPUT=${WORK_DIR}/changelog" -P "${SCRIPT}"
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the conversion failed (${status}):\n${err}")
endif()
file(READ "${WORK_DIR}/changelog" made)
file(READ "${FIXTURE_DIR}/changelog.expected" expected)
if(NOT made STREQUAL expected)
  message(FATAL_ERROR "the conversion wrote\n${made}\nnot\n${expected}")
endif()

# Runs the conversion of `input` for `version`, which must fail with `reason`
# and write nothing.
function(expect_refused input version reason)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DVERSION=${version}" "-DMAINTAINER=Someone <s@example.org>"
                          "-DOUTPUT=${WORK_DIR}/refused" -P "${SCRIPT}" RESULT_VARIABLE status ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(status EQUAL 0 OR NOT err MATCHES "${reason}" OR EXISTS "${WORK_DIR}/refused")
    message(FATAL_ERROR "${input} for ${version} was not refused with '${reason}' (status ${status}):\n${err}")
  endif()
endfunction()

expect_refused("${FIXTURE_DIR}/CHANGELOG.md" 1.0.1 "newest release is 2.0.0, the project's version is 1.0.1")
file(WRITE "${WORK_DIR}/reversed.md" "## [1.1.0] - 2024-01-01\n\n- Newer.\n\n## [1.0.0] - 2024-01-02\n\n- Older.\n")
expect_refused("${WORK_DIR}/reversed.md" 1.1.0 "release 1.1.0 is dated 2024-01-01, before the release below it")
