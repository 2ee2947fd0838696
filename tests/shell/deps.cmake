# The shell's tests need the desktop program's library; the real-window test
# runs the program on a private display with a window manager. Without a page
# build the program is not built, nor are they.
if(TARGET velk_shell)
  set(VELK_TEST_EXTRA_LIBS velk_shell)
  # The tests that run the desktop program take turns: it is one instance per
  # user, and the first test counts the instances running.
  add_test(NAME shell.real_window
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/with_display.sh
                   ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_test.sh $<TARGET_FILE:velk-pdf-toolkit>)
  set_tests_properties(shell.real_window PROPERTIES TIMEOUT 900 RESOURCE_LOCK velk_program)
  # Capture overlays and the preview toast on a desktop of two monitors.
  add_test(NAME shell.capture_windows
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/engines/capture/two_monitors.sh
                   python3 ${CMAKE_CURRENT_SOURCE_DIR}/shell/capture_window_test.py $<TARGET_FILE:velk-pdf-toolkit>)
  set_tests_properties(shell.capture_windows PROPERTIES TIMEOUT 900 RESOURCE_LOCK velk_program)
  # The overlays' frozen pictures, shade, selection and loupe, pixel for pixel.
  add_test(NAME shell.capture_overlay_pixels
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/engines/capture/two_monitors.sh
                   python3 ${CMAKE_CURRENT_SOURCE_DIR}/shell/capture_overlay_pixels_test.py $<TARGET_FILE:velk-pdf-toolkit>)
  set_tests_properties(shell.capture_overlay_pixels PROPERTIES TIMEOUT 900 RESOURCE_LOCK velk_program)
  # The recording bar and the cursor ring in the real shell, on a display.
  add_test(NAME shell.recording_windows
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/with_display.sh
                   env VELK_WINDOW_TEST=1 $<TARGET_FILE:velk_shell_tests> --gtest_filter=RecordingWindows.*)
  set_tests_properties(shell.recording_windows PROPERTIES TIMEOUT 900 RESOURCE_LOCK velk_program)
else()
  set(VELK_TEST_SKIP TRUE)
endif()
