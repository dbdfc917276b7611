# dravoctl as a subprocess against dravo-sim on a pseudo-terminal.
if(DRAVO_WITH_QT AND UNIX)
  add_executable(test_ctl test_ctl.cpp CtlRun.h)
  target_include_directories(test_ctl PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_ctl PRIVATE dravo_ctlargs Qt6::Core Qt6::SerialPort Qt6::Sql Qt6::Test GTest::gtest)
  target_compile_definitions(test_ctl PRIVATE DRAVO_SIM_EXE="$<TARGET_FILE:dravo-sim>"
                                              DRAVOCTL_EXE="$<TARGET_FILE:dravoctl>")
  add_dependencies(test_ctl dravo-sim dravoctl)
  gtest_discover_tests(test_ctl PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)

  # dravoctl's sessions and certificates: the records put in the store first, and the
  # session's own certificate to compare with dravoctl's.
  add_executable(test_ctl_sessions test_ctl_sessions.cpp CtlRun.h SessionRows.h PgServer.h PgTest.h)
  target_include_directories(test_ctl_sessions PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_ctl_sessions PRIVATE dravo_records Qt6::Core Qt6::Sql Qt6::Test GTest::gtest)
  target_compile_definitions(test_ctl_sessions PRIVATE DRAVOCTL_EXE="$<TARGET_FILE:dravoctl>")
  add_dependencies(test_ctl_sessions dravoctl)
  gtest_discover_tests(test_ctl_sessions PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120
                       DISCOVERY_TIMEOUT 30)
endif()

# «Запись показаний» on the main window's tool bar.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_record_button LIBS dravo_shell dravo_simport)
endif()

# «Конфигурация прибора» of the calibration window.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_config_menu LIBS dravo_kalibr dravo_ports dravo_simport)
endif()

# dravoctl's records at the edges: a kill mid-write, the lab's server.
if(DRAVO_WITH_QT AND UNIX)
  add_executable(test_ctl_records test_ctl_records.cpp)
  target_include_directories(test_ctl_records PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_ctl_records PRIVATE dravo_store Qt6::Core Qt6::Sql Qt6::Test GTest::gtest)
  target_compile_definitions(test_ctl_records PRIVATE DRAVO_SIM_EXE="$<TARGET_FILE:dravo-sim>"
                                                      DRAVOCTL_EXE="$<TARGET_FILE:dravoctl>")
  add_dependencies(test_ctl_records dravo-sim dravoctl)
  gtest_discover_tests(test_ctl_records PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 180 RUN_SERIAL TRUE)
endif()

# The live readings log's file: times across a change of summer time, the formula guard.
if(DRAVO_WITH_QT)
  add_executable(test_live_log test_live_log.cpp)
  target_link_libraries(test_live_log PRIVATE dravo_config Qt6::Core GTest::gtest)
  gtest_discover_tests(test_live_log)
endif()
