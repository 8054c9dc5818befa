# cmake --install build/<preset> --prefix PREFIX puts in place the host, the module, and the SDK
# stand-in as the CMake package pluginsdk (lib/cmake/pluginsdk: find_package(pluginsdk CONFIG)),
# with the module template in share/pluginsdk/template; cpack makes one archive of it all,
# tallowick-VERSION-SYSTEM-PROCESSOR (.tar.gz, or .zip for Windows). The kit: sdk/README.md.
include(CMakePackageConfigHelpers)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/pluginsdk)
set(share_folder ${CMAKE_INSTALL_DATADIR}/pluginsdk)

# The installed host finds the SDK library where it is installed (on Windows beside it); its
# worker is the host's program itself, and its module sits beside it, as in the build.
file(RELATIVE_PATH library_from_program /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(tallowick-host Tallowick PROPERTIES
                      INSTALL_RPATH "$ORIGIN/${library_from_program}")
install(TARGETS pluginsdk pluginsdk_module_flags pluginsdk_module tallowick-host EXPORT pluginsdk
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS Tallowick LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY sdk/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES sdk/module/BakkesModPlugin.cpp DESTINATION ${share_folder}/module)
install(DIRECTORY sdk/template/ DESTINATION ${share_folder}/template)
install(FILES sdk/README.md DESTINATION ${share_folder})

install(EXPORT pluginsdk NAMESPACE pluginsdk:: DESTINATION ${package_folder}
        FILE pluginsdk-targets.cmake)
configure_package_config_file(sdk/cmake/pluginsdk-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/pluginsdk-config.cmake INSTALL_DESTINATION ${package_folder})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/pluginsdk-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pluginsdk-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/pluginsdk-config-version.cmake
              sdk/cmake/PluginsdkModule.cmake sdk/cmake/PluginsdkTraceTest.cmake
        DESTINATION ${package_folder})
if(WIN32)
  # A module for Windows is built, and its tests run, as this build's are: with MinGW-w64, and
  # under Wine on a Linux machine.
  install(FILES cmake/mingw-w64-x86_64.cmake DESTINATION ${package_folder})
  install(PROGRAMS cmake/wine-emulator.sh DESTINATION ${package_folder})
endif()

# The archive: the same files, named with the version and the platform. Two builds of one commit
# give the same bytes when SOURCE_DATE_EPOCH fixes the files' times (scripts/repro-check.sh):
# each is written again in name order without the builder's user, which CPack's records
# (cmake/RepackArchive.cmake).
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
set(CPACK_PACKAGE_NAME tallowick)
set(CPACK_PACKAGE_VENDOR "Tallowick")
set(TALLOWICK_ARCHIVE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${TALLOWICK_ARCHIVE_NAME})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/RepackArchive.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
