# Soak: the link core on simulated time, then the three windows in real time, every
# fault of the simulated meter on.
if(DRAVO_WITH_QT)
  add_executable(test_soak ${CMAKE_CURRENT_LIST_DIR}/test_soak.cpp ${CMAKE_CURRENT_LIST_DIR}/KalibrFixture.h)
  target_include_directories(test_soak PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_soak PRIVATE dravo_shell dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
  gtest_discover_tests(test_soak PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 420 DISCOVERY_TIMEOUT 30)
endif()
