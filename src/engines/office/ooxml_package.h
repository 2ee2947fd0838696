#pragma once
// What the Open XML workbooks (xlsx and xlsb) share: the package's
// relationships, the list of worksheets, and which number formats are dates.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/office/sheet_dates.h"
#include "engines/office/workbook.h"
#include "engines/office/xml_stream.h"
#include "engines/office/zip_reader.h"

namespace velk {

// Small parts (relationships, workbook, styles) are read whole up to this.
inline constexpr size_t kSmallPartLimit = 64u << 20;

struct Relationship {
  std::string type;    // the last segment of the type URI: "worksheet", "sharedStrings"...
  std::string target;  // the resolved part name
};

// The relationships of `part` ("xl/workbook.xml" reads
// "xl/_rels/workbook.xml.rels"), by id; none when the part has no rels file.
Result<std::map<std::string, Relationship>> read_relationships(const ZipReader& zip, const std::string& part);

// The workbook part the package names, found among the package's own
// relationships; `fallback` when it names none.
Result<std::string> find_workbook_part(const ZipReader& zip, const std::string& fallback);

// What a number format shows: built-in ids 14-17 and 22 are dates, 18-21
// and 45 and 47 times, 46 a span of time; a format code is read for d, m, y,
// h and s outside quotes and escapes ([h], [m] and [s] make a span): with a
// day, month or year it is a date, with only hours, minutes or seconds a time
// (m between h and s counts as minutes).
DateStyle date_format_style(unsigned id, std::string_view code);

// The style of each cell format, by its number format id: a built-in one, or
// a custom one found in `codes`.
std::vector<DateStyle> date_styles(const std::vector<unsigned>& style_formats,
                                   const std::map<unsigned, std::string>& codes);

// The style of cell format `index`, None when there is no such format.
inline DateStyle date_style_at(const std::vector<DateStyle>& styles, size_t index) {
  return index < styles.size() ? styles[index] : DateStyle::None;
}

// The part both Open XML workbooks share: the package, the listed
// worksheets, the shared strings and which styles show dates.
class OoxmlWorkbook : public Workbook {
 public:
  explicit OoxmlWorkbook(ZipReader zip) : zip_(std::move(zip)) {}
  const std::vector<std::string>& sheet_names() const override { return names_; }

  // Reads the workbook part the package names (`fallback` when it names
  // none), then its shared strings and styles.
  Status load(const std::string& fallback);

 protected:
  using Relationships = std::map<std::string, Relationship>;
  // Calls add_sheet for each sheet the workbook part lists, in its order.
  virtual Status list_sheets(const std::string& workbook_part, const Relationships& rels) = 0;
  virtual Status load_shared_strings(const std::string& part) = 0;
  // Fills dates_ from the styles part.
  virtual Status load_styles(const std::string& part) = 0;
  // Chart, dialog and macro sheets hold no cells: only worksheets are listed.
  void add_sheet(std::string name, const std::string& relationship_id, const Relationships& rels);

  ZipReader zip_;
  std::vector<std::string> names_, parts_, strings_;
  std::vector<DateStyle> dates_;
  bool date1904_ = false;  // serial days count from 1904
};

template <class Book>
Result<std::unique_ptr<Workbook>> open_ooxml_workbook(const std::filesystem::path& path, const std::string& fallback) {
  VELK_TRY_ASSIGN(zip, ZipReader::open(path));
  auto book = std::make_unique<Book>(std::move(zip));
  VELK_TRY(book->load(fallback));
  return std::unique_ptr<Workbook>(std::move(book));
}

}  // namespace velk
