# Russian texts, titles, labels and axes; window places between openings.
if(DRAVO_WITH_QT)
  foreach(t test_ui_texts test_placement)
    add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/KalibrFixture.h)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(${t} PRIVATE dravo_shell dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
    gtest_discover_tests(${t} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)
  endforeach()
endif()
