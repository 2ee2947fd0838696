# Picture codecs (libjpeg-turbo, libpng, libwebp) and the font lookup (fontconfig).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(VELK_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(VELK_WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(VELK_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_JPEG PkgConfig::VELK_PNG PkgConfig::VELK_WEBP
                      PkgConfig::VELK_FONTCONFIG)
