# The publisher's tools as a Debian package: patchctl and patchserve in /usr/bin, their library
# dependencies found by dpkg-shlibdeps, so that `apt install ./autopatch-tools_*.deb` brings them in.
#   cmake --preset release && cmake --build --preset release --target patchctl patchserve
#   (cd build/release && cpack -G DEB)
install(TARGETS patchctl patchserve RUNTIME DESTINATION bin)

set(AUTOPATCH_PACKAGE_CONTACT "${AUTOPATCH_COMPANY_NAME} <publishing@example.net>" CACHE STRING
    "Maintainer of the publisher tools' Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME autopatch-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${AUTOPATCH_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${AUTOPATCH_PRODUCT_NAME} patch tools: release, sign, publish and serve game patches")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n patchctl builds, signs, checks and publishes the patch server trees the\n game's launcher updates from, and updates a game folder from the command\n line; patchserve serves a tree over HTTP with byte ranges for tests.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# publish pushes through rclone; without it every other command works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS rclone)
set(CPACK_STRIP_FILES ON)
include(CPack)
