# The records store: a write, and the history window at 10,000 records, on SQLite and on
# a PostgreSQL server of its own (tests/PgServer.h).
add_executable(dravo_bench_records ${CMAKE_CURRENT_LIST_DIR}/bench_records.cpp)
target_include_directories(dravo_bench_records PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(dravo_bench_records PRIVATE dravo_kalibr dravo_records dravo_simport Qt6::Widgets)
