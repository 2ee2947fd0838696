// Binary Open XML workbooks (xlsb): the package and relationships as in
// xlsx, the parts as records of a variable-length type and size.
#include <functional>
#include <map>

#include "engines/office/binary_reader.h"
#include "engines/office/ooxml_package.h"
#include "engines/office/workbook.h"

namespace velk {

namespace {

// No record this reader takes comes near this; a larger size is damage.
constexpr size_t kMaxRecord = 16u << 20;

// Record types this reader acts on; a type is a varint, so types above 0x7F take two bytes.
enum : uint32_t {
  kRowHdr = 0x00, kCellBlank = 0x01, kCellRk = 0x02, kCellError = 0x03, kCellBool = 0x04, kCellReal = 0x05,
  kCellSt = 0x06, kCellIsst = 0x07, kFmlaString = 0x08, kFmlaNum = 0x09, kFmlaBool = 0x0A, kFmlaError = 0x0B,
  // The short forms leave out the column: the cell follows the one before.
  kShortBlank = 0x0C, kShortRk = 0x0D, kShortError = 0x0E, kShortBool = 0x0F, kShortReal = 0x10, kShortSt = 0x11,
  kShortIsst = 0x12, kCellRString = 0x3E,
  kEndSheet = 0x82, kSstItem = 0x13, kFmt = 0x2C, kXf = 0x2F, kWbProp = 0x99, kBundleSh = 0x9C,
  kBeginCellXfs = 0x269, kEndCellXfs = 0x26A,
};

using RecordSink = std::function<Status(uint32_t type, ByteReader payload)>;

// Splits a part, as it inflates, into records.
class RecordSplitter {
 public:
  explicit RecordSplitter(RecordSink sink) : sink_(std::move(sink)) {}

  Status feed(std::string_view piece) {
    buf_.append(piece);
    // Bytes left over from the last piece sit at the front of buf_, so a record split between
    // pieces is read whole once the rest arrives.
    size_t pos = 0;
    for (;;) {
      uint32_t type = 0, size = 0;
      size_t p = pos;
      // The type: one or two bytes of seven bits; the size: up to four.
      if (!varint(p, 2, type) || !varint(p, 4, size)) break;
      // Checked before waiting for the payload, so an oversized length fails at once instead of
      // being buffered.
      if (size > kMaxRecord) return reader_error("a record is too large");
      // A payload not yet fully in buf_ waits for the next piece; only the bytes of records
      // already handed on are erased.
      if (buf_.size() - p < size) break;
      VELK_TRY(sink_(type, ByteReader(std::string_view(buf_).substr(p, size))));
      pos = p + size;
    }
    buf_.erase(0, pos);
    return {};
  }
  Status finish() const {
    // Bytes left after the last piece are a record the part cut short.
    if (!buf_.empty()) return reader_error("the part ends inside a record");
    return {};
  }

 private:
  // Base 128, low bits first, with each byte's high bit meaning another byte follows: 0x81 0x01
  // give 1 + 1×128 = 129. Returns false only when buf_ runs out; at max_bytes it stops whatever
  // the high bit says.
  bool varint(size_t& p, int max_bytes, uint32_t& out) const {
    out = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (p >= buf_.size()) return false;
      const uint8_t b = uint8_t(buf_[p++]);
      out |= uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return true;
    }
    return true;
  }

  RecordSink sink_;
  std::string buf_;
};

Status read_records(const ZipReader& zip, const std::string& part, RecordSink sink) {
  RecordSplitter splitter(std::move(sink));
  VELK_TRY(zip.stream(part, [&](std::string_view piece) { return splitter.feed(piece); }));
  // finish runs only after every piece has been fed, so leftover bytes mean the part ended
  // mid-record.
  return splitter.finish();
}

AppError damaged(const char* what) { return reader_error(std::string("a record is damaged: ") + what); }

// XLWideString: a count of UTF-16 code units, then the units.
bool wide_string(ByteReader& r, std::string& out) {
  uint32_t count = 0;
  std::string_view units;
  // The count is checked against the bytes left before it is doubled, so a huge count fails
  // instead of overflowing.
  if (!r.read(count) || count > r.left() / 2 || !r.bytes(size_t(count) * 2, units)) return false;
  out.clear();
  append_utf16le(out, units);
  return true;
}

// Reads sheets, shared strings and styles from binary record parts, filling the zip_, parts_,
// strings_, dates_ and date1904_ it shares with OoxmlWorkbook.
class XlsbWorkbook final : public OoxmlWorkbook {
 public:
  using OoxmlWorkbook::OoxmlWorkbook;

