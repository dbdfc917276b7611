# The records store on SQLite and on a PostgreSQL server the test program starts itself.
if(DRAVO_WITH_QT)
  add_executable(test_records test_records.cpp PgServer.h PgTest.h)
  target_include_directories(test_records PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_records PRIVATE dravo_records Qt6::Test GTest::gtest)
  gtest_discover_tests(test_records DISCOVERY_TIMEOUT 30)
endif()

# The server's address without its password: read, refused, shown by the store dialog and
# both programs' command lines; its options reaching the test's own PostgreSQL server.
if(DRAVO_WITH_QT)
  dravo_widget_test(test_store_url LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport SOURCES PgServer.h PgTest.h)
  target_compile_definitions(test_store_url PRIVATE DRAVOLINK_EXE="$<TARGET_FILE:dravolink>"
                                                    DRAVOCTL_EXE="$<TARGET_FILE:dravoctl>")
  add_dependencies(test_store_url dravolink dravoctl)
endif()

# The lab server's password in the system's key store: a private D-Bus session with
# GNOME Keyring on it, and the PostgreSQL server with a role that asks for a password.
if(DRAVO_WITH_QT AND NOT WIN32)
  dravo_widget_test(test_keystore LIBS dravo_shell dravo_kalibr dravo_ports dravo_simport SOURCES KeyRing.h PgServer.h)
endif()

# Calibration sessions and document numbers in the store, on both engines.
if(DRAVO_WITH_QT)
  add_executable(test_session_store test_session_store.cpp PgServer.h PgTest.h)
  target_include_directories(test_session_store PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_session_store PRIVATE dravo_records Qt6::Test GTest::gtest)
  # Far from UTC: there a local day is not a UTC day (the sessions list's dates).
  gtest_discover_tests(test_session_store DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT "TZ=Asia/Vladivostok")
endif()

# Bench codes and document numbers that never repeat, write intents: through TRecords,
# on SQLite and the test's own PostgreSQL server.
if(DRAVO_WITH_QT)
  foreach(t test_bench_numbers test_write_intents)
    add_executable(${t} ${t}.cpp PgServer.h PgTest.h)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${t} PRIVATE dravo_store Qt6::Test GTest::gtest)
    gtest_discover_tests(${t} DISCOVERY_TIMEOUT 30)
  endforeach()
endif()
