# The Debian package, made by CPack from the install rules; the package preset
# makes it (cmake --workflow --preset package). It holds everything that
# `cmake --install` installs, with the binaries stripped, and depends on the
# shared libraries that dpkg-shlibdeps (Debian package dpkg-dev) finds the
# programs linked with.
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The minicasino authors")
set(CPACK_PACKAGE_CONTACT "${MINICASINO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gambler at a casino with two slot machines, and the casino library")
# Debian wraps nothing: every line stays within 80 columns as written here.
set(CPACK_PACKAGE_DESCRIPTION
    "minicasino simulates a gambler at a small casino with two slot machines,
A and B, each paying 0, 1, 5 or 100 coins a play. The program makes one
fixed run from a seeded generator and prints the final bankroll, the same
number on every platform and compiler.

The casino is also a C++ library, with its headers, a CMake package and a
pkg-config file, for agents of your own. minicasino-lab runs agents, from
the program's own to UCB1 and Thompson sampling, over many seeds, and
reports their bankrolls and regret as tables, JSON and CSV; minicasino-plot
draws them. The lab is a C++ library too, for policies of your own run by
the lab's command line.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
if(CMAKE_STRIP)
  set(CPACK_MINICASINO_STRIP "${CMAKE_STRIP}")
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PackageStrip.cmake")
endif()
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
# minicasino_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MINICASINO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# minicasino-plot is a Python program that draws with matplotlib; the rest
# of the package works without it.
if(TARGET minicasino-lab)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-matplotlib)
endif()
# minicasino-lab-mpi links Open MPI's library, which the package depends on by
# its shared libraries; mpirun, which starts it, comes with openmpi-bin.
if(TARGET minicasino-lab-mpi)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", openmpi-bin")
endif()

# With the Python module, a second package holds it.
if(TARGET minicasino_python)
  include(PythonPackaging)
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

include(CPack)
