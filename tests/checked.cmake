# Checked writes: saves, the settings window's writes, commands, closing during a save.
if(DRAVO_WITH_QT)
  add_executable(test_checked_writes ${CMAKE_CURRENT_LIST_DIR}/test_checked_writes.cpp)
  target_link_libraries(test_checked_writes PRIVATE dravo_shell dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
  target_include_directories(test_checked_writes PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(test_checked_writes PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
endif()
