#pragma once
// Whether every member of a zip package (Office Open XML, OpenDocument) is
// whole. LibreOffice opens a package with a member damaged, cut or missing
// and prints what it could read of it (a blank page, half a sheet, a
// picture with a grey quarter) as if it were all, so the package is looked
// at member by member before any engine is asked.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace velk {

// Every member inflates to the size and checksum the directory records; an
// XML member ends with the end of the element it opens with; every part
// that the package's relationships (Office Open XML) or manifest
// (OpenDocument) name as inside it is there. A fault reads "<name> is
// damaged".
Status check_package_members(const std::filesystem::path& input);

// Whether XML text of which `head` is the start and `tail` the end closes
// the element it opens with (a document cut short does not). Text it cannot
// tell about (UTF-16, no element found in the head) passes.
bool xml_ends_closed(std::string_view head, std::string_view tail);

}  // namespace velk
