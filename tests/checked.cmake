# Checked writes: saves, the settings window's writes, commands, closing during a save.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_checked_writes LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
endif()

# Connections: two meters on two ports, a slow meter, a corrupted answer, the settings
# window's writes; two meters of one batch swapped behind one port name.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_connection SOURCES TwoMeters.h LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
  dravo_widget_test(test_meter_swap SOURCES TwoMeters.h LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
endif()

# The one checked save behind the tabs and the configuration import.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_checked_save LIBS dravo_kalibr dravo_ports dravo_simport)
endif()
