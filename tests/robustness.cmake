# Bad entries in every window and bad values from the device, on the simulated meter.
if(DRAVO_WITH_QT)
  foreach(t test_bad_input test_bad_values)
    add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/KalibrFixture.h)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(${t} PRIVATE dravo_shell dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
    gtest_discover_tests(${t} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
  endforeach()
endif()
