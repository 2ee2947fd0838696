# Stops the configuration unless FILE exists and has the pinned SHA-256, and
# configures again when it changes. WHAT names it in the messages.
function(velk_check_digest file expected what)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${what} is not installed: run `npm ci` in tools/engines (./dev build does it)")
  endif()
  file(SHA256 ${file} digest)
  if(NOT digest STREQUAL expected)
    message(FATAL_ERROR "${what} digest mismatch: ${digest} (expected ${expected})")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
