# Installed layout (both builds): include/PVX.h, the library, pvxctl, the CMake package
# (PVX::PVX), pvx.pc, the .NET binding under dotnet/, the virtual machine's configuration as a
# commented sample under share/PVX/Config, and README.md, CHANGELOG.md and docs/ (with its
# images, so the README's docs/ paths hold) under share/doc/PVX. Linux adds pvx-sim; the
# Windows build adds PVX.dll.debug, both import libraries and PVX.def.
include(CMakePackageConfigHelpers)
set(PVX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PVX)

install(TARGETS PVX EXPORT PVXTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/PVX.h ${PROJECT_SOURCE_DIR}/include/PVX_errors.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT PVXTargets NAMESPACE PVX:: DESTINATION ${PVX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PVXConfig.cmake.in
    ${PROJECT_BINARY_DIR}/PVXConfig.cmake INSTALL_DESTINATION ${PVX_CMAKE_DIR})
# Same major version: 1.x hosts keep working with any later 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PVXConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PVXConfig.cmake ${PROJECT_BINARY_DIR}/PVXConfigVersion.cmake
    DESTINATION ${PVX_CMAKE_DIR})

# pvx.pc finds its prefix from its own folder, so the installed tree can be moved.
file(RELATIVE_PATH PVX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pvx.pc.in ${PROJECT_BINARY_DIR}/pvx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pvx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
    FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.svg")
# The example sessions, so the README's links to them hold.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    FILES_MATCHING PATTERN "session.*" PATTERN "Session.cs")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/kit/Config DESTINATION ${CMAKE_INSTALL_DATADIR}/PVX)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/dotnet/ DESTINATION dotnet)
if(TARGET pvxctl)
    install(TARGETS pvxctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(WIN32)
    install(FILES ${PROJECT_BINARY_DIR}/PVX.dll.debug DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/src/PVX.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
    if(PVX_IMPORT_LIBRARY)
        install(FILES ${PVX_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
else()
    if(TARGET pvx-sim)
        install(TARGETS pvx-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endif()

# Release packages: cpack -G TGZ here (Linux), ZIP in the Windows build; the target
# pvx_release makes both when the Windows DLL is cross-built alongside.
set(CPACK_PACKAGE_NAME PVX)
set(CPACK_PACKAGE_VENDOR "PVX developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_SYSTEM_NAME linux-x86_64)
endif()
set(CPACK_PACKAGE_FILE_NAME PVX-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)

if(PVX_TOP_LEVEL AND NOT WIN32)
    set(PVX_RELEASE_COMMANDS COMMAND ${CMAKE_CPACK_COMMAND} --config
        ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
    if(TARGET pvx_windows)
        list(APPEND PVX_RELEASE_COMMANDS
            COMMAND ${CMAKE_COMMAND} -E chdir ${PVX_WINDOWS_DIR} ${CMAKE_CPACK_COMMAND}
                    --config ${PVX_WINDOWS_DIR}/CPackConfig.cmake
            COMMAND ${CMAKE_COMMAND} -E copy
                    ${PVX_WINDOWS_DIR}/packages/PVX-${PROJECT_VERSION}-win64.zip
                    ${PROJECT_BINARY_DIR}/packages/)
    endif()
    add_custom_target(pvx_release ${PVX_RELEASE_COMMANDS}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        COMMENT "Release packages in ${PROJECT_BINARY_DIR}/packages")
    add_dependencies(pvx_release PVX)
    if(TARGET pvxctl)
        add_dependencies(pvx_release pvxctl pvx-sim)
    endif()
    if(TARGET pvx_windows)
        add_dependencies(pvx_release pvx_windows)
    endif()
    foreach(package pvx_wheel pvx_nupkg)
        if(TARGET ${package})
            add_dependencies(pvx_release ${package})
        endif()
    endforeach()
endif()
