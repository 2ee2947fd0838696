#pragma once
// Excel 97-2003 workbooks encrypted with RC4 (the binary and the CryptoAPI
// kinds) under Excel's default password. Excel and LibreOffice encrypt a
// workbook whose structure is protected, or that is saved read-only, with
// the fixed password "VelvetSweatshop" and open it without asking: such a
// workbook has no password for its reader, only a FILEPASS record.
#include <optional>
#include <string>
#include <string_view>

namespace velk {

// The key of an RC4 FILEPASS record (`file_pass` its data) whose verifier
// the default password opens.
struct XlsKey {
  bool cryptoapi = false;
  std::string base;  // the hash every block's key is made from
  size_t key_bytes = 16;
};

// The key, when the record is RC4 and the default password opens it; none
// for a password of the person's own, XOR obfuscation or anything unread.
std::optional<XlsKey> xls_default_key(std::string_view file_pass);

// Decrypts a workbook stream in place: the data of every record after the
// FILEPASS record at `file_pass_offset`, save the records Excel leaves in
// clear (BOF, FILEPASS, INTERFACEHDR, the revision and lock records) and a
// sheet record's stream position. Record headers are never encrypted.
void decrypt_workbook(std::string& stream, size_t file_pass_offset, const XlsKey& key);

}  // namespace velk
