# What `cmake --install` puts on the system: the two programs, and on freedesktop systems the
# menu entry, its icon in the hicolor theme and the command's manual page.
include(GNUInstallDirs)

set(ORDANO_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

foreach(program ordano ordano-check)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()

if(NOT UNIX OR APPLE)
  return()
endif()

# A menu entry and icon only make sense beside the program they start.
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
endif()

if(TARGET ordano-check)
  # Debian ships manual pages compressed; gzip -n keeps the file free of a time stamp so
  # repeated builds give the same package.
  configure_file("${ORDANO_PACKAGING_DIR}/ordano-check.1.in"
                 "${PROJECT_BINARY_DIR}/packaging/ordano-check.1" @ONLY)
  find_program(ORDANO_GZIP gzip)
  if(ORDANO_GZIP)
    add_custom_command(
      OUTPUT "${PROJECT_BINARY_DIR}/packaging/ordano-check.1.gz"
      COMMAND "${ORDANO_GZIP}" -9 -n -f -k "${PROJECT_BINARY_DIR}/packaging/ordano-check.1"
      DEPENDS "${PROJECT_BINARY_DIR}/packaging/ordano-check.1"
      COMMENT "Compressing the ordano-check manual page")
    add_custom_target(ordano_manual ALL DEPENDS "${PROJECT_BINARY_DIR}/packaging/ordano-check.1.gz")
    set(ordano_manual_file "${PROJECT_BINARY_DIR}/packaging/ordano-check.1.gz")
  else()
    set(ordano_manual_file "${PROJECT_BINARY_DIR}/packaging/ordano-check.1")
  endif()
  install(FILES "${ordano_manual_file}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
