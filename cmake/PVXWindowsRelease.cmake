# PVX.dll: the version resource from the project version, and the debug information moved
# into PVX.dll.debug beside the stripped DLL (found by debuggers through its debug link).
string(TIMESTAMP PVX_COPYRIGHT_YEAR "%Y" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/PVX.rc.in ${PROJECT_BINARY_DIR}/PVX.rc @ONLY)
target_sources(PVX PRIVATE ${PROJECT_BINARY_DIR}/PVX.rc)

find_program(PVX_OBJCOPY NAMES x86_64-w64-mingw32-objcopy objcopy REQUIRED)
add_custom_command(TARGET PVX POST_BUILD
    COMMAND ${PVX_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:PVX> $<TARGET_FILE_NAME:PVX>.debug
    COMMAND ${PVX_OBJCOPY} --strip-debug --strip-unneeded
            --add-gnu-debuglink=$<TARGET_FILE_NAME:PVX>.debug $<TARGET_FILE_NAME:PVX>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:PVX>
    BYPRODUCTS ${PROJECT_BINARY_DIR}/PVX.dll.debug
    COMMENT "PVX.dll: debug information to PVX.dll.debug")
