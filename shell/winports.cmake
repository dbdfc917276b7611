# The Windows serial port walk (SetupAPI) and hardware id parsing, free of Qt: built on
# every platform, so a mingw-w64 cross build without Qt compiles and tests it too.
add_library(dravo_winports STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WinComPorts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinComPorts.h)
target_include_directories(dravo_winports PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  target_link_libraries(dravo_winports PRIVATE setupapi advapi32)
endif()
