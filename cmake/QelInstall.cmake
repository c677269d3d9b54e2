# `cmake --install`: the shared library, the public headers, a CMake package
# (find_package(qelsdk) gives the imported target qelsdk::qelsdk) and a
# pkg-config file (qelsdk.pc); tools/CMakeLists.txt adds qel-sample-map, so
# that a host can make a map to draw.
include(CMakePackageConfigHelpers)

set(QEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qelsdk)

install(TARGETS qelsdk_jni EXPORT qelsdkTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/qel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(EXPORT qelsdkTargets NAMESPACE qelsdk:: FILE qelsdkTargets.cmake DESTINATION ${QEL_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/qelsdkConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/qelsdkConfig.cmake INSTALL_DESTINATION ${QEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/qelsdkConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/qelsdkConfig.cmake ${CMAKE_BINARY_DIR}/qelsdkConfigVersion.cmake
        DESTINATION ${QEL_INSTALL_CMAKEDIR})

# The .pc file finds the prefix from its own place, so the install may move.
file(RELATIVE_PATH QEL_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QEL_PC_TO_PREFIX "${QEL_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/qelsdk.pc.in ${CMAKE_BINARY_DIR}/qelsdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qelsdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
