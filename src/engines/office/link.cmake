# The program's own packages: libzip (ODS, PPTX) and libxlsxwriter (XLSX).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VELK_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_LIBZIP PkgConfig::VELK_XLSXWRITER)

# The LibreOffice installer: where releases are listed, the two domains the
# listing and checksum may be redirected within, and the publisher's signing
# key (a binary keyring file, gpgv refuses an armored one) with its primary
# fingerprint. Without a key file the installer says it is not available.
set(VELK_LIBREOFFICE_RELEASE_FOLDER_URL "https://download.documentfoundation.org/libreoffice/stable/"
    CACHE STRING "LibreOffice's stable release folder (ends with /)")
set(VELK_LIBREOFFICE_DOWNLOAD_DOMAIN_1 "documentfoundation.org" CACHE STRING "First allowed LibreOffice download domain")
set(VELK_LIBREOFFICE_DOWNLOAD_DOMAIN_2 "libreoffice.org" CACHE STRING "Second allowed LibreOffice download domain")
set(VELK_LIBREOFFICE_SIGNING_KEYRING "" CACHE FILEPATH "LibreOffice's signing key as a binary keyring file")
set(VELK_LIBREOFFICE_SIGNING_FINGERPRINT "C2839ECAD9408FBE9531C3E9F434A1EFAFEEAEA3"
    CACHE STRING "Primary fingerprint of LibreOffice's signing key")
# Test builds only: a certificate authority trusted instead of the system's.
set(VELK_LIBREOFFICE_TEST_CA_FILE "" CACHE FILEPATH "Certificate authority for LibreOffice downloads (test builds only)")

string(TOUPPER "${VELK_LIBREOFFICE_SIGNING_FINGERPRINT}" VELK_LIBREOFFICE_SIGNING_FINGERPRINT)
set(VELK_LIBREOFFICE_KEYRING_HEX "")
if(VELK_LIBREOFFICE_SIGNING_KEYRING)
  file(READ ${VELK_LIBREOFFICE_SIGNING_KEYRING} VELK_LIBREOFFICE_KEYRING_HEX HEX)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELK_LIBREOFFICE_SIGNING_KEYRING})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/libreoffice_installer_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/engines/office/libreoffice_installer_settings.h @ONLY)
target_include_directories(velk_backend PUBLIC ${CMAKE_BINARY_DIR}/generated)

# The spreadsheet reader: expat streams sheet parts, pugixml reads small parts.
pkg_check_modules(VELK_EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(VELK_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
target_link_libraries(velk_backend PUBLIC PkgConfig::VELK_EXPAT PkgConfig::VELK_PUGIXML)
