# The walker: every window, dialog and message at 1x, 1.25x, 1.5x and 2x on a bench's
# 1280 × 800 screen, offscreen and on a real X server (Xvfb), where fonts and window
# frames are those of a desktop.
if(DRAVO_WITH_QT)
  add_executable(test_walker ${CMAKE_CURRENT_SOURCE_DIR}/test_walker.cpp ${CMAKE_CURRENT_SOURCE_DIR}/KalibrFixture.h
                 ${CMAKE_CURRENT_SOURCE_DIR}/WholeTexts.h)
  target_include_directories(test_walker PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_walker PRIVATE dravo_shell dravo_kalibr dravo_ports dravo_simport Qt6::Test GTest::gtest)
  find_program(XVFB_RUN xvfb-run)
  # The screen in device pixels: 1280 × 800 of the program's own at each scale.
  foreach(case "1;1280;800" "1.25;1600;1000" "1.5;1920;1200" "2;2560;1600")
    list(GET case 0 scale)
    list(GET case 1 w)
    list(GET case 2 h)
    set(screen ${CMAKE_CURRENT_BINARY_DIR}/walker-screen-${scale}.json)
    file(WRITE ${screen} "{\"screens\":[{\"name\":\"Bench\",\"x\":0,\"y\":0,\"width\":${w},\"height\":${h},\"dpr\":1}]}\n")
    add_test(NAME Walker.Offscreen.${scale}x COMMAND test_walker)
    set_tests_properties(Walker.Offscreen.${scale}x PROPERTIES TIMEOUT 300
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${screen};QT_SCALE_FACTOR=${scale}")
    if(XVFB_RUN AND UNIX AND NOT DRAVO_SANITIZE)
      add_test(NAME Walker.Xvfb.${scale}x COMMAND ${XVFB_RUN} -a -s "-screen 0 ${w}x${h}x24" $<TARGET_FILE:test_walker>)
      set_tests_properties(Walker.Xvfb.${scale}x PROPERTIES TIMEOUT 300
                           ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_SCALE_FACTOR=${scale}")
    endif()
  endforeach()
endif()
