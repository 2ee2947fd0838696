# The PDF engine drives qpdf as a program and also through libqpdf (password
# protection, picture rewriting, form buttons; run in the helper), which needs
# libjpeg's header.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
target_link_libraries(velk_backend PUBLIC PkgConfig::QPDF)
# Redaction compares words as full Unicode case folds of one normalization
# form, without the characters that show nothing.
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
target_link_libraries(velk_backend PUBLIC PkgConfig::UTF8PROC)
# Field values in installed fonts embed only the glyphs drawn (HarfBuzz's
# subsetter; shaping itself comes with the picture engine's HarfBuzz).
pkg_check_modules(HARFBUZZ_SUBSET REQUIRED IMPORTED_TARGET harfbuzz-subset)
target_link_libraries(velk_backend PUBLIC PkgConfig::HARFBUZZ_SUBSET)
