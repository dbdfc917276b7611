if(DRAVO_WITH_QT)
  dravo_widget_test(test_workflow_e2e SOURCES KalibrFixture.h LIBS dravo_kalibr dravo_ports dravo_simport PROPERTIES TIMEOUT 300)
endif()
