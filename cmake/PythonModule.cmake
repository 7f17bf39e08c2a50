# The Python module `minicasino` (python/): built with pybind11 for one
# Python 3, by default Debian's own /usr/bin/python3, whose python3-dev,
# python3-pybind11 and python3-numpy packages it is built and tested with (a
# python3 earlier on PATH may be another one, without them). Set
# Python3_EXECUTABLE to build for another Python 3.
#
# The module is built only when the build is native (Python loads it into its
# own process), no sanitizer is on (a sanitized module needs the sanitizer's
# runtime loaded before Python starts), the lab is built and Python's headers
# and pybind11 are found; otherwise configure says why in one line and
# everything else builds as before.
option(MINICASINO_BUILD_PYTHON "Build the Python module when pybind11 and Python's headers are found" ON)
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python 3 that the module is built and tested for")
set(MINICASINO_PYTHON_INSTALL_DIR "lib/python3/dist-packages"
    CACHE STRING "Where the package minicasino/ is installed, relative to the prefix")

set(reason "")
if(NOT MINICASINO_BUILD_PYTHON)
  set(reason "MINICASINO_BUILD_PYTHON is off")
elseif(CMAKE_CROSSCOMPILING)
  set(reason "the build is cross-compiled")
elseif(MINICASINO_SANITIZE)
  set(reason "the sanitizers are on")
elseif(NOT TARGET minicasino_lab_lib)
  set(reason "the lab is not built")
else()
  find_package(Python3 3.8 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_Interpreter_FOUND AND Python3_Development.Module_FOUND)
    find_package(pybind11 2.10 CONFIG QUIET)
  endif()
  if(NOT Python3_Interpreter_FOUND)
    set(reason "${Python3_EXECUTABLE} not found (Debian: python3)")
  elseif(NOT Python3_Development.Module_FOUND)
    set(reason "Python ${Python3_VERSION}'s headers not found (Debian: python3-dev)")
  elseif(NOT pybind11_FOUND)
    set(reason "pybind11 not found (Debian: python3-pybind11)")
  endif()
endif()

if(reason)
  message(STATUS "The Python module is not built: ${reason}")
else()
  message(STATUS "The Python module is built for ${Python3_EXECUTABLE} (Python ${Python3_VERSION})")
  add_subdirectory(python)
endif()
unset(reason)
