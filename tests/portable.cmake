# Arithmetic that must come out the same whatever the compiler's long double is.
add_executable(test_extended ${CMAKE_CURRENT_LIST_DIR}/test_extended.cpp)
target_link_libraries(test_extended PRIVATE dravo_metrology GTest::gtest_main)
gtest_discover_tests(test_extended)

# No compiler built-ins, attributes or long double in the product's sources; and the
# check does refuse a file that has them.
add_test(NAME portable_sources
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
                 "-DROOMS=link$<SEMICOLON>metrology$<SEMICOLON>records$<SEMICOLON>calibration$<SEMICOLON>sim$<SEMICOLON>shell$<SEMICOLON>ports$<SEMICOLON>resources"
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_portable.cmake)
add_test(NAME portable_sources_refuses_builtins
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/data -DROOMS=not_portable
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_portable.cmake)
set_tests_properties(portable_sources_refuses_builtins PROPERTIES
                     PASS_REGULAR_EXPRESSION "Bits.cpp: not portable: __builtin_ctzll;long double")
