# Capture on a real X desktop of two monitors, through velk-invoke --stdio.
add_test(NAME capture.x_desktop
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/engines/capture/two_monitors.sh
                 python3 ${CMAKE_CURRENT_SOURCE_DIR}/engines/capture/capture_x_test.py ${CMAKE_BINARY_DIR})
set_tests_properties(capture.x_desktop PROPERTIES TIMEOUT 900)
