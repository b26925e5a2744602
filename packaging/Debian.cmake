# `cpack -G DEB` in the build folder makes glimwick_<version>_<arch>.deb from
# the install rules; dpkg-shlibdeps (dpkg-dev) works out its Depends.
set(CPACK_PACKAGE_NAME glimwick)
set(CPACK_PACKAGE_VENDOR "Glimwick developers")
set(CPACK_PACKAGE_CONTACT "Glimwick developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "salvage readable text from any file")
# Lines stay short: dpkg shows the description as written.
set(CPACK_PACKAGE_DESCRIPTION [[
Glimwick recovers the readable text of any file: a word-processor document
too damaged for its own program to load, an executable, an archive, a
picture. It keeps the printable ASCII characters (or only letters, period,
comma and space), breaks them into lines and shows them in an editable text
box, from where the text is saved as RTF or printed.
.
glimwick-salvage does the same on the command line, for batch work and
pipelines.]])
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The face that stands in for MS Sans Serif (Looks.cpp); the libraries come
# after it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-freefont-ttf)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/")

include(CPack)
