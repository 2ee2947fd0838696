# Text files in any encoding: uchardet guesses the character set that iconv
# (glibc's) then decodes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_UCHARDET REQUIRED IMPORTED_TARGET uchardet)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_UCHARDET)
