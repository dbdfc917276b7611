# Russian texts, titles, labels and axes; window places between openings.
if(DRAVO_WITH_QT)
  foreach(t test_ui_texts test_placement)
    dravo_widget_test(${t} SOURCES KalibrFixture.h LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
  endforeach()
endif()
