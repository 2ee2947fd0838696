#pragma once
// Whether an Office file in a compound file was saved with a password. Each
// format marks it in its own place, readable without the password:
//   - Office Open XML (and OpenDocument as Office saves it) encrypted whole:
//     the package becomes an "EncryptedPackage" stream beside an
//     "EncryptionInfo" stream;
//   - Excel 97 and later (and Excel 5/95): a FILEPASS record among the
//     workbook's global records, before its end-of-file record, unless
//     Excel's default password opens it (xls_encryption.h);
//   - Word 97 and later (and Word 6/95): the file information block's
//     fEncrypted flag (set for RC4 and for XOR obfuscation alike);
//   - PowerPoint 97 and later: the "Current User" stream's header token
//     0xF3D1C4DF instead of 0xE391C05F.
// Every engine opens such a file differently (a prompt, an empty page, its
// own words), so every route asks here first.
#include <string_view>

namespace velk {

// `file` is the whole compound file. A file that is no compound file, or
// one whose marks cannot be read, is not called protected: the engines say
// what is wrong with it.
bool saved_with_password(std::string_view file);

}  // namespace velk
