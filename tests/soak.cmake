# Soak: the link core on simulated time, then the three windows in real time, every
# fault of the simulated meter on.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_soak SOURCES KalibrFixture.h LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport PROPERTIES TIMEOUT 420)
endif()
