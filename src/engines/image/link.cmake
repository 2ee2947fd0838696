# Picture codecs (libjpeg-turbo, libpng, libwebp, giflib, libtiff, libheif for
# decoding HEIF/AVIF, libavif with aom for encoding AVIF), the font lookup
# (fontconfig) and FreeType for the watermark's text.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(VELK_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(VELK_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(VELK_AVIF REQUIRED IMPORTED_TARGET libavif)
pkg_check_modules(VELK_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(VELK_HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(VELK_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(VELK_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_library(VELK_GIF_LIBRARY gif REQUIRED)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_JPEG PkgConfig::VELK_PNG PkgConfig::VELK_WEBP
                      PkgConfig::VELK_AVIF PkgConfig::VELK_TIFF PkgConfig::VELK_HEIF PkgConfig::VELK_FONTCONFIG
                      PkgConfig::VELK_FREETYPE ${VELK_GIF_LIBRARY})

# ONNX inference through OpenCV's dnn module. Debian's libopencv-dnn-dev has
# no pkg-config file or CMake package of its own; its headers are heavy, so
# only dnn_model.cpp sees them.
find_path(VELK_OPENCV_INCLUDE opencv2/dnn.hpp PATHS /usr/include/opencv4 REQUIRED)
find_library(VELK_OPENCV_DNN opencv_dnn REQUIRED)
find_library(VELK_OPENCV_CORE opencv_core REQUIRED)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/dnn_model.cpp PROPERTIES
                            INCLUDE_DIRECTORIES ${VELK_OPENCV_INCLUDE})
target_link_libraries(velk_backend PUBLIC ${VELK_OPENCV_DNN} ${VELK_OPENCV_CORE})

# The resampler's inner loops are written for the vectoriser, which -O2 keeps
# to loops of known length.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/image_resample.cpp PROPERTIES COMPILE_OPTIONS "-O3")
