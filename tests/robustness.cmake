# Bad entries in every window and bad values from the device, on the simulated meter.
if(DRAVO_WITH_QT)
  foreach(t test_bad_input test_bad_values test_meter_values)
    dravo_widget_test(${t} SOURCES KalibrFixture.h LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
  endforeach()
endif()