  Status read_sheet(size_t index, SheetBuilder& out) override {
    // row is set by each ROW header; col is the last cell's column, and a short form adds one to
    // it.
    uint64_t row = 0, col = 0;
    bool ended = false;
    VELK_TRY(read_records(zip_, parts_.at(index), [&](uint32_t type, ByteReader r) -> Status {
      if (type == kEndSheet) ended = true;
      if (type == kRowHdr) {
        uint32_t rw = 0;
        if (!r.read(rw)) return damaged("row");
        // Only the ROW header's first 32 bits, the row number, are read.
        row = rw;
        return {};
      }
      const bool is_short = type >= kShortBlank && type <= kShortIsst;
      if (!is_short && !(type >= kCellBlank && type <= kFmlaError) && type != kCellRString) return {};
      if (is_short) {
        ++col;
        // Short forms map onto the full ones by offset: kShortRk, 0x0D, becomes 0x0D - 0x0C + 0x01
        // = 0x02, which is kCellRk.
        type = type - kShortBlank + kCellBlank;
      } else {
        uint32_t c = 0;
        if (!r.read(c)) return damaged("cell");
        col = c;
      }
      uint32_t style = 0;
      if (!r.read(style)) return damaged("cell");
      // Only the low 24 bits index the cell formats; the high byte is not used.
      style &= 0xFFFFFF;
      const DateStyle shown = date_style_at(dates_, style);
      if (type == kCellRString) {
        // A flags byte, then the text; anything after the text is not read.
        uint8_t flags = 0;
        std::string s;
        if (!r.read(flags) || !wide_string(r, s)) return damaged("cell");
        if (!out.put_text(row, col, std::move(s))) return reader_error(kSheetTooLarge);
        return {};
      }
      bool ok = true;
      switch (type) {
        case kCellRk: {
          uint32_t rk = 0;
          if (!r.read(rk)) return damaged("cell");
          ok = out.put_shown_number(row, col, decode_rk(rk), shown, date1904_);
          break;
        }
        case kCellReal:
        case kFmlaNum: {
          double v = 0;
          if (!r.read(v)) return damaged("cell");
          ok = out.put_shown_number(row, col, v, shown, date1904_);
          break;
        }
        case kCellBool:
        case kFmlaBool: {
          uint8_t b = 0;
          if (!r.read(b)) return damaged("cell");
          ok = out.put_bool(row, col, b != 0);
          break;
        }
        case kCellError:
        // The error code is not read; the cell is only marked as an error.
        case kFmlaError: ok = out.put_error(row, col); break;
        case kCellSt:
        case kFmlaString: {
          std::string s;
          if (!wide_string(r, s)) return damaged("cell");
          ok = out.put_text(row, col, std::move(s));
          break;
        }
        case kCellIsst: {
          uint32_t i = 0;
          if (!r.read(i) || i >= strings_.size()) return damaged("shared string index");
          ok = out.put_text(row, col, strings_[i]);
          break;
        }
      }
      if (!ok) return reader_error(kSheetTooLarge);
      return {};
    }));
    // A part cut at a record boundary still lacks its last record.
    if (!ended) return reader_error("the sheet part is incomplete");
    return {};
  }

 private:
  Status list_sheets(const std::string& workbook, const Relationships& rels) override {
    return read_records(zip_, workbook, [&](uint32_t type, ByteReader r) -> Status {
      if (type == kWbProp) {
        // Its first bit: the serial days count from 1904.
        uint32_t flags = 0;
        if (!r.read(flags)) return damaged("workbook properties");
        date1904_ = (flags & 1) != 0;
        return {};
      }
      if (type != kBundleSh) return {};
      // A sheet entry: state, tab id, the relationship id's length and units, then the name.
      uint32_t state = 0, tab = 0, id_len = 0;
      std::string id, name;
      if (!r.read(state) || !r.read(tab) || !r.read(id_len)) return damaged("sheet");
      // A null relationship id (all bits set) names no part.
      if (id_len != 0xFFFFFFFFu) {
        std::string_view units;
        if (id_len > r.left() / 2 || !r.bytes(size_t(id_len) * 2, units)) return damaged("sheet");
        append_utf16le(id, units);
      }
      if (!wide_string(r, name)) return damaged("sheet");
      add_sheet(std::move(name), id, rels);
      return {};
    });
  }

  Status load_shared_strings(const std::string& part) override {
    uint64_t bytes = 0;
    return read_records(zip_, part, [&](uint32_t type, ByteReader r) -> Status {
      // Each item is a flags byte, then the text; anything after the text is not read.
      if (type != kSstItem) return {};
      uint8_t flags = 0;
      std::string s;
      if (!r.read(flags) || !wide_string(r, s)) return damaged("shared string");
      // Both the count and the total bytes are checked against the workbook limits as the part
      // streams in, before each string is stored.
      if (strings_.size() >= kMaxWorkbookCells) return reader_error("the shared strings are too many");
      bytes += s.size();
      if (bytes > kMaxWorkbookText) return reader_error("the shared strings are too large");
      strings_.push_back(std::move(s));
      return {};
    });
  }

  Status load_styles(const std::string& part) override {
    std::map<unsigned, std::string> codes;
    std::vector<unsigned> formats;
    bool in_cell_xfs = false;
    VELK_TRY(read_records(zip_, part, [&](uint32_t type, ByteReader r) -> Status {
      // Only XFs between the begin and end of the cell-format list are counted, so a cell's style
      // number finds its format by position.
      if (type == kBeginCellXfs) in_cell_xfs = true;
      if (type == kEndCellXfs) in_cell_xfs = false;
      if (type == kFmt) {
        uint16_t id = 0;
        std::string code;
        if (!r.read(id) || !wide_string(r, code)) return damaged("number format");
        codes[id] = std::move(code);
      } else if (type == kXf && in_cell_xfs) {
        uint16_t parent = 0, format = 0;
        if (!r.read(parent) || !r.read(format)) return damaged("cell format");
        formats.push_back(format);
      }
      return {};
    }));
    dates_ = date_styles(formats, codes);
    return {};
  }

};

}  // namespace

Result<std::unique_ptr<Workbook>> open_xlsb_workbook(const std::filesystem::path& path) {
  return open_ooxml_workbook<XlsbWorkbook>(path, "xl/workbook.bin");
}

}  // namespace velk
