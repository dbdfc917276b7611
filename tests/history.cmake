# Calibration history with restore, and the verification report.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_history LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
  dravo_widget_test(test_report LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
endif()

# The history's value texts, names and file names: no window, no meter.
if(DRAVO_WITH_QT)
  add_executable(test_history_file ${CMAKE_CURRENT_LIST_DIR}/test_history_file.cpp)
  target_link_libraries(test_history_file PRIVATE dravo_store GTest::gtest_main)
  gtest_discover_tests(test_history_file)
endif()
