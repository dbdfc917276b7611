# The traffic log, the port choice and the connection doctor.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_traffic_log SOURCES FakePort.h LIBS dravo_shell dravo_kalibr dravo_simcore)
  target_compile_definitions(test_traffic_log PRIVATE DRAVOLINK_EXE="$<TARGET_FILE:dravolink>")
  add_dependencies(test_traffic_log dravolink)

  dravo_widget_test(test_port_choice SOURCES FakePort.h LIBS dravo_shell dravo_ports dravo_kalibr)
endif()
