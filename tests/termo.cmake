# The thermometer tab and the two zero calibration tabs on the simulated meter.
if(DRAVO_WITH_QT)
  add_executable(test_tab_termo_zero ${CMAKE_CURRENT_LIST_DIR}/test_tab_termo_zero.cpp)
  target_link_libraries(test_tab_termo_zero PRIVATE dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
  target_include_directories(test_tab_termo_zero PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(test_tab_termo_zero PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
endif()
