add_executable(test_workflow_e2e test_workflow_e2e.cpp KalibrFixture.h)
target_include_directories(test_workflow_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_workflow_e2e PRIVATE dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
gtest_discover_tests(test_workflow_e2e PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 DISCOVERY_TIMEOUT 30)
