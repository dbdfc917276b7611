# Flow calibration tab: its pure arithmetic and the tab on the simulated meter.
add_executable(test_rashod_math ${CMAKE_CURRENT_LIST_DIR}/test_rashod_math.cpp)
target_link_libraries(test_rashod_math PRIVATE dravo_kalibr_core dravo_numtext GTest::gtest_main)
gtest_discover_tests(test_rashod_math)

if(DRAVO_WITH_QT)
  add_executable(test_rashod ${CMAKE_CURRENT_LIST_DIR}/test_rashod.cpp)
  target_link_libraries(test_rashod PRIVATE dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
  target_include_directories(test_rashod PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(test_rashod PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
endif()
