# What `cmake --install` puts on the system: the two programs, and on freedesktop systems the
# menu entry, its icon in the hicolor theme, the AppStream entry, the manual pages and, in the
# package's documentation folder, the copyright and the changelog.
include(GNUInstallDirs)
# The programs' package; the Python module installs as a component of its own (src/python).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME ordano)

set(ORDANO_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(ORDANO_STAGING_DIR "${PROJECT_BINARY_DIR}/packaging")

foreach(program ordano ordano-check)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()

if(NOT UNIX OR APPLE)
  return()
endif()

# The package's name, not the project's, names its documentation folder.
set(ORDANO_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/ordano")
# The AppStream id is the home page's domain reversed: ordano.example.org -> org.example.ordano.
string(REPLACE "." ";" ordano_domain_parts "${ORDANO_LINK_LABEL}")
list(REVERSE ordano_domain_parts)
list(JOIN ordano_domain_parts "." ordano_appstream_id)
# Cached so that scripts/test-package.sh finds the metainfo's name in the build folder.
set(ORDANO_APPSTREAM_ID "${ordano_appstream_id}" CACHE INTERNAL "AppStream component id")
set(ORDANO_MAINTAINER "${ORDANO_AUTHOR} <ordano@${ORDANO_LINK_LABEL}>"
    CACHE STRING "Maintainer of the Debian package and upstream contact: name <address>")

# Debian ships manual pages and changelogs compressed; gzip -n keeps the file free of a time
# stamp so repeated builds give the same package.
find_program(ORDANO_GZIP gzip REQUIRED)
set(ordano_compressed)
function(ordano_configure_compressed template name)
  configure_file("${template}" "${ORDANO_STAGING_DIR}/${name}" @ONLY)
  add_custom_command(
    OUTPUT "${ORDANO_STAGING_DIR}/${name}.gz"
    COMMAND "${ORDANO_GZIP}" -9 -n -f -k "${ORDANO_STAGING_DIR}/${name}"
    DEPENDS "${ORDANO_STAGING_DIR}/${name}"
    COMMENT "Compressing ${name}")
  set(ordano_compressed ${ordano_compressed} "${ORDANO_STAGING_DIR}/${name}.gz" PARENT_SCOPE)
endfunction()

# A menu entry, icon, AppStream entry and manual page only make sense beside the program.
if(TARGET ordano)
  install(FILES "${ORDANO_PACKAGING_DIR}/ordano.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

  # The icon sizes are whatever tools/make_icon.py wrote; CONFIGURE_DEPENDS re-runs the glob at
  # build time, so a size added later is installed without a manual reconfigure.
  file(GLOB ordano_icons CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/resources/icons/hicolor/*/apps/ordano.png")
  foreach(icon IN LISTS ordano_icons)
    get_filename_component(apps_dir "${icon}" DIRECTORY)
    get_filename_component(size_dir "${apps_dir}" DIRECTORY)
    get_filename_component(size "${size_dir}" NAME)
    install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps")
  endforeach()

  configure_file("${ORDANO_PACKAGING_DIR}/ordano.metainfo.xml.in"
                 "${ORDANO_STAGING_DIR}/${ORDANO_APPSTREAM_ID}.metainfo.xml" @ONLY)
  install(FILES "${ORDANO_STAGING_DIR}/${ORDANO_APPSTREAM_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

  ordano_configure_compressed("${ORDANO_PACKAGING_DIR}/ordano.1.in" ordano.1)
  install(FILES "${ORDANO_STAGING_DIR}/ordano.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

ordano_configure_compressed("${ORDANO_PACKAGING_DIR}/ordano-check.1.in" ordano-check.1)
install(FILES "${ORDANO_STAGING_DIR}/ordano-check.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The machine-readable copyright carries LICENSE's permission text, so the two cannot differ:
# each line indented by one space, an empty line written as " .".
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" ordano_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
string(FIND "${ordano_license}" "Permission is hereby granted" ordano_permission_at)
string(SUBSTRING "${ordano_license}" ${ordano_permission_at} -1 ordano_license)
string(STRIP "${ordano_license}" ordano_license)
string(REPLACE "\n\n" "\n.\n" ordano_license "${ordano_license}")
string(REPLACE "\n" "\n " ORDANO_LICENSE_PARAGRAPH " ${ordano_license}")
configure_file("${ORDANO_PACKAGING_DIR}/copyright.in" "${ORDANO_STAGING_DIR}/copyright" @ONLY)
ordano_configure_compressed("${ORDANO_PACKAGING_DIR}/changelog.in" changelog)
install(FILES "${ORDANO_STAGING_DIR}/copyright" "${ORDANO_STAGING_DIR}/changelog.gz"
        DESTINATION "${ORDANO_DOC_DIR}")
if(TARGET _ordano)
  install(FILES "${ORDANO_STAGING_DIR}/copyright" "${ORDANO_STAGING_DIR}/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/python3-ordano" COMPONENT python)
endif()

add_custom_target(ordano_compressed_docs ALL DEPENDS ${ordano_compressed})
