# Repaint cost of the live chart helper against a plain series holding every point.
add_executable(dravo_bench_chart ${CMAKE_CURRENT_LIST_DIR}/bench_chart.cpp)
target_link_libraries(dravo_bench_chart PRIVATE dravo_chart Qt6::Widgets Qt6::Charts)
