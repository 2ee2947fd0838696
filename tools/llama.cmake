# The "llama" engine: our Node program (tools/engines/llama/llama.mjs) over the
# pinned node-llama-cpp and its prebuilt CPU libraries (tools/engines, installed
# by `npm ci` with optional GPU builds omitted and install scripts ignored).
# The sidecar folder "llama/" beside the programs holds the launcher the
# sidecar lookup finds, the program and its packages; a bundle copies them
# with links followed.
set(VELK_ENGINES_DIR ${PROJECT_SOURCE_DIR}/tools/engines)
foreach(pkg node-llama-cpp @node-llama-cpp/linux-x64)
  if(NOT EXISTS ${VELK_ENGINES_DIR}/node_modules/${pkg}/package.json)
    message(FATAL_ERROR "${pkg} is not installed: run `npm ci` in tools/engines (./dev build does it)")
  endif()
endforeach()
set(VELK_LLAMA_DIR ${CMAKE_BINARY_DIR}/llama)
file(MAKE_DIRECTORY ${VELK_LLAMA_DIR})
file(CREATE_LINK ${VELK_ENGINES_DIR}/llama/llama.mjs ${VELK_LLAMA_DIR}/llama.mjs SYMBOLIC)
file(CREATE_LINK ${VELK_ENGINES_DIR}/node_modules ${VELK_LLAMA_DIR}/node_modules SYMBOLIC)
file(COPY_FILE ${VELK_ENGINES_DIR}/llama/launcher.sh ${VELK_LLAMA_DIR}/llama ONLY_IF_DIFFERENT)
file(CHMOD ${VELK_LLAMA_DIR}/llama PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELK_ENGINES_DIR}/llama/launcher.sh)
