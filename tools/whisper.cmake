# The whisper engine: our layer (tools/whisper/) over the pinned prebuilt
# whisper.cpp Node binding from npm (tools/engines, installed by `npm ci`),
# set up as the sidecar "whisper/whisper" beside the programs: a launcher that
# runs the layer with Node.js, and a node_modules holding the binding.
# The native part is checked against the known digest; a mismatch stops the build.
set(VELK_WHISPER_NATIVE_SHA256 e32b5b898033b5cfe1f23eed2394c7aae41e1ad15855abf3d3e2c454edd55455)
set(VELK_WHISPER_MODULES ${PROJECT_SOURCE_DIR}/tools/engines/node_modules/@fugood)
set(VELK_WHISPER_NATIVE ${VELK_WHISPER_MODULES}/node-whisper-linux-x64/index.node)
set(VELK_WHISPER_DIR ${CMAKE_BINARY_DIR}/whisper)

velk_check_digest(${VELK_WHISPER_NATIVE} ${VELK_WHISPER_NATIVE_SHA256} "The whisper binding")

# configure_file re-runs the configuration when a copied file changes.
set(velk_whisper_dst ${VELK_WHISPER_DIR}/node_modules/@fugood)
configure_file(${VELK_WHISPER_MODULES}/node-whisper-linux-x64/package.json
               ${velk_whisper_dst}/node-whisper-linux-x64/package.json COPYONLY)
configure_file(${VELK_WHISPER_NATIVE} ${velk_whisper_dst}/node-whisper-linux-x64/index.node COPYONLY)
foreach(f whisper.mjs srt.mjs model_file.mjs)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/whisper/${f} ${VELK_WHISPER_DIR}/${f} COPYONLY)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/third_party_licenses/whisper.txt ${VELK_WHISPER_DIR}/LICENSE COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/whisper/launcher.sh ${VELK_WHISPER_DIR}/whisper COPYONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
