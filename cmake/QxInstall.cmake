# `cmake --install` of the tree: the headers of the components and of the layers they include,
# the static libraries of the components and the platform layer, the bridges and the engine's
# client libraries (loaded at run time, so they go in a folder of their own that the components
# and qxdbtool find from the installed programs' folder), qxdbtool, and the CMake package
# QxDataAccess whose targets Qx::components and Qx::platform a program links.
option(QX_INSTALL "Add the install rules and the CMake package" ${PROJECT_IS_TOP_LEVEL})
if(NOT QX_INSTALL OR NOT TARGET qxcomponents)
  return()
endif()

set(qx_package QxDataAccess)
set(qx_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${qx_package})

# The headers keep their paths from the top of the tree under include/qx. The internal headers of
# the components' implementation stay out.
foreach(folder platform components bridge/include engine/include)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qx/${folder}
          FILES_MATCHING PATTERN "*.h" PATTERN "*Internal.h" EXCLUDE PATTERN "tests" EXCLUDE
          PATTERN "testlibs" EXCLUDE PATTERN "qt" EXCLUDE)
endforeach()

install(TARGETS qxplatform qxcomponents qxdbtool EXPORT ${qx_package}Targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${QX_BRIDGE_LIBRARIES} ${QX_ENGINE_LIBRARIES}
        LIBRARY DESTINATION ${QX_INSTALL_LINKDIR})
install(EXPORT ${qx_package}Targets NAMESPACE Qx:: DESTINATION ${qx_package_dir})

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/${qx_package}Config.cmake.in
                              ${PROJECT_BINARY_DIR}/${qx_package}Config.cmake
                              INSTALL_DESTINATION ${qx_package_dir}
                              PATH_VARS QX_INSTALL_LINKDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${qx_package}ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/${qx_package}Config.cmake
              ${PROJECT_BINARY_DIR}/${qx_package}ConfigVersion.cmake
        DESTINATION ${qx_package_dir})
