# The CMake package that find_package(minicasino CONFIG) reads: the imported
# target minicasino::minicasino and the package's version.
include(CMakePackageConfigHelpers)

set(MINICASINO_CONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/minicasino")

install(EXPORT minicasinoTargets NAMESPACE minicasino:: DESTINATION "${MINICASINO_CONFIG_DIR}")

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/minicasinoConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/minicasinoConfig.cmake" INSTALL_DESTINATION "${MINICASINO_CONFIG_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/minicasinoConfigVersion.cmake" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/minicasinoConfig.cmake" "${PROJECT_BINARY_DIR}/minicasinoConfigVersion.cmake"
        DESTINATION "${MINICASINO_CONFIG_DIR}")
