/*
 * Loads a whole XML part with pugixml and writes it back, keeping every node and white-space-only
 * text and reading no document type.
 */
#include "engines/office/xml_part.h"

#include <sstream>

namespace velk {

bool load_xml_part(pugi::xml_document& doc, std::string_view xml) {
  constexpr unsigned kOptions = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_doctype;
  return bool(doc.load_buffer(xml.data(), xml.size(), kOptions));
}

std::string xml_part_text(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return std::move(out).str();
}

}  // namespace velk
