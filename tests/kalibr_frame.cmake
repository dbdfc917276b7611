add_executable(test_sredsdvig test_sredsdvig.cpp)
target_link_libraries(test_sredsdvig PRIVATE dravo_metrology GTest::gtest_main)
gtest_discover_tests(test_sredsdvig)

if(DRAVO_WITH_QT)
  dravo_widget_test(test_kalibr_frame SOURCES KalibrFixture.h FakePort.h LIBS dravo_kalibr dravo_ports dravo_simport)
endif()
