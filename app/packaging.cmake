# `cpack` in the build folder makes a Debian package of what `cmake --install`
# installs. Its dependencies are the shared libraries' packages, found by
# dpkg-shlibdeps, and the caption font.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelda)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quelda")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Compacts and repairs Microsoft Access (Jet 3 / Jet 4 .mdb) databases")
set(CPACK_PACKAGE_DESCRIPTION
    "A small window that compacts and repairs one Access database through a backup copy, and the `jet` command line for checking, compacting and repairing databases from scripts.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quelda developers <quelda@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-crosextra-carlito")
set(CPACK_STRIP_FILES ON)
include(CPack)
