# Port rights, and the Debian package installed and run from its installed files.
if(DRAVO_WITH_QT)
  add_executable(test_port_access ${CMAKE_CURRENT_LIST_DIR}/test_port_access.cpp FakePort.h)
  target_include_directories(test_port_access PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_port_access PRIVATE dravo_ports util GTest::gtest)
  gtest_discover_tests(test_port_access PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
