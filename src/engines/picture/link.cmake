# Picture codecs (libjpeg-turbo, libpng, libwebp, giflib, libtiff, libheif for
# decoding HEIF/AVIF, libavif with aom for encoding AVIF), the font lookup
# (fontconfig), and FreeType, HarfBuzz and FriBidi for text drawn onto
# pictures (text_shaping.cpp).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(VELK_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(VELK_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(VELK_AVIF REQUIRED IMPORTED_TARGET libavif)
pkg_check_modules(VELK_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
# Little CMS: embedded ICC profiles to sRGB (colour_profile.cpp).
pkg_check_modules(VELK_LCMS REQUIRED IMPORTED_TARGET lcms2)
# libheif is opened with the first picture read (heif_decode.cpp): only its
# headers are needed here.
pkg_check_modules(VELK_HEIF REQUIRED libheif)
pkg_check_modules(VELK_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(VELK_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(VELK_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(VELK_FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
find_library(VELK_GIF_LIBRARY gif REQUIRED)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_JPEG PkgConfig::VELK_PNG PkgConfig::VELK_WEBP
                      PkgConfig::VELK_AVIF PkgConfig::VELK_TIFF PkgConfig::VELK_LCMS PkgConfig::VELK_FONTCONFIG
                      PkgConfig::VELK_FREETYPE PkgConfig::VELK_HARFBUZZ PkgConfig::VELK_FRIBIDI ${VELK_GIF_LIBRARY})
target_include_directories(velk_backend PUBLIC ${VELK_HEIF_INCLUDE_DIRS})

# The resampler's inner loops are written for the vectoriser, which -O2 keeps
# to loops of known length.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/image_resample.cpp PROPERTIES COMPILE_OPTIONS "-O3")
