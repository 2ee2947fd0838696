# The program's own packages: libzip (ODS, PPTX) and libxlsxwriter (XLSX).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VELK_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_LIBZIP PkgConfig::VELK_XLSXWRITER)
# The spreadsheet reader: expat streams sheet parts, pugixml reads small parts.
pkg_check_modules(VELK_EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(VELK_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_EXPAT PkgConfig::VELK_PUGIXML)
