#pragma once
// An XML part of an office package read whole, changed and written again:
// every node of the part comes back as it was unless the change touched it,
// text that is only white space too (the space between two words), and no
// document type is read (its entities could spell what a check looks for).
#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace velk {

// False when `xml` is not well-formed.
bool load_xml_part(pugi::xml_document& doc, std::string_view xml);

// The part's text, without an XML declaration of pugixml's making.
std::string xml_part_text(const pugi::xml_document& doc);

}  // namespace velk
