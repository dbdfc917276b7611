# The curve and verification arithmetic; the curve window, the add-row dialog and the
# verification tab.
add_executable(test_kalibr_math ${CMAKE_CURRENT_LIST_DIR}/test_kalibr_math.cpp)
target_link_libraries(test_kalibr_math PRIVATE dravo_metrology GTest::gtest_main)
gtest_discover_tests(test_kalibr_math)

if(DRAVO_WITH_QT)
  dravo_widget_test(test_poverka LIBS dravo_kalibr dravo_ports dravo_simport)
  dravo_widget_test(test_live_values LIBS dravo_kalibr dravo_ports dravo_simport)
endif()
