# The CMake package that find_package(minicasino CONFIG) reads: the imported
# target minicasino::minicasino, the package's version and, when the lab is
# built, the component lab with the target minicasino::lab, and with MPI the
# component lab_mpi with minicasino::lab_mpi.
include(CMakePackageConfigHelpers)

set(MINICASINO_CONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/minicasino")

install(EXPORT minicasinoTargets NAMESPACE minicasino:: DESTINATION "${MINICASINO_CONFIG_DIR}")
if(TARGET minicasino_lab_lib)
  install(EXPORT minicasinoLabTargets NAMESPACE minicasino:: DESTINATION "${MINICASINO_CONFIG_DIR}" COMPONENT lab)
endif()
if(TARGET minicasino_lab_mpi)
  install(EXPORT minicasinoLabMpiTargets NAMESPACE minicasino:: DESTINATION "${MINICASINO_CONFIG_DIR}"
          COMPONENT lab_mpi)
endif()

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/minicasinoConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/minicasinoConfig.cmake" INSTALL_DESTINATION "${MINICASINO_CONFIG_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/minicasinoConfigVersion.cmake" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/minicasinoConfig.cmake" "${PROJECT_BINARY_DIR}/minicasinoConfigVersion.cmake"
        DESTINATION "${MINICASINO_CONFIG_DIR}")

# The pkg-config file, for builds that do not use CMake. Its prefix is found
# from where the file lies (${pcfiledir}, the library folder's pkgconfig/), so
# an installed tree can be moved; an absolute library or include folder is
# written as it stands.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(MINICASINO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(MINICASINO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH up_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" up_to_prefix "${up_to_prefix}")
  set(MINICASINO_PC_PREFIX "\${pcfiledir}/${up_to_prefix}")
  set(MINICASINO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(MINICASINO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(MINICASINO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/minicasino.pc.in" "${PROJECT_BINARY_DIR}/minicasino.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/minicasino.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# The lab's, beside it: it requires minicasino.pc for the casino's library.
if(TARGET minicasino_lab_lib)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/minicasino-lab.pc.in" "${PROJECT_BINARY_DIR}/minicasino-lab.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/minicasino-lab.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT lab)
endif()
