# Port discovery over fake sysfs trees and a port double.
if(DRAVO_WITH_QT)
  add_executable(test_comports test_comports.cpp FakePort.h PortLink.h)
  target_link_libraries(test_comports PRIVATE dravo_ports Qt6::Test GTest::gtest)
  target_include_directories(test_comports PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(test_comports PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
