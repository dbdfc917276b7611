# Bench assistance: steadiness of live values and the flow fit preview.
add_executable(test_bench_assist ${CMAKE_CURRENT_LIST_DIR}/test_bench_assist.cpp)
target_link_libraries(test_bench_assist PRIVATE dravo_metrology GTest::gtest_main)
gtest_discover_tests(test_bench_assist)

if(DRAVO_WITH_QT)
  dravo_widget_test(test_assist_widgets LIBS dravo_kalibr dravo_ports dravo_simport)
endif()
