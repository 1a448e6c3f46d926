# The release archive: the plug-in, the user's README and the licence.
# `cmake --install` lays them out; `cpack` (in the build directory) packs
# them into Tonvane-VERSION-SYSTEM.zip. The Windows build's is the release.
set(TONVANE_USER_README ${CMAKE_BINARY_DIR}/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt ${TONVANE_USER_README} @ONLY)

install(FILES $<TARGET_FILE:Tonvane> ${TONVANE_USER_README} ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

# Packing installs what is built already; it does not build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_VENDOR "the Tonvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
