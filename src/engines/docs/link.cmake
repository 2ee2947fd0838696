# The program's own packages: libzip (ODS, PPTX) and libxlsxwriter (XLSX).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VELK_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_LIBZIP PkgConfig::VELK_XLSXWRITER)
