# Addresses of the maker's services and the update key: build settings, all
# empty by default (the features then say they are not configured).
set(VELK_REPORT_SERVICE_URL "" CACHE STRING "Report service (scheme and host, no trailing slash)")
set(VELK_UPDATE_SERVER_URL "" CACHE STRING "Download server holding /pdf-toolkit/latest.json")
set(VELK_UPDATE_PUBLIC_KEY "" CACHE STRING "Public key that signs update packages (Base64 of the key file)")
set(VELK_REVIEW_PAGE_URL "" CACHE STRING "Review page opened by the review prompt")
# Test builds only: a certificate authority trusted instead of the system's.
set(VELK_SERVICE_TEST_CA_FILE "" CACHE FILEPATH "Certificate authority for the maker's services (test builds only)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/service_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/app/service_settings.h @ONLY)
target_include_directories(velk_backend PUBLIC ${CMAKE_BINARY_DIR}/generated)

# Self-update: libsodium checks package signatures, libarchive unpacks them.
pkg_check_modules(VELK_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(VELK_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_SODIUM PkgConfig::VELK_ARCHIVE)

# The person's service manager is asked for a delegated scope over the
# session bus (app/user_scope.cpp). GIO's headers serve that file alone.
pkg_check_modules(VELK_GIO REQUIRED gio-2.0)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/user_scope.cpp APPEND PROPERTY INCLUDE_DIRECTORIES ${VELK_GIO_INCLUDE_DIRS})
target_link_libraries(velk_backend PUBLIC ${VELK_GIO_LINK_LIBRARIES})
