#include "engines/office/office_content.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/file_utils.h"
#include "engines/office/compound_file.h"
#include "engines/office/package_members.h"
#include "engines/office/saved_with_password.h"
#include "engines/office/zip_reader.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Enough for a declaration, a doctype and the first element's attributes.
constexpr size_t kHeadBytes = 4096;

// The head as ASCII: a UTF-8 mark dropped, UTF-16 (marked, or ASCII with
// zero bytes between) reduced to its low bytes, lower-cased.
std::string ascii_head(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  size_t odd = 0;  // which byte of each pair holds the character
  bool wide = false;
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    odd = head[0] == '\xFF' ? 0 : 1;
    head.remove_prefix(2);
    wide = true;
  } else if (head.size() >= 2 && (head[0] == '\0') != (head[1] == '\0')) {
    odd = head[0] == '\0' ? 1 : 0;
    wide = true;
  }
  std::string out;
  for (size_t i = wide ? odd : 0; i < head.size(); i += wide ? 2 : 1) {
    char c = head[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    out += c;
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text formats LibreOffice would take for what their names say. A web
// page or flat XML under one of these names is refused: it would be read as
// HTML or XML while the person believes it a document. Spreadsheets and
// presentations saved as web pages or XML (common exports) go on to the
// engine, which reads them confined like every other file.
std::string_view office_kind(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kinds = {{
      {"doc", "a Word document"},
      {"docx", "a Word document"},
      {"odt", "an OpenDocument text"},
      {"rtf", "an RTF document"},
  }};
  for (const auto& [e, kind] : kinds)
    if (e == ext) return kind;
  return {};
}

// The names of zip packages. A package saved with a password is a compound
// file instead.
bool package_name(std::string_view ext) {
  static constexpr std::array<std::string_view, 7> names = {"docx", "xlsx", "xlsm", "pptx", "odt", "ods", "odp"};
  return std::find(names.begin(), names.end(), ext) != names.end();
}

// The names of the compound-file formats of Office 97 to 2003.
bool compound_name(std::string_view ext) { return ext == "doc" || ext == "xls" || ext == "ppt"; }

// The names every text route reads as text (sheets of values, plain text,
// Markdown, web pages).
bool text_name(std::string_view ext) {
  static constexpr std::array<std::string_view, 7> names = {"csv", "tsv", "txt", "md", "markdown", "html", "htm"};
  return std::find(names.begin(), names.end(), ext) != names.end();
}

bool sheet_text_name(std::string_view ext) { return ext == "csv" || ext == "tsv"; }

// What a zip holds, by the parts each format must have.
std::string_view zip_kind(const fs::path& input) {
  const auto zip = ZipReader::open(input);
  if (!zip) return "a zip archive";
  if (zip->has("word/document.xml")) return "a Word document";
  if (zip->has("xl/workbook.xml") || zip->has("xl/workbook.bin")) return "an Excel workbook";
  if (zip->has("ppt/presentation.xml")) return "a PowerPoint presentation";
  if (zip->has("mimetype")) {
    const auto type = zip->read("mimetype", 256);
    if (type && type->starts_with("application/epub+zip")) return "an EPUB book";
    if (type && type->starts_with("application/vnd.oasis.opendocument.spreadsheet")) return "an OpenDocument spreadsheet";
    if (type && type->starts_with("application/vnd.oasis.opendocument")) return "an OpenDocument file";
  }
  return "a zip archive";
}

// What a compound file holds, by its main stream.
std::string_view compound_kind(std::string_view file) {
  if (read_compound_stream(file, {"Workbook", "Book"})) return "an Excel workbook";
  if (read_compound_stream(file, {"WordDocument"})) return "a Word document";
  if (read_compound_stream(file, {"PowerPoint Document"})) return "a PowerPoint presentation";
  return "an Office file";
}

// Formats whose first bytes no text starts with, and what a person calls them.
std::string_view marked_kind(std::string_view head) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> marks = {{
      {"%PDF-", "a PDF"},
      {"\x89PNG\r\n\x1A\n", "a picture"},
      {"\xFF\xD8\xFF", "a picture"},
      {"GIF87a", "a picture"},
      {"GIF89a", "a picture"},
      {std::string_view("II*\0", 4), "a picture"},
      {std::string_view("MM\0*", 4), "a picture"},
      {"\x1A\x45\xDF\xA3", "a video file"},
      {std::string_view("OggS\0", 5), "a sound or video file"},
      {"fLaC", "a sound file"},
      {"\x1F\x8B\x08", "a compressed archive"},
      {"7z\xBC\xAF\x27\x1C", "a compressed archive"},
      {"Rar!\x1A\x07", "a compressed archive"},
      {"\xFD" "7zXZ", "a compressed archive"},
      {"\x7F" "ELF", "a program"},
      {"MZ\x90", "a program"},
  }};
  for (const auto& [mark, kind] : marks)
    if (head.starts_with(mark)) return kind;
  if (head.size() >= 12 && head.starts_with("RIFF")) {
    const std::string_view form = head.substr(8, 4);
    if (form == "WEBP") return "a picture";
    if (form == "WAVE") return "a sound file";
    if (form == "AVI ") return "a video file";
  }
  // ISO media: a box size, then "ftyp" and the brand.
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    const std::string_view brand = head.substr(8, 4);
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "avif" || brand == "avis")
      return "a picture";
    return "a sound or video file";
  }
  return {};
}

