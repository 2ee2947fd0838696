// The end of a PDF, read strictly: a writer puts the cross-reference section
// and "startxref" with its offset and "%%EOF" last, so a file cut short lacks
// them; the section they point to must read through to its trailer, and the
// objects it lists must start where it says.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "core/whole_file.h"

namespace velk {

namespace {

constexpr std::string_view kWhite(" \t\r\n\f\0", 6);
// A section larger than this is read only at its ends (about 1.6 million objects).
constexpr uint64_t kLargestReadSection = 32ull << 20;
// Objects looked at in a classic section: spread over it, the last one included.
constexpr size_t kSampledObjects = 32;

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  void skip_white() {
    while (pos_ < s_.size() && kWhite.find(s_[pos_]) != std::string_view::npos) ++pos_;
  }
  bool take(std::string_view word) {
    skip_white();
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  std::optional<uint64_t> number() {
    skip_white();
    const size_t start = pos_;
    uint64_t v = 0;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])) && pos_ - start < 19)
      v = v * 10 + uint64_t(s_[pos_++] - '0');
    if (pos_ == start) return std::nullopt;
    return v;
  }
  std::optional<char> letter() {
    skip_white();
    if (pos_ >= s_.size()) return std::nullopt;
    return s_[pos_++];
  }
  size_t pos() const { return pos_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// "N G obj" at the start of `s`, after white space.
bool object_header(std::string_view s) {
  Scanner sc(s);
  return sc.number() && sc.number() && sc.take("obj");
}

// A classic section: "xref", subsections of "first count" and their entries,
// "trailer" and its dictionary. Gives the offsets of the objects in use.
std::optional<std::vector<uint64_t>> read_xref_table(std::string_view text) {
  Scanner sc(text);
  if (!sc.take("xref")) return std::nullopt;
  std::vector<uint64_t> used;
  for (;;) {
    if (sc.take("trailer")) break;
    auto first = sc.number();
    auto count = sc.number();
    if (!first || !count) return std::nullopt;
    for (uint64_t i = 0; i < *count; ++i) {
      auto offset = sc.number();
      auto gen = sc.number();
      auto kind = sc.letter();
      if (!offset || !gen || !kind || (*kind != 'n' && *kind != 'f')) return std::nullopt;
      if (*kind == 'n') used.push_back(*offset);
    }
  }
  if (!sc.take("<<") || text.find("/Size", sc.pos()) == std::string_view::npos) return std::nullopt;
  return used;
}

bool objects_start_where_listed(const FileBytes& f, std::vector<uint64_t> offsets) {
  if (offsets.empty()) return true;
  std::sort(offsets.begin(), offsets.end());
  const size_t n = offsets.size();
  const size_t step = std::max<size_t>(1, n / kSampledObjects);
  for (size_t i = 0; i < n; i += step)
    if (offsets[i] >= f.size() || !object_header(f.read(offsets[i], 48))) return false;
  return offsets.back() < f.size() && object_header(f.read(offsets.back(), 48));
}

}  // namespace

FileEnd pdf_end_state(const FileBytes& f) {
  if (f.read(0, 1024).find("%PDF-") == std::string::npos) return FileEnd::Cut;
  const std::string end = f.tail(2048);
  const size_t eof = end.rfind("%%EOF");
  if (eof == std::string::npos || end.find_first_not_of(kWhite, eof + 5) != std::string::npos) return FileEnd::Cut;
  const size_t sx = end.rfind("startxref", eof);
  if (sx == std::string::npos) return FileEnd::Cut;
  Scanner sc(std::string_view(end).substr(sx + 9, eof - sx - 9));
  const auto xref_at = sc.number();
  sc.skip_white();
  const uint64_t startxref_at = f.size() - end.size() + sx;
  if (!xref_at || sc.pos() != eof - sx - 9 || *xref_at >= startxref_at) return FileEnd::Cut;

  const uint64_t section_size = startxref_at - *xref_at;
  const std::string head = f.read(*xref_at, 64);
  if (Scanner(head).take("xref")) {
    if (section_size > kLargestReadSection) {
      // Too large to read whole: its trailer must still stand before "startxref".
      return f.read(startxref_at - 4096 < *xref_at ? *xref_at : startxref_at - 4096, 4096).find("trailer") !=
                     std::string::npos
                 ? FileEnd::Whole
                 : FileEnd::Cut;
    }
    auto used = read_xref_table(f.read(*xref_at, size_t(section_size)));
    if (!used) return FileEnd::Cut;
    return objects_start_where_listed(f, std::move(*used)) ? FileEnd::Whole : FileEnd::Cut;
  }
  // A cross-reference stream: its object, with the stream closed, ends right
  // before "startxref".
  if (!object_header(head)) return FileEnd::Cut;
  const std::string dict = f.read(*xref_at, size_t(std::min<uint64_t>(section_size, 4096)));
  const size_t stream = dict.find("stream");
  if (stream == std::string::npos || dict.substr(0, stream).find("/XRef") == std::string::npos) return FileEnd::Cut;
  const uint64_t before = std::min<uint64_t>(section_size, 64);
  const std::string close = f.read(startxref_at - before, size_t(before));
  const size_t endobj = close.rfind("endobj");
  if (endobj == std::string::npos || close.find_first_not_of(kWhite, endobj + 6) != std::string::npos)
    return FileEnd::Cut;
  return close.rfind("endstream", endobj) != std::string::npos ? FileEnd::Whole : FileEnd::Cut;
}

}  // namespace velk
