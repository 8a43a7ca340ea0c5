# `cpack -G DEB` (or the `package` target) makes ordano_<version>_<arch>.deb from the install
# rules. The Windows build is shipped as a zip by packaging/zip-windows.sh instead.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ordano")
set(CPACK_PACKAGE_VENDOR "${ORDANO_AUTHOR}")
set(CPACK_PACKAGE_VERSION "${ORDANO_VERSION_TEXT}")
set(CPACK_PACKAGE_CONTACT "${ORDANO_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ORDANO_LINK_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "simple format validator for fixed-width or delimited text files")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${PROJECT_SOURCE_DIR}/packaging/description.txt")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "ordano")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORDANO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# dpkg-shlibdeps reads the programs' shared-library needs, so the package pulls in the
# wxWidgets GTK runtime without a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ordano_<version>_<arch>.deb; no Debian revision, so the name carries the version as it stands.
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
