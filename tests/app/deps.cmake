# The capture flow on a private display: a real freeze with a window side
# that records what it was asked.
add_test(NAME app.capture_on_display
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/with_display.sh
                 env VELK_WINDOW_TEST=1 $<TARGET_FILE:velk_app_tests> --gtest_filter=CaptureOnDisplay.*)
set_tests_properties(app.capture_on_display PROPERTIES TIMEOUT 900)
