# `cpack` in the build folder makes a Debian package of what `cmake --install`
# installs: the programs, the icons, the desktop entry and its AppStream
# metadata, the .accdb file type, the manual pages, the bash completion,
# and the copyright and changelog (app/debian). Its dependencies are the
# shared libraries' packages, found by dpkg-shlibdeps, and the caption
# font. The version is the project's and must be the changelog's latest
# (tests/app/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelda)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quelda")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "compact and repair Microsoft Access databases (.mdb and .accdb)")
# Debian's extended description, in lines of at most 80 characters that
# CPack indents; the summary above is the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quelda does what Compact and Repair does in Access, without Access,
Windows or Wine, for Jet databases (.mdb, Access 97 to 2003) and ACE ones
(.accdb, Access 2007 and later): it writes the whole database anew, packed,
with fresh indexes and page maps, saving everything that can be read and
recording what could not in a table of the database.
.
The window repairs one database in place, keeping a compacted backup
beside it. The jet command checks, compacts and repairs databases from
scripts and servers, with JSON output for monitoring.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quelda developers <quelda@quelda.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quelda.org/")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-crosextra-carlito")
set(CPACK_STRIP_FILES ON)
include(CPack)
