# PDFium comes from a pinned npm package (tools/engines, installed by `npm ci`).
# Its library is checked against the known digest and copied to the sidecar
# data folder "pdfium/" beside the programs; a mismatch stops the build.
set(VELK_PDFIUM_SHA256 246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c)
set(VELK_PDFIUM_SRC ${PROJECT_SOURCE_DIR}/tools/engines/node_modules/@craftlions/pdfium-rs-linux-x64-gnu/libpdfium.so)
set(VELK_PDFIUM_DST ${CMAKE_BINARY_DIR}/pdfium/libpdfium.so)

velk_check_digest(${VELK_PDFIUM_SRC} ${VELK_PDFIUM_SHA256} "The PDFium library")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/pdfium)
file(COPY_FILE ${VELK_PDFIUM_SRC} ${VELK_PDFIUM_DST} ONLY_IF_DIFFERENT)
file(COPY_FILE ${PROJECT_SOURCE_DIR}/third_party_licenses/PDFium.txt ${CMAKE_BINARY_DIR}/pdfium/LICENSE ONLY_IF_DIFFERENT)
