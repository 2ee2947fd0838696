# ONNX inference through OpenCV's dnn module. Debian's libopencv-dnn-dev has
# no pkg-config file or CMake package of its own; its headers are heavy, so
# only dnn_library.cpp sees them. It is built as a module of its own
# (velk-dnn.so, beside the programs), loaded when a model is first used:
# OpenCV and the libraries under it cost the window's start otherwise.
find_path(VELK_OPENCV_INCLUDE opencv2/dnn.hpp PATHS /usr/include/opencv4 REQUIRED)
find_library(VELK_OPENCV_DNN opencv_dnn REQUIRED)
find_library(VELK_OPENCV_CORE opencv_core REQUIRED)
add_library(velk-dnn MODULE ${CMAKE_CURRENT_LIST_DIR}/dnn_library.cpp)
set_target_properties(velk-dnn PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                                          CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(velk-dnn PRIVATE ${PROJECT_SOURCE_DIR}/src ${VELK_OPENCV_INCLUDE})
target_link_libraries(velk-dnn PRIVATE ${VELK_OPENCV_DNN} ${VELK_OPENCV_CORE})
# Whatever links the back end can load the module.
add_dependencies(velk_backend velk-dnn)
