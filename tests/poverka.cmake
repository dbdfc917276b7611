# The curve and verification arithmetic; the curve window, the add-row dialog and the
# verification tab.
add_executable(test_kalibr_math ${CMAKE_CURRENT_LIST_DIR}/test_kalibr_math.cpp)
target_link_libraries(test_kalibr_math PRIVATE dravo_kalibr_core GTest::gtest_main)
gtest_discover_tests(test_kalibr_math)

if(DRAVO_WITH_QT)
  add_executable(test_poverka ${CMAKE_CURRENT_LIST_DIR}/test_poverka.cpp)
  target_link_libraries(test_poverka PRIVATE dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
  target_include_directories(test_poverka PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(test_poverka PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
endif()
