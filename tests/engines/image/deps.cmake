# The EXIF reader walks outside input: its damaged-block cases also run
# under AddressSanitizer, in a small program of their own.
if(NOT TARGET velk_exif_asan_check)
  add_executable(velk_exif_asan_check ${CMAKE_CURRENT_SOURCE_DIR}/engines/image/exif_asan_check.cpp
                 ${PROJECT_SOURCE_DIR}/src/engines/picture/exif_block.cpp)
  target_include_directories(velk_exif_asan_check PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(velk_exif_asan_check PRIVATE -fsanitize=address -fno-omit-frame-pointer)
  target_link_options(velk_exif_asan_check PRIVATE -fsanitize=address)
  add_test(NAME ExifBlock.DamagedBlocksUnderAddressSanitizer COMMAND velk_exif_asan_check)
endif()
