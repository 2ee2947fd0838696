# The "pandoc" engine: our Node program (tools/engines/pandoc/pandoc.mjs) over
# pandoc compiled to WebAssembly (the pinned pandoc-wasm package and its WASI
# shim in tools/engines, installed by `npm ci`). The WebAssembly file is
# checked against the known digest; a mismatch stops the build. The sidecar
# folder "pandoc/" beside the programs holds the launcher the sidecar lookup
# finds, the program, the WebAssembly file, the packages and pandoc's licence.
set(VELK_PANDOC_SHA256 b47c9de52b5b45f103c2dac6fea52591aeafe3dd6cafed13331b67575233a2ff)
set(VELK_ENGINES_DIR ${PROJECT_SOURCE_DIR}/tools/engines)
set(VELK_PANDOC_WASM ${VELK_ENGINES_DIR}/node_modules/pandoc-wasm/src/pandoc.wasm)
velk_check_digest(${VELK_PANDOC_WASM} ${VELK_PANDOC_SHA256} "pandoc")
if(NOT EXISTS ${VELK_ENGINES_DIR}/node_modules/@bjorn3/browser_wasi_shim/package.json)
  message(FATAL_ERROR "@bjorn3/browser_wasi_shim is not installed: run `npm ci` in tools/engines (./dev build does it)")
endif()
set(VELK_PANDOC_DIR ${CMAKE_BINARY_DIR}/pandoc)
# Older build folders hold a link to the system pandoc under this name.
if(IS_SYMLINK ${VELK_PANDOC_DIR})
  file(REMOVE ${VELK_PANDOC_DIR})
endif()
file(MAKE_DIRECTORY ${VELK_PANDOC_DIR})
file(CREATE_LINK ${VELK_PANDOC_WASM} ${VELK_PANDOC_DIR}/pandoc.wasm SYMBOLIC)
file(CREATE_LINK ${VELK_ENGINES_DIR}/node_modules ${VELK_PANDOC_DIR}/node_modules SYMBOLIC)
# A copy, not a link: the program finds pandoc.wasm and the packages beside itself.
file(COPY_FILE ${VELK_ENGINES_DIR}/pandoc/pandoc.mjs ${VELK_PANDOC_DIR}/pandoc.mjs ONLY_IF_DIFFERENT)
file(COPY_FILE ${VELK_ENGINES_DIR}/pandoc/launcher.sh ${VELK_PANDOC_DIR}/pandoc ONLY_IF_DIFFERENT)
file(CHMOD ${VELK_PANDOC_DIR}/pandoc PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
file(COPY_FILE ${PROJECT_SOURCE_DIR}/third_party_licenses/pandoc.txt ${VELK_PANDOC_DIR}/LICENSE ONLY_IF_DIFFERENT)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${VELK_ENGINES_DIR}/pandoc/pandoc.mjs ${VELK_ENGINES_DIR}/pandoc/launcher.sh)
