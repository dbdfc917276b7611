# Where `cmake --install` puts the program, and the packages CPack makes of it:
# a .deb on Linux, a ZIP on Windows (after windeployqt, see the README).
include(GNUInstallDirs)

install(TARGETS dravolink RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
endif()

set(CPACK_PACKAGE_NAME dravolink)
set(CPACK_PACKAGE_VENDOR "Norlent")
set(CPACK_PACKAGE_CONTACT "Norlent")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bench tool for the DRAVO mass flow meter")
set(CPACK_PACKAGE_DESCRIPTION
    "Finds the meter on its USB virtual serial port, shows its live readings, sets its fixed \
density, calibrates its thermometer, zero and 13-point flow curve, and verifies it against a \
reference installation. Russian user interface. Includes dravo-sim, a simulated meter on a \
pseudo-terminal for training.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), \
libqt6network6 (>= 6.4), libqt6serialport6 (>= 6.4), libqt6charts6 (>= 6.4), libqt6svg6 (>= 6.4), \
libc6, libstdc++6")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()
include(CPack)
