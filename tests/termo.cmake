# The thermometer tab and the two zero calibration tabs on the simulated meter.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_tab_termo_zero LIBS dravo_kalibr dravo_ports dravo_simport)
endif()
