# The picture run as a bench runs it: dravolink --snapshot in a home of its own, on the
# built-in meter and on dravo-sim's pseudo-terminal.
if(DRAVO_WITH_QT AND UNIX)
  add_executable(test_picture_run ${CMAKE_CURRENT_LIST_DIR}/test_picture_run.cpp ${CMAKE_CURRENT_LIST_DIR}/FakePort.h)
  target_include_directories(test_picture_run PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_picture_run PRIVATE dravo_shell dravo_records Qt6::Gui Qt6::Test GTest::gtest)
  target_compile_definitions(test_picture_run PRIVATE DRAVOLINK_EXE="$<TARGET_FILE:dravolink>"
                             DRAVO_SIM_EXE="$<TARGET_FILE:dravo-sim>")
  add_dependencies(test_picture_run dravolink dravo-sim)
  # Alone: it starts the program and a meter on a pseudo-terminal.
  gtest_discover_tests(test_picture_run PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
endif()
