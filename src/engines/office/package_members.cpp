#include "engines/office/package_members.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>
#include <vector>

#include "engines/office/office_content.h"
#include "engines/office/xml_part.h"
#include "engines/office/zip_reader.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Enough of an XML member's start for its declaration, comments and the
// start tag of its first element; enough of its end for the closing tag.
constexpr size_t kXmlHead = 8192;
constexpr size_t kXmlTail = 512;
// Relationship and manifest parts list names only; one larger is not read.
constexpr size_t kListPart = 16u << 20;

bool ends_with_ci(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && std::equal(end.begin(), end.end(), s.end() - long(end.size()), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "%20" and the like read as the bytes they stand for.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The part a relationship part speaks for: "xl/_rels/workbook.xml.rels"
// for "xl/workbook.xml", "_rels/.rels" for the package itself ("").
std::string source_part(const std::string& rels) {
  const size_t folder = rels.rfind("_rels/");
  const std::string dir = rels.substr(0, folder);
  const std::string file = rels.substr(folder + 6, rels.size() - folder - 6 - 5);
  return dir + file;
}

// Whether every part that `rels` names inside the package is in `names`.
bool relationships_found(const ZipReader& zip, const std::string& rels,
                         const std::unordered_set<std::string>& names) {
  auto text = zip.read(rels, kListPart);
  if (!text) return false;
  pugi::xml_document doc;
  if (!load_xml_part(doc, *text)) return false;
  const std::string base = source_part(rels);
  for (pugi::xml_node r : doc.document_element().children()) {
    if (std::string_view(r.name()).ends_with("Relationship") == false) continue;
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    std::string_view target = r.attribute("Target").value();
    target = target.substr(0, target.find('#'));
    // An address some writers leave unmarked as external ("https://...",
    // "mailto:...", "file:///C:/..."): a part's name never holds a colon.
    if (target.empty() || target.find(':') != std::string_view::npos) continue;
    const std::string part = resolve_part(base, target);
    if (!names.contains(part) && !names.contains(resolve_part(base, percent_decoded(target)))) return false;
  }
  return true;
}

// Whether every file the OpenDocument manifest lists is in `names`.
bool manifest_found(const ZipReader& zip, const std::unordered_set<std::string>& names) {
  auto text = zip.read("META-INF/manifest.xml", kListPart);
  if (!text) return false;
  pugi::xml_document doc;
  if (!load_xml_part(doc, *text)) return false;
  for (pugi::xml_node entry : doc.document_element().children()) {
    const std::string_view path = entry.attribute("manifest:full-path").value();
    if (path.empty() || path == "/" || path.ends_with('/')) continue;
    if (!names.contains(std::string(path))) return false;
  }
  return true;
}

// Reads a member to its end, as inflating checks its size and checksum; of
// an XML member, whether it closes what it opens.
bool member_whole(const ZipReader& zip, const std::string& name) {
  const bool xml = ends_with_ci(name, ".xml") || ends_with_ci(name, ".rels");
  std::string head, tail;
  const Status read = zip.stream(name, [&](std::string_view piece) -> Status {
    if (!xml) return {};
    if (head.size() < kXmlHead) head.append(piece.substr(0, kXmlHead - head.size()));
    tail.append(piece);
    if (tail.size() > 2 * kXmlTail) tail.erase(0, tail.size() - kXmlTail);
    return {};
  });
  return read.ok() && (!xml || head.empty() || xml_ends_closed(head, tail));
}

}  // namespace

bool xml_ends_closed(std::string_view head, std::string_view tail) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") || (head.size() > 1 && head[1] == '\0'))
    return true;
  // The first element past the declaration, comments and a document type.
  size_t at = 0;
  std::string root;
  bool empty_root = false;
  for (;;) {
    at = head.find('<', at);
    if (at == std::string_view::npos || at + 1 >= head.size()) return true;
    const std::string_view rest = head.substr(at);
    std::string_view close;
    if (rest.starts_with("<?")) close = "?>";
    else if (rest.starts_with("<!--")) close = "-->";
    else if (rest.starts_with("<!")) close = ">";
    if (!close.empty()) {
      const size_t end = head.find(close, at);
      if (end == std::string_view::npos) return true;
      at = end + close.size();
      continue;
    }
    size_t n = at + 1;
    while (n < head.size() && !is_space(head[n]) && head[n] != '>' && head[n] != '/') ++n;
    root = std::string(head.substr(at + 1, n - at - 1));
    const size_t end = head.find('>', n);
    if (end == std::string_view::npos) return true;
    empty_root = head[end - 1] == '/';
    break;
  }
  while (!tail.empty() && (is_space(tail.back()) || tail.back() == '\0')) tail.remove_suffix(1);
  if (!tail.ends_with('>')) return false;
  if (empty_root || tail.ends_with("-->") || tail.ends_with("?>")) return true;
  tail.remove_suffix(1);
  while (!tail.empty() && is_space(tail.back())) tail.remove_suffix(1);
  return tail.ends_with("</" + root);
}

Status check_package_members(const fs::path& input) {
  auto zip = ZipReader::open(input);
  if (!zip) return damaged_file(input);
  const std::vector<std::string> listed = zip->names();
  const std::unordered_set<std::string> names(listed.begin(), listed.end());
  for (const auto& name : listed) {
    if (name.ends_with('/')) continue;  // a folder
    if (!member_whole(*zip, name)) return damaged_file(input);
    if (name.ends_with(".rels") && name.find("_rels/") != std::string::npos &&
        !relationships_found(*zip, name, names))
      return damaged_file(input);
  }
  if (names.contains("META-INF/manifest.xml") && !manifest_found(*zip, names)) return damaged_file(input);
  return {};
}

}  // namespace velk
