/*
 * Reads the relationships of an Open XML package, finds the workbook part it names, and decides
 * which number formats show dates. OoxmlWorkbook::load finds the workbook part and reads its
 * relationships. It then has the subclass list the sheets, each kept by add_sheet, which fills
 * names_ and parts_ in step, and loads shared strings and styles afterwards. date_styles maps each
 * cell format's number format id through date_format_style, which decides by built-in id first and
 * otherwise by scanning the format code.
 */
#include "engines/office/ooxml_package.h"

#include <pugixml.hpp>

#include <cctype>

#include "engines/office/workbook.h"

namespace velk {

Result<std::map<std::string, Relationship>> read_relationships(const ZipReader& zip, const std::string& part) {
  const size_t slash = part.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? part : part.substr(slash + 1);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty part gives "_rels/.rels", the
  // package's own relationships.
  const std::string rels = dir + "_rels/" + base + ".rels";
  std::map<std::string, Relationship> out;
  if (!zip.has(rels)) return out;
  VELK_TRY_ASSIGN(bytes, zip.read(rels, kSmallPartLimit));
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size())) return reader_error("the part " + rels + " is not valid XML");
  for (auto rel : doc.document_element().children()) {
    if (local_name(rel.name()) != "Relationship") continue;
    std::string_view type = rel.attribute("Type").value();
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole type is kept.
    type = type.substr(type.rfind('/') + 1);
    const std::string_view target = rel.attribute("Target").value();
    // An external target names no part of this package.
    if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
    // When an Id repeats, the last relationship with that Id replaces the earlier ones.
    out[rel.attribute("Id").value()] = {std::string(type), resolve_part(part, target)};
  }
  return out;
}

Result<std::string> find_workbook_part(const ZipReader& zip, const std::string& fallback) {
  VELK_TRY_ASSIGN(rels, read_relationships(zip, ""));
  // The map is walked in id order, so of several officeDocument relationships the one with the
  // smallest id wins.
  for (const auto& [id, rel] : rels)
    if (rel.type == "officeDocument") return rel.target;
  return fallback;
}

Status OoxmlWorkbook::load(const std::string& fallback) {
  VELK_TRY_ASSIGN(workbook, find_workbook_part(zip_, fallback));
  VELK_TRY_ASSIGN(rels, read_relationships(zip_, workbook));
  // Sheets are listed before strings and styles are loaded, and the first failing step ends the
  // load.
  VELK_TRY(list_sheets(workbook, rels));
  for (const auto& [id, rel] : rels) {
    if (rel.type == "sharedStrings") VELK_TRY(load_shared_strings(rel.target));
    if (rel.type == "styles") VELK_TRY(load_styles(rel.target));
  }
  return {};
}

void OoxmlWorkbook::add_sheet(std::string name, const std::string& relationship_id, const Relationships& rels) {
  const auto rel = rels.find(relationship_id);
  // A missing relationship, or one of another type, drops the sheet, so names_ and parts_ hold one
  // entry per kept sheet at the same index.
  if (rel == rels.end() || rel->second.type != "worksheet") return;
  names_.push_back(std::move(name));
  parts_.push_back(rel->second.target);
}

namespace {
// Whether `code` holds `word` (lower case) at `at`, in any case.
bool lower_at(std::string_view code, size_t at, std::string_view word) {
  if (code.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(code[at + k])) != word[k]) return false;
  return true;
}
}  // namespace

DateStyle date_format_style(unsigned id, std::string_view code) {
  if ((id >= 14 && id <= 17) || id == 22) return DateStyle::Date;
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return DateStyle::Time;
  if (id == 46) return DateStyle::Elapsed;
  // A built-in id not matched above with no custom code shows no date; a custom id with an empty
  // code scans nothing and also gives None.
  if (id < 164 && code.empty()) return DateStyle::None;
  bool day = false, month = false, time = false, elapsed = false;
  char last = 0;  // the last of h, m, s seen, for m as minutes
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = char(std::tolower(static_cast<unsigned char>(code[i])));
    if (c == '"') {
      const size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '[') {
      const size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      // [h], [mm], [ss]: a span; colours, conditions and locales say nothing.
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
        elapsed = true;
        last = char(std::tolower(static_cast<unsigned char>(inside.front())));
      }
      i = close;
    } else if (c == 'a' && (lower_at(code, i, "am/pm") || lower_at(code, i, "a/p"))) {
      i += lower_at(code, i, "am/pm") ? 4 : 2;  // the half of the day, no month
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown as it is
    } else if (c == ';') {
      break;  // the first section decides
    } else if (std::string_view("dyhsm").find(c) != std::string_view::npos) {
      // A run of one letter is one part: "mm" is one month or minutes.
      while (i + 1 < code.size() && std::tolower(static_cast<unsigned char>(code[i + 1])) == c) ++i;
      if (c == 'd' || c == 'y') {
        day = true;
      } else if (c == 'h' || c == 's') {
        time = true;
        // "mm:ss": the minutes before the seconds were minutes after all.
        if (c == 's' && last == 'm' && !day) month = false;
        last = c;
      } else {
        if (last == 'h') time = true;
        else month = true;
        last = 'm';
      }
    }
  }
  // A date part wins over a span: "[h]:mm" sets elapsed and time but neither day nor month, so the
  // result is Elapsed.
  if (day || month) return DateStyle::Date;
  if (elapsed) return DateStyle::Elapsed;
  return time ? DateStyle::Time : DateStyle::None;
}

std::vector<DateStyle> date_styles(const std::vector<unsigned>& style_formats,
                                   const std::map<unsigned, std::string>& codes) {
  std::vector<DateStyle> out;
  out.reserve(style_formats.size());
  for (unsigned id : style_formats) {
    const auto it = codes.find(id);
    out.push_back(date_format_style(id, it == codes.end() ? std::string_view() : std::string_view(it->second)));
  }
  return out;
}

}  // namespace velk
