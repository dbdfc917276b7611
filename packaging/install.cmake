# Where `cmake --install` puts the program, and the packages CPack makes of it:
# a .deb on Linux, a ZIP on Windows (after windeployqt, see the README).
include(GNUInstallDirs)
set(DRAVO_MAINTAINER "Norlent <dravolink@norlent.example>" CACHE STRING "Maintainer of the packages: name <address>")

install(TARGETS dravolink RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS dravoctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET dravo-sim)
  install(TARGETS dravo-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(UNIX AND NOT APPLE)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/dravolink.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/app.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME dravolink.svg)
  # udev looks in lib/udev/rules.d under /usr, never under a multiarch libdir.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/60-dravolink.rules DESTINATION lib/udev/rules.d)

  # Manual pages and the package's changelog, compressed as Debian wants them: gzip -9n
  # (no name, no time stamp, so the package builds the same each time).
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  set(_docs ${CMAKE_CURRENT_LIST_DIR}/man/dravolink.1 ${CMAKE_CURRENT_LIST_DIR}/man/dravo-sim.1
            ${CMAKE_CURRENT_LIST_DIR}/man/dravoctl.1
            ${CMAKE_BINARY_DIR}/packaging/changelog)
  set(_gz)
  foreach(f IN LISTS _docs)
    get_filename_component(n ${f} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${n}.gz
                       COMMAND gzip -9nc ${f} > ${CMAKE_BINARY_DIR}/packaging/${n}.gz
                       DEPENDS ${f} VERBATIM)
    list(APPEND _gz ${CMAKE_BINARY_DIR}/packaging/${n}.gz)
  endforeach()
  add_custom_target(dravo_package_docs ALL DEPENDS ${_gz})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/dravolink.1.gz ${CMAKE_BINARY_DIR}/packaging/dravo-sim.1.gz
              ${CMAKE_BINARY_DIR}/packaging/dravoctl.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dravolink)
endif()

set(CPACK_PACKAGE_NAME dravolink)
set(CPACK_PACKAGE_VENDOR "Norlent")
set(CPACK_PACKAGE_CONTACT "${DRAVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bench tool for the DRAVO mass flow meter")
# Short lines: the control file's description keeps them as they are, indented by one.
set(CPACK_PACKAGE_DESCRIPTION
    "Finds the meter on its USB virtual serial port, shows its live readings,
sets its fixed density, calibrates its thermometer, zero and 13-point flow
curve, and verifies it against a reference installation. Russian user
interface. Includes dravoctl, the same from scripts and for long
recordings of the live readings, and dravo-sim, a simulated meter on a
pseudo-terminal for training.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DRAVO_MAINTAINER}")
  # The libraries the programs link come from dpkg-shlibdeps; these are loaded at run
  # time: Qt's Russian texts, the SQLite driver of the records store (the PostgreSQL
  # driver only where a lab has a server). The pictures are built in as pixels.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, libqt6sql6-sqlite")
  # A lab server: its driver, and the key store that keeps its password (loaded on use).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, libsecret-1-0")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()
include(CPack)
