# The live chart helper: decimated line charts for long sessions.
add_library(dravo_chart STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LiveChart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveChart.h)
target_include_directories(dravo_chart PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dravo_chart PUBLIC Qt6::Widgets Qt6::Charts)
