# Port discovery and recovery: one enumerator per platform, plus simulated and explicit ports.
add_library(dravo_ports STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ComPorts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComPorts.h
  ${CMAKE_CURRENT_LIST_DIR}/PortChoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortChoice.h
  ${CMAKE_CURRENT_LIST_DIR}/PortDoctor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortDoctor.h
  ${CMAKE_CURRENT_LIST_DIR}/PortInventory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortInventory.h)
if(WIN32)
  target_sources(dravo_ports PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ComPortsWin.cpp)
endif()
target_include_directories(dravo_ports PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dravo_ports PUBLIC dravo_link dravo_simport Qt6::Core Qt6::Widgets dravo_ui PRIVATE dravo_winports)
