# Bench assistance: steadiness of live values and the flow fit preview.
add_executable(test_bench_assist ${CMAKE_CURRENT_LIST_DIR}/test_bench_assist.cpp)
target_link_libraries(test_bench_assist PRIVATE dravo_kalibr_core GTest::gtest_main)
gtest_discover_tests(test_bench_assist)

if(DRAVO_WITH_QT)
  add_executable(test_assist_widgets ${CMAKE_CURRENT_LIST_DIR}/test_assist_widgets.cpp)
  target_include_directories(test_assist_widgets PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_assist_widgets PRIVATE dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
  gtest_discover_tests(test_assist_widgets PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
endif()
