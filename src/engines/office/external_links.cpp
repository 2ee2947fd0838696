#include "engines/office/external_links.h"

#include <zip.h>

#include <map>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "engines/office/xml_part.h"
#include "engines/office/xml_stream.h"
#include "engines/office/zip_reader.h"
#include "engines/office/zip_writer.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The XML parts we rewrite are read whole; larger ones are refused.
constexpr size_t kPartLimit = size_t(256) << 20;

std::string percent_decoded(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string_view local_part(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}


// A relationships part without its external targets other than hyperlinks;
// nothing when it has none.
std::optional<std::string> filter_relationships(const std::string& xml) {
  pugi::xml_document doc;
  if (!load_xml_part(doc, xml)) return std::nullopt;
  std::vector<pugi::xml_node> drop;
  for (auto rel : doc.document_element().children()) {
    if (local_part(rel.name()) != "Relationship") continue;
    const std::string_view mode = rel.attribute("TargetMode").value();
    const std::string_view type = rel.attribute("Type").value();
    if (mode == "External" && !type.ends_with("/hyperlink")) drop.push_back(rel);
  }
  if (drop.empty()) return std::nullopt;
  for (auto& node : drop) doc.document_element().remove_child(node);
  return xml_part_text(doc);
}

// An OpenDocument part without references out of the package on anything
// but hyperlinks (elements named "a"); nothing when it has none.
std::optional<std::string> filter_odf_part(const std::string& xml) {
  pugi::xml_document doc;
  if (!load_xml_part(doc, xml)) return std::nullopt;
  bool changed = false;
  // Walked with a stack of our own: the nesting is the file's to choose.
  std::vector<pugi::xml_node> todo{doc.document_element()};
  while (!todo.empty()) {
    pugi::xml_node node = todo.back();
    todo.pop_back();
    if (local_part(node.name()) != "a") {
      for (pugi::xml_attribute attr = node.first_attribute(); attr;) {
        pugi::xml_attribute next = attr.next_attribute();
        if (local_part(attr.name()) == "href" && leaves_package(attr.value())) {
          node.remove_attribute(attr);
          changed = true;
        }
        attr = next;
      }
    }
    for (auto child : node.children())
      if (child.type() == pugi::node_element) todo.push_back(child);
  }
  if (!changed) return std::nullopt;
  return xml_part_text(doc);
}

// Whether a part holds such a reference, found in one streamed pass, so
// that only a part that does is read whole and rewritten.
class OutsideReferences final : public XmlStream {
 public:
  bool found = false;

 private:
  void on_start(std::string_view, std::string_view local, Attrs attrs) override {
    if (local == "a") return;
    for (const char** a = attrs.list; *a; a += 2) {
      if (split_xml_name(a[0]).second == "href" && leaves_package(a[1])) {
        found = true;
        return stop();
      }
    }
  }
  void on_end(std::string_view, std::string_view) override {}
};

// A part that does not pass the scan (damaged, or declaring entities that
// could spell an address) is refused, since it cannot be checked.
Result<bool> links_out(const ZipReader& zip, const std::string& part) {
  OutsideReferences scan;
  auto checked = zip.stream(part, [&](std::string_view piece) { return scan.feed(piece, false); });
  if (checked.ok()) checked = scan.feed({}, true);
  if (!checked) return AppError::unsupported_file("could not read the document: " + checked.error().detail());
  return scan.found;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

}  // namespace

bool leaves_package(std::string_view href) {
  const std::string path = percent_decoded(href);
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  // A scheme ("file:", "http:") or a drive ("C:").
  if (path.find(':') != std::string::npos) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

Result<fs::path> without_external_links(const fs::path& input, const fs::path& work_dir) {
  int code = 0;
  ZipHandle names(zip_open(input.c_str(), ZIP_RDONLY, &code));
  if (!names) return input;  // no package: LibreOffice reads it as it is
  const bool ooxml = zip_name_locate(names.get(), "[Content_Types].xml", 0) >= 0;
  const bool odf = zip_name_locate(names.get(), "META-INF/manifest.xml", 0) >= 0 ||
                   zip_name_locate(names.get(), "mimetype", 0) >= 0;
  if (!ooxml && !odf) return input;
  VELK_TRY_ASSIGN(reader, ZipReader::open(input));
  std::map<std::string, std::string> replaced;
  const zip_int64_t count = zip_get_num_entries(names.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(names.get(), zip_uint64_t(i), 0);
    if (!raw) continue;
    const std::string name = raw;
    const bool rels = ooxml && name.ends_with(".rels");
    const bool odf_part = odf && (name.ends_with("content.xml") || name.ends_with("styles.xml"));
    if (!rels && !odf_part) continue;
    if (odf_part) {
      VELK_TRY_ASSIGN(found, links_out(reader, name));
      if (!found) continue;
    }
    auto bytes = reader.read(name, kPartLimit);
    if (!bytes) return AppError::unsupported_file("could not read the document: " + bytes.error().detail());
    auto filtered = rels ? filter_relationships(*bytes) : filter_odf_part(*bytes);
    if (filtered) replaced.emplace(name, std::move(*filtered));
  }
  if (replaced.empty()) return input;

  // Unchanged entries are copied as they are stored.
  const fs::path copy = work_dir / ("linked-free" + input.extension().string());
  std::error_code ec;
  fs::copy_file(input, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return AppError::io(ec);
  VELK_TRY(replace_zip_entries(copy, replaced));
  return copy;
}

}  // namespace velk
