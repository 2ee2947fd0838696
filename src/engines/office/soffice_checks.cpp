#include "engines/office/soffice_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/disk_space.h"
#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/office/zip_reader.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// A fresh profile is about half a megabyte; its caches and LibreOffice's
// own temporary files grow it while a document is open.
constexpr uint64_t kProfileRoom = 4ull << 20;
constexpr uint64_t kMargin = 4ull << 20;

// The folder to name: the temporary folder the work folder lies in.
fs::path shown_folder(const fs::path& work_dir) {
  const fs::path root = temp_root();
  const auto [r, w] = std::mismatch(root.begin(), root.end(), work_dir.begin(), work_dir.end());
  return r == root.end() ? root : work_dir;
}

// Whether an element opened by one of `tags` holds a visible character
// right after its start tag, in an entry read as it inflates.
bool entry_has_text(const ZipReader& zip, const std::string& entry, std::initializer_list<std::string_view> tags) {
  std::string pending;
  bool found = false;
  const AppError stop = AppError::message("found");
  (void)zip.stream(entry, [&](std::string_view chunk) -> Status {
    pending.append(chunk);
    size_t keep = pending.size();
    size_t at = 0;
    for (;;) {
      size_t open = std::string::npos;
      size_t tag_len = 0;
      for (auto t : tags)
        if (size_t p = pending.find(t, at); p < open) open = p, tag_len = t.size();
      if (open == std::string::npos) break;
      const size_t after = open + tag_len;
      const size_t close = pending.find('>', after);
      const size_t next = close == std::string::npos ? close : pending.find('<', close);
      if (next == std::string::npos) {
        keep = open;  // the element goes on in the next piece
        break;
      }
      at = close;
      if (pending[after] != '>' && pending[after] != ' ') continue;  // another element ("<w:tbl")
      if (pending[close - 1] == '/') continue;                         // empty
      if (std::any_of(pending.begin() + long(close) + 1, pending.begin() + long(next),
                      [](char c) { return !std::isspace(static_cast<unsigned char>(c)); })) {
        found = true;
        return stop;
      }
    }
    // What may begin a tag cut off by the end of the piece stays.
    constexpr size_t kLongestTag = 16;
    if (keep == pending.size()) keep = pending.size() > kLongestTag ? pending.size() - kLongestTag : 0;
    pending.erase(0, keep);
    return {};
  });
  return found;
}

}  // namespace

uint64_t soffice_room_needed(std::span<const fs::path> inputs) {
  uint64_t documents = 0;
  for (const auto& input : inputs) {
    std::error_code ec;
    const auto size = fs::file_size(input, ec);
    if (!ec) documents += size;
  }
  return kProfileRoom + kMargin + 2 * documents;
}

Status check_soffice_room(const fs::path& work_dir, std::span<const fs::path> inputs) {
  const auto room = free_space(work_dir);
  if (room && *room < soffice_room_needed(inputs)) return no_space_error(shown_folder(work_dir));
  return {};
}

Status check_soffice_not_full(const fs::path& work_dir) {
  if (nearly_full(work_dir)) return no_space_error(shown_folder(work_dir));
  return {};
}

bool document_has_text(const fs::path& document) {
  const std::string ext = lower_extension(document);
  const bool word = ext == "docx" || ext == "docm", slides = ext == "pptx" || ext == "pptm",
             sheets = ext == "xlsx" || ext == "xlsm", open_document = ext == "odt" || ext == "ods" || ext == "odp";
  if (!word && !slides && !sheets && !open_document) return false;
  auto zip = ZipReader::open(document);
  if (!zip) return false;
  if (word) return entry_has_text(*zip, "word/document.xml", {"<w:t"});
  if (sheets) {
    if (zip->has("xl/sharedStrings.xml") && entry_has_text(*zip, "xl/sharedStrings.xml", {"<t"})) return true;
    // A sheet of numbers, or of texts kept in its cells, prints them too.
    for (const auto& name : zip->names())
      if (name.starts_with("xl/worksheets/") && name.ends_with(".xml") && entry_has_text(*zip, name, {"<v", "<t"}))
        return true;
    return false;
  }
  if (open_document)
    return entry_has_text(*zip, "content.xml", {"<text:p", "<text:h", "<text:span", "<text:a"});
  for (int i = 1;; ++i) {
    const std::string slide = fmt::format("ppt/slides/slide{}.xml", i);
    if (!zip->has(slide)) return false;
    if (entry_has_text(*zip, slide, {"<a:t"})) return true;
  }
}

bool pdf_names_a_font(const fs::path& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  if (!in) return true;
  constexpr size_t kPiece = 1 << 20;
  constexpr std::string_view kFont = "/Font", kObjectStream = "/ObjStm";
  std::string piece, carry;
  while (in) {
    piece.resize(kPiece);
    in.read(piece.data(), std::streamsize(kPiece));
    piece.resize(size_t(in.gcount()));
    if (piece.empty()) break;
    const std::string text = carry + piece;
    if (text.find(kFont) != std::string::npos || text.find(kObjectStream) != std::string::npos) return true;
    carry = text.substr(text.size() - std::min(text.size(), kObjectStream.size()));
  }
  return false;
}

Status check_soffice_pdf(const fs::path& produced, const fs::path& input) {
  if (lower_extension(produced) != "pdf" || !document_has_text(input) || pdf_names_a_font(produced)) return {};
  return AppError::message(
      fmt::format("LibreOffice could not write the text of {} into its PDF", path_display(input.filename())));
}

}  // namespace velk
