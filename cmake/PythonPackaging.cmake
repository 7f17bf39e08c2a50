# The second Debian package, python3-minicasino, from the same CPack run: the
# install rules of the component "python" (the Python module and its
# documents) go into it, and those of every other component into the package
# minicasino, under that name and with its fields as before.
set(CPACK_DEB_COMPONENT_INSTALL ON)
get_cmake_property(components COMPONENTS)
foreach(component IN LISTS components)
  string(TOUPPER "${component}" upper)
  if(upper STREQUAL "PYTHON")
    set(CPACK_COMPONENT_PYTHON_GROUP python)
  else()
    set(CPACK_COMPONENT_${upper}_GROUP main)
  endif()
endforeach()

# The package fields set above are the package minicasino's; CPack would give
# them to every package.
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME "${PROJECT_NAME}")
foreach(field IN ITEMS DEPENDS RECOMMENDS SUGGESTS)
  if(DEFINED CPACK_DEBIAN_PACKAGE_${field})
    set(CPACK_DEBIAN_MAIN_PACKAGE_${field} "${CPACK_DEBIAN_PACKAGE_${field}}")
    unset(CPACK_DEBIAN_PACKAGE_${field})
  endif()
endforeach()
# Each package's description opens with its own summary line. CPack puts
# CPACK_PACKAGE_DESCRIPTION_SUMMARY before every package's description
# unless it is CPack's default, so that default stands in for it here.
set(CPACK_DEBIAN_MAIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-${PROJECT_NAME}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one Python version, the one it was built against;
# numpy is its one Python dependency, pandas an optional one. dpkg-shlibdeps
# adds the C++ runtime.
math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor}), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-pandas)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python 3 module of minicasino, a casino with two slot machines
The Python 3 module minicasino gives the casino of minicasino as a class,
as a reinforcement-learning environment with Gymnasium's Env interface, and
the lab of minicasino-lab: its runner, with results as numpy arrays, its
reproducible chance and policies written in Python. The same C++ code as the
programs makes every draw and payout, so the numbers are those of the
command line, on every platform.")
