# The model store: downloads over HTTPS with libcurl, SHA-256 from OpenSSL.
# libcurl is opened on first use (downloads/curl_library.cpp), so only its
# headers are needed here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_CURL REQUIRED libcurl)
find_package(OpenSSL REQUIRED)
target_include_directories(velk_backend PUBLIC ${VELK_CURL_INCLUDE_DIRS})
target_link_libraries(velk_backend PUBLIC OpenSSL::Crypto)

# Where each model is downloaded from and the SHA-256 of the file served
# there. An empty digest means the model cannot be downloaded by this build.
set(VELK_MODEL_URL_SPEECH_STANDARD "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin"
    CACHE STRING "Download address of the standard speech model")
set(VELK_MODEL_SHA256_SPEECH_STANDARD "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe"
    CACHE STRING "SHA-256 of the standard speech model")
set(VELK_MODEL_URL_SPEECH_BETTER "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin"
    CACHE STRING "Download address of the better speech model")
set(VELK_MODEL_SHA256_SPEECH_BETTER "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"
    CACHE STRING "SHA-256 of the better speech model")
set(VELK_MODEL_URL_BACKGROUND "https://github.com/danielgatis/rembg/releases/download/v0.0.0/u2netp.onnx"
    CACHE STRING "Download address of the background model")
set(VELK_MODEL_SHA256_BACKGROUND "309c8469258dda742793dce0ebea8e6dd393174f89934733ecc8b14c76f4ddd8"
    CACHE STRING "SHA-256 of the background model")
set(VELK_MODEL_URL_FACES
    "https://raw.githubusercontent.com/Linzaer/Ultra-Light-Fast-Generic-Face-Detector-1MB/master/models/onnx/version-RFB-320.onnx"
    CACHE STRING "Download address of the face model")
set(VELK_MODEL_SHA256_FACES "34cd7e60aeff28744c657de7a3dc64e872d506741de66987f3426f2b79f88017"
    CACHE STRING "SHA-256 of the face model")
set(VELK_MODEL_URL_UPSCALE "https://huggingface.co/CoderViking/realesr-general-x4v3-onnx/resolve/main/realesr-general-x4v3.onnx"
    CACHE STRING "Download address of the upscaling model")
# No verified digest of the upscaling model is known yet: this build cannot download it.
set(VELK_MODEL_SHA256_UPSCALE "" CACHE STRING "SHA-256 of the upscaling model")
set(VELK_MODEL_URL_ASSISTANT "https://huggingface.co/Qwen/Qwen2.5-1.5B-Instruct-GGUF/resolve/main/qwen2.5-1.5b-instruct-q4_k_m.gguf"
    CACHE STRING "Download address of the AI text model")
set(VELK_MODEL_SHA256_ASSISTANT "6a1a2eb6d15622bf3c96857206351ba97e1af16c30d7a74ee38970e434e9407e"
    CACHE STRING "SHA-256 of the AI text model")
# Test builds only: a certificate authority file trusted instead of the
# system's, so downloads can be served by a loopback test server.
set(VELK_MODEL_TEST_CA_FILE "" CACHE FILEPATH "Certificate authority for model downloads (test builds only)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/model_sources.h.in
               ${CMAKE_BINARY_DIR}/generated/models/model_sources.h @ONLY)
target_include_directories(velk_backend PUBLIC ${CMAKE_BINARY_DIR}/generated)
