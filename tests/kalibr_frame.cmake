add_executable(test_sredsdvig test_sredsdvig.cpp)
target_link_libraries(test_sredsdvig PRIVATE dravo_kalibr_core GTest::gtest_main)
gtest_discover_tests(test_sredsdvig)

add_executable(test_kalibr_frame test_kalibr_frame.cpp KalibrFixture.h FakePort.h)
target_include_directories(test_kalibr_frame PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_kalibr_frame PRIVATE dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
gtest_discover_tests(test_kalibr_frame PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
