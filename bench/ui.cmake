# The windows on the simulated meter, offscreen: chart memory, poll-to-display, UI stall.
add_executable(dravo_bench_ui ${CMAKE_CURRENT_LIST_DIR}/bench_ui.cpp)
target_include_directories(dravo_bench_ui PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(dravo_bench_ui PRIVATE dravo_shell dravo_kalibr dravo_ports dravo_simport Qt6::Widgets)
