# The traffic log, the port choice and the connection doctor.
if(DRAVO_WITH_QT)
  add_executable(test_traffic_log ${CMAKE_CURRENT_LIST_DIR}/test_traffic_log.cpp ${CMAKE_CURRENT_LIST_DIR}/FakePort.h)
  target_link_libraries(test_traffic_log PRIVATE dravo_shell dravo_kalibr Qt6::Test GTest::gtest)
  target_include_directories(test_traffic_log PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_traffic_log PRIVATE DRAVOLINK_EXE="$<TARGET_FILE:dravolink>")
  add_dependencies(test_traffic_log dravolink)
  gtest_discover_tests(test_traffic_log PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)

  add_executable(test_port_choice ${CMAKE_CURRENT_LIST_DIR}/test_port_choice.cpp ${CMAKE_CURRENT_LIST_DIR}/FakePort.h)
  target_link_libraries(test_port_choice PRIVATE dravo_ports dravo_kalibr Qt6::Test GTest::gtest)
  target_include_directories(test_port_choice PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  gtest_discover_tests(test_port_choice PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
endif()
