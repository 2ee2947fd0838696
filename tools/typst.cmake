# Typst comes as a native addon in pinned npm packages (tools/engines,
# installed by `npm ci`). The addon is checked against the known digest and
# installed with our small Node front end as the sidecar "typst/typst" beside
# the programs; a mismatch stops the build.
set(VELK_TYPST_SHA256 ee449e93ac7cdab0f3150aa0243a736963b3a95a80885019a789e0cdb68494eb)
set(VELK_TYPST_SRC
    ${PROJECT_SOURCE_DIR}/tools/engines/node_modules/@myriaddreamin/typst-ts-node-compiler-linux-x64-gnu/typst-ts-node-compiler.linux-x64-gnu.node)
set(VELK_TYPST_DIR ${CMAKE_BINARY_DIR}/typst)

velk_check_digest(${VELK_TYPST_SRC} ${VELK_TYPST_SHA256} "Typst")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/typst/typst.js)
file(MAKE_DIRECTORY ${VELK_TYPST_DIR})
file(COPY_FILE ${VELK_TYPST_SRC} ${VELK_TYPST_DIR}/typst-ts-node-compiler.node ONLY_IF_DIFFERENT)
file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/typst/typst.js DESTINATION ${VELK_TYPST_DIR}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME ${VELK_TYPST_DIR}/typst.js ${VELK_TYPST_DIR}/typst)
file(COPY_FILE ${PROJECT_SOURCE_DIR}/third_party_licenses/typst.ts.txt ${VELK_TYPST_DIR}/LICENSE ONLY_IF_DIFFERENT)
