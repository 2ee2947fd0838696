#include "engines/office/ooxml_package.h"

#include <pugixml.hpp>

#include "engines/office/workbook.h"

namespace velk {

Result<std::map<std::string, Relationship>> read_relationships(const ZipReader& zip, const std::string& part) {
  const size_t slash = part.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? part : part.substr(slash + 1);
  const std::string rels = dir + "_rels/" + base + ".rels";
  std::map<std::string, Relationship> out;
  if (!zip.has(rels)) return out;
  VELK_TRY_ASSIGN(bytes, zip.read(rels, kSmallPartLimit));
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size())) return reader_error("the part " + rels + " is not valid XML");
  for (auto rel : doc.document_element().children()) {
    if (local_name(rel.name()) != "Relationship") continue;
    std::string_view type = rel.attribute("Type").value();
    type = type.substr(type.rfind('/') + 1);
    const std::string_view target = rel.attribute("Target").value();
    // An external target names no part of this package.
    if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
    out[rel.attribute("Id").value()] = {std::string(type), resolve_part(part, target)};
  }
  return out;
}

Result<std::string> find_workbook_part(const ZipReader& zip, const std::string& fallback) {
  VELK_TRY_ASSIGN(rels, read_relationships(zip, ""));
  for (const auto& [id, rel] : rels)
    if (rel.type == "officeDocument") return rel.target;
  return fallback;
}

Status OoxmlWorkbook::load(const std::string& fallback) {
  VELK_TRY_ASSIGN(workbook, find_workbook_part(zip_, fallback));
  VELK_TRY_ASSIGN(rels, read_relationships(zip_, workbook));
  VELK_TRY(list_sheets(workbook, rels));
  for (const auto& [id, rel] : rels) {
    if (rel.type == "sharedStrings") VELK_TRY(load_shared_strings(rel.target));
    if (rel.type == "styles") VELK_TRY(load_styles(rel.target));
  }
  return {};
}

void OoxmlWorkbook::add_sheet(std::string name, const std::string& relationship_id, const Relationships& rels) {
  const auto rel = rels.find(relationship_id);
  if (rel == rels.end() || rel->second.type != "worksheet") return;
  names_.push_back(std::move(name));
  parts_.push_back(rel->second.target);
}

bool is_date_format(unsigned id, std::string_view code) {
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
  if (id < 164 && code.empty()) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '[') {
      const size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown as it is
    } else if (std::string_view("dmyhsDMYHS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::vector<bool> date_styles(const std::vector<unsigned>& style_formats,
                              const std::map<unsigned, std::string>& codes) {
  std::vector<bool> out;
  out.reserve(style_formats.size());
  for (unsigned id : style_formats) {
    const auto it = codes.find(id);
    out.push_back(is_date_format(id, it == codes.end() ? std::string_view() : std::string_view(it->second)));
  }
  return out;
}

}  // namespace velk