AppError not_text(const fs::path& input, std::string_view kind) {
  return AppError::unsupported_file(
      fmt::format("{} is not a text file: it is {}", path_display(input.filename()), kind));
}

// A file under a text name that is something else is read as what it is
// (a workbook under a sheet's name, whose own checks follow) or refused
// naming what it is; nothing is printed as the bytes of a zip or a picture.
// `head` holds the file's first bytes.
Status check_text_content(const fs::path& input, std::string_view ext, std::string_view head) {
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) {
    const std::string_view kind = zip_kind(input);
    if (sheet_text_name(ext) && (kind == "an Excel workbook" || kind == "an OpenDocument spreadsheet")) return {};
    return not_text(input, kind);
  }
  if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    VELK_TRY_ASSIGN(whole, read_whole_file(input));
    if (saved_with_password(whole)) return password_protected_error(input);
    const std::string_view kind = compound_kind(whole);
    if (sheet_text_name(ext) && kind == "an Excel workbook") return {};
    return not_text(input, kind);
  }
  if (const std::string_view kind = marked_kind(head); !kind.empty()) return not_text(input, kind);
  return {};
}

}  // namespace

AppError damaged_file(const fs::path& input) {
  return AppError::unsupported_file(fmt::format("{} is damaged", path_display(input.filename())));
}

MarkupKind markup_kind(std::string_view head) {
  // Packages, compound files and RTF are what their names promise.
  if (head.starts_with("PK") || head.starts_with("\xD0\xCF\x11\xE0") || head.starts_with("{\\rtf"))
    return MarkupKind::None;
  const std::string text = ascii_head(head.substr(0, kHeadBytes));
  const size_t first = text.find_first_not_of(" \t\r\n\f");
  const bool html = contains(text, "<!doctype html") || contains(text, "<html") ||
                    contains(text, "http://www.w3.org/1999/xhtml");
  // A web page may start with text before its first tag; LibreOffice still
  // takes it for HTML.
  if (html) return MarkupKind::Html;
  if (first == std::string::npos || text[first] != '<' || first + 1 >= text.size()) return MarkupKind::None;
  const char next = text[first + 1];
  if (next == '?' || next == '!' || (next >= 'a' && next <= 'z') || next == '_') {
    // Without <html>: a page that starts at its head or body.
    static constexpr std::array<std::string_view, 8> tags = {"<head", "<body", "<meta", "<title",
                                                             "<p>",   "<div",  "<img",  "<table"};
    const std::string_view from = std::string_view(text).substr(first);
    if (std::any_of(tags.begin(), tags.end(), [&](std::string_view t) { return from.starts_with(t); }))
      return MarkupKind::Html;
    return MarkupKind::Xml;
  }
  return MarkupKind::None;
}

Status check_office_content(const fs::path& input, std::string_view ext) {
  const std::string_view kind = office_kind(ext);
  if (kind.empty()) return {};
  VELK_TRY_ASSIGN(head, read_file_head(input, kHeadBytes));
  const MarkupKind markup = markup_kind(head);
  if (markup == MarkupKind::None) return {};
  return AppError::unsupported_file(fmt::format("{} is not {}: its contents are {}", path_display(input.filename()),
                                                kind, markup == MarkupKind::Html ? "HTML" : "XML"));
}

bool is_binary_package(std::string_view head) {
  return head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06") ||
         head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

Status check_package_content(const fs::path& input, std::string_view ext) {
  const bool text = text_name(ext);
  if (!package_name(ext) && !compound_name(ext) && !text) return {};
  VELK_TRY_ASSIGN(head, read_file_head(input, 16));
  if (text) VELK_TRY(check_text_content(input, ext, head));
  if (text && !is_binary_package(head)) return {};
  // A few bytes of text under a package's name would be read as text by
  // LibreOffice and "converted" into a page of its raw bytes: a package is
  // a zip whose directory is found at its end and lists its parts (a text
  // that happens to start with "PK", a download cut short, have none).
  if (head.starts_with("PK")) {
    const auto zip = ZipReader::open(input);
    if (!zip || zip->entry_count() == 0) return damaged_file(input);
    return check_package_members(input);
  }
  if (head.starts_with("\xD0\xCF\x11\xE0")) {
    if (is_encrypted_package(input)) return password_protected_error(input);
    return {};
  }
  // The old formats under their own names are left to the engines, which
  // also read older layouts and say what they make of others.
  if (compound_name(ext)) return {};
  return damaged_file(input);
}

AppError password_protected_error(const fs::path& input) {
  return AppError::unsupported_file(
      fmt::format("{} is password-protected; remove its password first", path_display(input.filename())));
}

bool is_encrypted_package(const fs::path& input) {
  auto head = read_file_head(input, 8);
  if (!head || !head->starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return false;
  auto whole = read_whole_file(input);
  return whole && saved_with_password(*whole);
}

}  // namespace velk
