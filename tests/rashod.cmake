# Flow calibration tab: its pure arithmetic and the tab on the simulated meter.
add_executable(test_rashod_math ${CMAKE_CURRENT_LIST_DIR}/test_rashod_math.cpp)
target_link_libraries(test_rashod_math PRIVATE dravo_metrology dravo_numtext GTest::gtest_main)
gtest_discover_tests(test_rashod_math)

if(DRAVO_WITH_QT)
  dravo_widget_test(test_rashod LIBS dravo_kalibr dravo_ports dravo_simport)
endif()
