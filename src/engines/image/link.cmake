# ONNX inference through OpenCV's dnn module. Debian's libopencv-dnn-dev has
# no pkg-config file or CMake package of its own; its headers are heavy, so
# only dnn_model.cpp sees them.
find_path(VELK_OPENCV_INCLUDE opencv2/dnn.hpp PATHS /usr/include/opencv4 REQUIRED)
find_library(VELK_OPENCV_DNN opencv_dnn REQUIRED)
find_library(VELK_OPENCV_CORE opencv_core REQUIRED)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/dnn_model.cpp PROPERTIES
                            INCLUDE_DIRECTORIES ${VELK_OPENCV_INCLUDE})
target_link_libraries(velk_backend PUBLIC ${VELK_OPENCV_DNN} ${VELK_OPENCV_CORE})
