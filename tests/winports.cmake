# The Qt-free Windows port walk: hardware id parsing everywhere, the SetupAPI walk itself
# on Windows (or under wine).
add_executable(test_winports ${CMAKE_CURRENT_LIST_DIR}/test_winports.cpp)
target_link_libraries(test_winports PRIVATE dravo_winports GTest::gtest_main)
gtest_discover_tests(test_winports)
