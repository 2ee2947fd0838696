#pragma once
// LibreOffice decides what a file is from its bytes, not its name: a web
// page or a flat XML document saved as "report.docx" is opened as what it
// is, pictures it links by path or address included, and never passes the
// package scrub (external_links.h). Such a file under an office name is
// refused before any route is chosen.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace velk {

enum class MarkupKind { None, Html, Xml };

// What the first bytes of a file say about markup: HTML (or XHTML), other
// XML (flat OpenDocument, Word 2003 XML, ...), or neither. Byte-order marks,
// UTF-16 and leading white space are seen through.
MarkupKind markup_kind(std::string_view head);

// Refuses a file whose name (lower-cased extension `ext`) is a text document
// format (.doc, .docx, .odt, .rtf) while its contents are HTML or XML, with
// "<name> is not a Word document: its contents are HTML". Other names, and
// packages, compound files, RTF or plain text under these names, pass.
Status check_office_content(const std::filesystem::path& input, std::string_view ext);

// Refuses a person's file named as a zip package (.docx, .xlsx, .xlsm, .pptx,
// .odt, .ods, .odp) that is neither a zip nor a compound file with
// "<name> is damaged", a zip with a member damaged, cut or missing the same
// (package_members.h), and an Office file saved with a password, new or
// old format (saved_with_password.h), with password_protected_error,
// whichever route it was to take. A file under a text name (.csv, .tsv,
// .txt, .md, .html...) whose bytes are a zip, a compound file, a PDF, a
// picture or the like is read as the workbook it is under a sheet's name,
// and otherwise refused with "<name> is not a text file: it is a Word
// document" (a PDF, a picture...).
Status check_package_content(const std::filesystem::path& input, std::string_view ext);

// Whether a file's first bytes open a zip or a compound file: a package
// or a workbook, whatever its name.
bool is_binary_package(std::string_view head);

// "<name> is password-protected; remove its password first".
AppError password_protected_error(const std::filesystem::path& input);

// "<name> is damaged": a document an engine could not unpack.
AppError damaged_file(const std::filesystem::path& input);

// Whether `input` is an Office document saved with a password, whatever its
// name (saved_with_password.h).
bool is_encrypted_package(const std::filesystem::path& input);

}  // namespace velk
