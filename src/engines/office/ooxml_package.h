#pragma once
// What the Open XML workbooks (xlsx and xlsb) share: the package's
// relationships, the list of worksheets, and which number formats are dates.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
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

// Whether a number format shows a date or time: built-in ids 14-22 and 45-47,
// or a format code with d, m, y, h or s outside quotes, brackets and escapes.
bool is_date_format(unsigned id, std::string_view code);

// A built-in format id of the date kind, or a custom one found in `codes`.
std::vector<bool> date_styles(const std::vector<unsigned>& style_formats, const std::map<unsigned, std::string>& codes);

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
  std::vector<bool> dates_;
};

template <class Book>
Result<std::unique_ptr<Workbook>> open_ooxml_workbook(const std::filesystem::path& path, const std::string& fallback) {
  VELK_TRY_ASSIGN(zip, ZipReader::open(path));
  auto book = std::make_unique<Book>(std::move(zip));
  VELK_TRY(book->load(fallback));
  return std::unique_ptr<Workbook>(std::move(book));
}

}  // namespace velk
