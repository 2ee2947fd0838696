# Picture encoders: libjpeg-turbo and libpng.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(VELK_PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_JPEG PkgConfig::VELK_PNG)
