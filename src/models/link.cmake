# The model table and store: download settings and the generated header.
include(${CMAKE_CURRENT_LIST_DIR}/model_store.cmake)
