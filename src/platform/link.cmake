# The X layer: its own XCB connections for monitors, pictures, windows,
# pointer, wheel and global keys.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-shm xcb-xtest xcb-keysyms)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_XCB)
# Recording sound: the sound server's client library, opened on first use
# (pulse_audio.cpp), so only its headers are needed here.
pkg_check_modules(VELK_PULSE REQUIRED libpulse libpulse-simple)
target_include_directories(velk_backend PUBLIC ${VELK_PULSE_INCLUDE_DIRS})
