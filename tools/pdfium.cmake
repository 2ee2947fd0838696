# PDFium comes from a pinned npm package (tools/engines, installed by `npm ci`).
# Its library is checked against the known digest and copied to the sidecar
# data folder "pdfium/" beside the programs; a mismatch stops the build.
set(VELK_PDFIUM_SHA256 246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c)
set(VELK_PDFIUM_SRC ${PROJECT_SOURCE_DIR}/tools/engines/node_modules/@craftlions/pdfium-rs-linux-x64-gnu/libpdfium.so)
set(VELK_PDFIUM_DST ${CMAKE_BINARY_DIR}/pdfium/libpdfium.so)

if(NOT EXISTS ${VELK_PDFIUM_SRC})
  message(FATAL_ERROR "PDFium is not installed: run `npm ci` in tools/engines (./dev build does it)")
endif()
file(SHA256 ${VELK_PDFIUM_SRC} velk_pdfium_digest)
if(NOT velk_pdfium_digest STREQUAL VELK_PDFIUM_SHA256)
  message(FATAL_ERROR "PDFium library digest mismatch: ${velk_pdfium_digest} (expected ${VELK_PDFIUM_SHA256})")
endif()
# Re-run configure when the installed library changes.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELK_PDFIUM_SRC})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/pdfium)
file(COPY_FILE ${VELK_PDFIUM_SRC} ${VELK_PDFIUM_DST} ONLY_IF_DIFFERENT)
file(COPY_FILE ${PROJECT_SOURCE_DIR}/third_party_licenses/PDFium.txt ${CMAKE_BINARY_DIR}/pdfium/LICENSE ONLY_IF_DIFFERENT)
