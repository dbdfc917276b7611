# The calibration session: its judgement (no Qt), its certificate and its file.
add_executable(test_session ${CMAKE_CURRENT_LIST_DIR}/test_session.cpp)
target_link_libraries(test_session PRIVATE dravo_metrology GTest::gtest_main)
gtest_discover_tests(test_session)

if(DRAVO_WITH_QT)
  add_executable(test_certificate ${CMAKE_CURRENT_LIST_DIR}/test_certificate.cpp)
  target_link_libraries(test_certificate PRIVATE dravo_records Qt6::Gui GTest::gtest)
  gtest_discover_tests(test_certificate PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(DRAVO_WITH_QT)
  dravo_widget_test(test_session_window SOURCES KalibrFixture.h LIBS dravo_kalibr dravo_shell dravo_ports dravo_simport PROPERTIES TIMEOUT 120)
endif()

# «Сеансы калибровки»: the kept sessions listed, found, and their certificates again.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_session_list SOURCES KalibrFixture.h SessionRows.h PgServer.h PgTest.h
                    LIBS dravo_kalibr dravo_ports dravo_simport PROPERTIES TIMEOUT 120)
endif()
