# Reading CHANGELOG.md, kept in the Keep a Changelog form: each release has a
# heading "## [X.Y.Z] - YYYY-MM-DD", newest first; "## [Unreleased]" is not a
# release. Used when configuring and by DebianChangelog.cmake in script mode.

# Sets `out_releases` to the releases in the file's order, each as
# "X.Y.Z=YYYY-MM-DD".
function(minicasino_changelog_releases file out_releases)
  file(STRINGS "${file}" headings REGEX "^## \\[[0-9][^]]*\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
  set(releases "")
  foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^## \\[([^]]+)\\] - ([0-9-]+).*" "\\1=\\2" release "${heading}")
    list(APPEND releases "${release}")
  endforeach()
  set(${out_releases} "${releases}" PARENT_SCOPE)
endfunction()

# Fails unless the newest release in `file` is `version`; sets `out_date` to
# its date. The version that project() gives is the one the package, the
# manual pages and the programs print, so the history must end with it.
function(minicasino_changelog_check_newest file version out_date)
  minicasino_changelog_releases("${file}" releases)
  list(LENGTH releases count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${file} names no release (a heading such as '## [${version}] - YYYY-MM-DD')")
  endif()
  list(GET releases 0 newest)
  string(REPLACE "=" ";" newest "${newest}")
  list(GET newest 0 newest_version)
  list(GET newest 1 newest_date)
  if(NOT newest_version STREQUAL version)
    message(FATAL_ERROR "${file}'s newest release is ${newest_version}, the project's version is ${version}: "
                        "give ${version} its entry, or the project the changelog's version")
  endif()
  set(${out_date} "${newest_date}" PARENT_SCOPE)
endfunction()

# Sets `out_days` to the days from 1970-01-01 to `date` (YYYY-MM-DD) in the
# proleptic Gregorian calendar, for dates from 1970 on.
function(minicasino_days_since_epoch date out_days)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "not a date of the form YYYY-MM-DD: '${date}'")
  endif()
  # Leading zeros would make math() read octal.
  math(EXPR year "1${CMAKE_MATCH_1} - 10000")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  # Count years from March, so that a leap day ends its year.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out_days} "${days}" PARENT_SCOPE)
endfunction()
