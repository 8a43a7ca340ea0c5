# `cpack -G DEB` (or the `package` target) makes ordano_<version>_<arch>.deb from the install
# rules, and with the Python module python3-ordano_<version>_<arch>.deb beside it: Debian keeps
# a Python module in a package of its own, so the programs do not pull in Python and the module
# does not pull in the toolkit. The Windows build is shipped as a zip by
# packaging/zip-windows.sh instead.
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

if(TARGET _ordano)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ordano python)
  set(CPACK_DEBIAN_ORDANO_PACKAGE_NAME "ordano")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-ordano")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
  # The extension is built for one Python 3 version, as Debian's python3:Depends says it.
  string(REPLACE "." ";" ordano_python "${ORDANO_PYTHON_VERSION}")
  list(GET ordano_python 0 ordano_major)
  list(GET ordano_python 1 ordano_minor)
  math(EXPR ordano_next "${ordano_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${ORDANO_PYTHON_VERSION}~), python3 (<< ${ordano_major}.${ordano_next})")
  # CPack puts the one summary line above each package's text.
  file(READ "${PROJECT_SOURCE_DIR}/packaging/description-python.txt" CPACK_DEBIAN_PYTHON_DESCRIPTION)
endif()

include(CPack)
