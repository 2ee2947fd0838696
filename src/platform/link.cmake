# The X layer: its own XCB connections for monitors, pictures, windows,
# pointer, wheel and global keys.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-shm xcb-xtest xcb-keysyms)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_XCB)
# Recording sound: the sound server's client library.
pkg_check_modules(VELK_PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_PULSE)
