#include "engines/office/pictures_beside.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>

#include "core/file_utils.h"
#include "engines/picture/image_decode.h"
#include "text/text_file.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Enough for any document a person writes; a file that names more is no
// document of pictures, and each name costs a rule of its confinement.
constexpr size_t kMostPictures = 500;
// Names lie in the text of a document, which pandoc reads whole anyway.
constexpr size_t kTextBytes = size_t(32) << 20;
// An SVG drawing says so near its start.
constexpr size_t kHeadBytes = 1024;

std::string read_head(const fs::path& p, size_t bytes) {
  auto head = read_file_head(p, bytes);
  return head ? std::move(*head) : std::string();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

bool picture_name(const std::string& name) {
  static const std::set<std::string> kExtensions = {".png", ".jpg", ".jpeg", ".jfif", ".gif", ".bmp",
                                                     ".webp", ".tif", ".tiff", ".svg", ".ico"};
  return kExtensions.contains(lower(fs::path(name).extension().string()));
}

bool is_picture(const fs::path& p) {
  const std::string head = read_head(p, kHeadBytes);
  if (sniff_picture_format(std::string_view(head).substr(0, 64), fs::path()) != PictureFormat::Unknown) return true;
  return lower(head).find("<svg") != std::string::npos;
}

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Every stretch of a line that could name a file: the words between the
// marks that end a link's target, and what quotes and angle brackets hold
// (a name with spaces).
void names_in_line(std::string_view line, std::vector<std::string>& out) {
  static constexpr std::string_view kEnds = " \t\r()<>[]\"'=|`{},;*";
  for (size_t start = 0; start < line.size();) {
    const size_t end = std::min(line.find_first_of(kEnds, start), line.size());
    if (end > start) out.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  for (const auto [open, close] : {std::pair{'"', '"'}, std::pair{'\'', '\''}, std::pair{'<', '>'}}) {
    for (size_t at = line.find(open); at != std::string_view::npos;) {
      const size_t end = line.find(close, at + 1);
      if (end == std::string_view::npos) break;
      out.emplace_back(line.substr(at + 1, end - at - 1));
      at = line.find(open, end + 1);
    }
  }
}

// `name` as a path inside the document's folder, when it is one.
std::optional<fs::path> inside_name(std::string name) {
  name = name.substr(0, name.find_first_of("?#"));
  if (name.empty() || name.front() == '/' || name.find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
    return std::nullopt;
  // An address ("file:", "http:") or a drive.
  if (const size_t colon = name.find(':'); colon != std::string::npos && colon < name.find('/')) return std::nullopt;
  const fs::path rel(name);
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  return rel.lexically_normal();
}

}  // namespace

std::vector<fs::path> pictures_beside(const fs::path& input, std::string_view reader) {
  std::vector<fs::path> found;
  if (reader != "markdown" && reader != "html") return found;
  std::error_code ec;
  const fs::path folder = fs::canonical(fs::absolute(input, ec).parent_path(), ec);
  if (ec) return found;
  // Decoded as the document is, so names are found in any encoding.
  const std::string text = decode_text_bytes(read_head(input, kTextBytes));
  std::vector<std::string> names;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    names_in_line(std::string_view(text).substr(start, end - start), names);
    start = end + 1;
  }
  std::set<fs::path> seen;
  for (const auto& raw : names) {
    if (!picture_name(raw.substr(0, raw.find_first_of("?#")))) continue;
    for (const std::string& name : {raw, percent_decoded(raw)}) {
      const auto rel = inside_name(name);
      if (!rel || !seen.insert(*rel).second) continue;
      // A link may lead out of the folder: where it really lies decides.
      const fs::path real = fs::canonical(folder / *rel, ec);
      if (ec || !fs::is_regular_file(real, ec)) continue;
      const auto [mismatch, _] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
      if (mismatch != folder.end() || !is_picture(real)) continue;
      found.push_back(*rel);
      if (found.size() == kMostPictures) return found;
    }
  }
  return found;
}

}  // namespace velk
