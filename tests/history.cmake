# Calibration history with restore, and the verification report.
if(DRAVO_WITH_QT)
  add_executable(test_history ${CMAKE_CURRENT_LIST_DIR}/test_history.cpp)
  target_link_libraries(test_history PRIVATE dravo_shell dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
  target_include_directories(test_history PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(test_history PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
endif()
