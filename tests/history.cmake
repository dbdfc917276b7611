# Calibration history with restore, and the verification report.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_history LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
  dravo_widget_test(test_report LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
endif()
