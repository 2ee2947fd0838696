# Web-view tests run on a private display (with_display.sh).
if(TARGET velk_shell)
  set(VELK_TEST_EXTRA_LIBS velk_shell)
  set(VELK_TEST_WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/shell/with_display.sh)
else()
  set(VELK_TEST_SKIP TRUE)
endif()
