# Russian texts, titles, labels and axes; window places between openings.
if(DRAVO_WITH_QT)
  foreach(t test_ui_texts test_placement test_pictures)
    dravo_widget_test(${t} SOURCES KalibrFixture.h LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
  endforeach()
endif()
# Every text whole at 1x and at 2x; the calibration window keeps its size while polling.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_whole_texts SOURCES KalibrFixture.h LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport)
  gtest_discover_tests(test_whole_texts TEST_PREFIX "Scale2x."
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2" DISCOVERY_TIMEOUT 30)
endif()
