# Port rights, and the Debian package installed and run from its installed files.
if(DRAVO_WITH_QT)
  add_executable(test_port_access ${CMAKE_CURRENT_LIST_DIR}/test_port_access.cpp FakePort.h)
  target_include_directories(test_port_access PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_port_access PRIVATE dravo_ports GTest::gtest)
  if(UNIX)
    target_link_libraries(test_port_access PRIVATE util)  # openpty
  endif()
  gtest_discover_tests(test_port_access PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# Packs the build tree as a .deb, installs it with dpkg, runs the installed program and
# removes it again; skipped (77) without root or dpkg. Not on a sanitizer build: once
# is enough, and that build is no package.
if(DRAVO_WITH_QT AND UNIX AND NOT APPLE AND NOT DRAVO_SANITIZE)
  add_test(NAME package_deb COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/test-deb.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
