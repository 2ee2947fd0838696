// Legacy binary Excel workbooks (Excel 97 and later): the Workbook stream of
// the compound file, read as records. The globals give the sheets, shared
// strings and formats; each sheet's records start where its entry says.
#include <map>

#include "core/file_utils.h"
#include "engines/office/binary_reader.h"
#include "engines/office/compound_file.h"
#include "engines/office/ooxml_package.h"
#include "engines/office/workbook.h"
#include "engines/office/xls_encryption.h"

namespace velk {

namespace {

// BIFF8 record types this reader acts on; records of any other type are passed over.
enum : uint16_t {
  kFormula = 0x0006, kEof = 0x000A, kDateMode = 0x0022, kFilePass = 0x002F, kContinue = 0x003C, kBoundSheet = 0x0085,
  kMulRk = 0x00BD, kRString = 0x00D6, kXf = 0x00E0, kSst = 0x00FC, kLabelSst = 0x00FD, kNumber = 0x0203,
  kLabel = 0x0204, kBoolErr = 0x0205, kString = 0x0207, kRk = 0x027E, kFormat = 0x041E, kBof = 0x0809,
};

AppError damaged(const std::string& what) { return reader_error("a record is damaged: " + what); }

// A record as read: its type, a view of its data inside the stream, and the offset of its 4-byte
// header, which decrypt_workbook takes for FILEPASS.
struct Record {
  uint16_t type = 0;
  std::string_view data;
  size_t offset = 0;
};

// The records of the stream from `offset`, one at a time.
class Records {
 public:
  Records(std::string_view stream, size_t offset) : s_(stream), pos_(offset) {}
  // False at the end of the stream; an error when a record runs past it.
  Result<bool> next(Record& out) {
    if (pos_ >= s_.size()) return false;
    ByteReader r(s_.substr(pos_));
    uint16_t len = 0;
    if (!r.read(out.type) || !r.read(len) || !r.bytes(len, out.data)) return damaged("the stream ends inside a record");
    out.offset = pos_;
    // Each header is a 16-bit type and a 16-bit length, so a record of 10 data bytes at offset 100
    // puts the next one at 114.
    pos_ += 4 + len;
    return true;
  }
  // The record after the current one, without moving on.
  uint16_t peek_type() const {
    // At the end, or with one byte left, the type reads as 0, which no case here waits for.
    ByteReader r(s_.substr(std::min(pos_, s_.size())));
    uint16_t t = 0;
    return r.read(t) ? t : 0;
  }

 private:
  std::string_view s_;
  size_t pos_;
};

// Characters of an 8-bit or 16-bit string, whose pieces may go on in the
// next segment (a CONTINUE record), which then starts with its own flag.
class Segments {
 public:
  explicit Segments(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

  // Reads n bytes across segment boundaries, or skips them when out is null; false when the
  // segments run out first.
  bool bytes(size_t n, std::string* out) {
    while (n) {
      if (!ensure()) return false;
      const size_t take = std::min(n, parts_[i_].size() - pos_);
      if (out) out->append(parts_[i_].substr(pos_, take));
      pos_ += take;
      n -= take;
    }
    return true;
  }
  template <class T>
  bool read(T& v) {
    std::string b;
    if (!bytes(sizeof(T), &b)) return false;
    std::memcpy(&v, b.data(), sizeof(T));
    return true;
  }
  bool chars(size_t count, bool wide, std::string& out) {
    // Characters that start in the next segment also restate their width.
    started_ = count && i_ < parts_.size() && pos_ == parts_[i_].size();
    while (count) {
      if (!ensure()) return false;
      if (pos_ == 0 && started_) {
        // A string going on in a new segment restates its width.
        uint8_t flag = 0;
        if (!read(flag)) return false;
        wide = flag & 1;
        continue;
      }
      const size_t unit = wide ? 2 : 1;
      const size_t take = std::min(count, (parts_[i_].size() - pos_) / unit);
      // A wide character split across two segments leaves room for none and fails the string.
      if (take == 0) return false;
      const std::string_view piece = parts_[i_].substr(pos_, take * unit);
      if (wide) append_utf16le(out, piece);
      else append_latin1(out, piece);
      pos_ += take * unit;
      count -= take;
      // For example, 5 wide characters with 6 bytes left in a segment take 3 here; the next
      // segment's first byte is then read as a flag, and the last 2 characters are read at the
      // width it gives.
      if (count && pos_ == parts_[i_].size()) started_ = true;
    }
    started_ = false;
    return true;
  }
  // True once every segment is used up; empty segments are stepped over first.
  bool at_end() {
    return !ensure();
  }

 private:
  bool ensure() {
    while (i_ < parts_.size() && pos_ == parts_[i_].size()) {
      ++i_;
      pos_ = 0;
    }
    return i_ < parts_.size();
  }
  std::vector<std::string_view> parts_;
  size_t i_ = 0, pos_ = 0;
  bool started_ = false;
};

// XLUnicodeRichExtendedString, as the shared string table holds it.
bool rich_string(Segments& s, std::string& out) {
  uint16_t count = 0;
  uint8_t flags = 0;
  if (!s.read(count) || !s.read(flags)) return false;
  uint16_t runs = 0;
  uint32_t ext = 0;
  // Flag bit 3 adds a run count and bit 2 an extension size; after the characters, the runs (4
  // bytes each) and the extension bytes are skipped.
  if ((flags & 0x08) && !s.read(runs)) return false;
  if ((flags & 0x04) && !s.read(ext)) return false;
  if (!s.chars(count, flags & 1, out)) return false;
  return s.bytes(size_t(runs) * 4, nullptr) && s.bytes(ext, nullptr);
}

// XLUnicodeString (16-bit count) or ShortXLUnicodeString (8-bit count).
bool unicode_string(ByteReader& r, bool short_count, std::string& out) {
  uint16_t count = 0;
  if (short_count) {
    uint8_t c8 = 0;
    if (!r.read(c8)) return false;
    count = c8;
  } else if (!r.read(count)) {
    return false;
  }
  uint8_t flags = 0;
  std::string_view chars;
  if (!r.read(flags)) return false;
  const bool wide = flags & 1;
  if (!r.bytes(size_t(count) * (wide ? 2 : 1), chars)) {
    // A cell text cut by the record end keeps what is there.
    chars = {};
    // Takes whatever bytes remain instead, dropping an odd last byte of wide text so only whole
    // UTF-16 units decode.
    if (!r.bytes(r.left() - (wide ? r.left() % 2 : 0), chars)) return false;
  }
  if (wide) append_utf16le(out, chars);
  else append_latin1(out, chars);
  return true;
}

// Holds the whole Workbook stream, decrypted in place when it has a FILEPASS record. load() must
// run first to fill names_, offsets_, strings_, dates_ and date1904_. After that, read_sheet reads
// a sheet by index from its own BOF record onward.
class XlsWorkbook final : public Workbook {
 public:
  explicit XlsWorkbook(std::string stream) : stream_(std::move(stream)) {}

  Status load() {
    Records records(stream_, 0);
    Record rec;
    VELK_TRY_ASSIGN(first, records.next(rec));
    uint16_t version = 0;
    if (!first || rec.type != kBof || !ByteReader(rec.data).read(version))
      return reader_error("the workbook stream does not start with a beginning record");
    // The BOF's first 16 bits are the version; any value other than this one is refused.
    if (version != 0x0600) return reader_error("only Excel 97 and later workbooks can be read");
    std::map<unsigned, std::string> codes;
    std::vector<unsigned> formats;
    for (;;) {
      VELK_TRY_ASSIGN(more, records.next(rec));
      if (!more || rec.type == kEof) break;
      ByteReader r(rec.data);
      switch (rec.type) {
        case kFilePass: {
          // Encrypted under Excel's default password: read as if in clear.
          const auto key = xls_default_key(rec.data);
          if (!key) return reader_error("the workbook is password-protected");
          // records views stream_, which keeps its size while decrypted in place, so every record
          // after this one is read already decrypted.
          decrypt_workbook(stream_, rec.offset, *key);
          break;
        }
        case kDateMode: {
          uint16_t f1904 = 0;
          if (!r.read(f1904)) return damaged("date system");
          date1904_ = f1904 == 1;
          break;
        }
        case kBoundSheet: {
          uint32_t pos = 0;
          uint8_t state = 0, kind = 0;
          std::string name;
          // pos is the absolute stream offset of the sheet's BOF record; state is read but not
          // used.
          if (!r.read(pos) || !r.read(state) || !r.read(kind) || !unicode_string(r, true, name))
            return damaged("sheet");
          // Chart, macro and module sheets hold no cells: only worksheets are listed.
          if (kind != 0) break;
          names_.push_back(std::move(name));
          offsets_.push_back(pos);
          break;
        }
        case kFormat: {
          uint16_t id = 0;
          std::string code;
          if (!r.read(id) || !unicode_string(r, false, code)) return damaged("number format");
          codes[id] = std::move(code);
          break;
        }
        case kXf: {
          uint16_t font = 0, format = 0;
          if (!r.read(font) || !r.read(format)) return damaged("cell format");
          // XFs are indexed by their order in the stream, which is the number a cell's xf field
          // gives; only each XF's format id is kept.
          formats.push_back(format);
          break;
        }
        case kSst: {
          // CONTINUE records right after the SST carry the rest of a large table and join it as
          // further segments.
          std::vector<std::string_view> parts{rec.data};
          while (records.peek_type() == kContinue) {
            VELK_TRY(records.next(rec));
            parts.push_back(rec.data);
          }
          VELK_TRY(load_strings(std::move(parts)));
          break;
        }
      }
    }
    // Built after the loop, once every FORMAT code and XF has been seen.
    dates_ = date_styles(formats, codes);
    return {};
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Status read_sheet(size_t index, SheetBuilder& out) override {
    // offsets_ come straight from BOUNDSHEET data, so an offset past the stream's end is refused
    // before reading.
    if (offsets_[index] >= stream_.size()) return reader_error("the sheet's records are missing");
    Records records(stream_, offsets_[index]);
    Record rec;
    VELK_TRY_ASSIGN(first, records.next(rec));
    if (!first || rec.type != kBof) return reader_error("the sheet's records are missing");
    // Charts embedded in the sheet bring their own beginning and end.
    int depth = 1;
    // A formula whose text result follows in a STRING record.
    std::optional<std::pair<uint16_t, uint16_t>> pending;
    while (depth > 0) {
      VELK_TRY_ASSIGN(more, records.next(rec));
      if (!more) return reader_error("the sheet ends without its end record");
      if (rec.type == kBof) ++depth;
      if (rec.type == kEof) --depth;
      // Only records at the sheet's own level are read, not those inside an embedded chart.
      if (depth != 1) continue;
      ByteReader r(rec.data);
      uint16_t row = 0, col = 0, xf = 0;
      // Cell records start with row, column and XF index, 16 bits each.
      auto header = [&] { return r.read(row) && r.read(col) && r.read(xf); };
      auto number = [&](double v) { return out.put_shown_number(row, col, v, date_style_at(dates_, xf), date1904_); };
      bool ok = true;
      switch (rec.type) {
        case kNumber: {
          double v = 0;
          if (!header() || !r.read(v)) return damaged("number");
          ok = number(v);
          break;
        }
        case kRk: {
          uint32_t rk = 0;
          if (!header() || !r.read(rk)) return damaged("number");
          ok = number(decode_rk(rk));
          break;
        }
        case kMulRk: {
          if (!r.read(row) || !r.read(col)) return damaged("numbers");
          // (format, RK) pairs up to the last column's number.
          while (ok && r.left() >= 8) {
            // Each pair is 6 bytes and a 2-byte last column ends the record, so a 24-byte record
            // with three pairs reads them at 22, 16 and 10 bytes left, then stops at 4.
            uint32_t rk = 0;
            if (!r.read(xf) || !r.read(rk)) return damaged("numbers");
            ok = number(decode_rk(rk));
            ++col;
          }
          break;
        }
        case kLabelSst: {
          uint32_t i = 0;
          if (!header() || !r.read(i)) return damaged("text");
          if (i >= strings_.size()) return damaged("shared string index");
          ok = out.put_text(row, col, strings_[i]);
          break;
        }
        case kLabel:
        case kRString: {
          std::string s;
          if (!header() || !unicode_string(r, false, s)) return damaged("text");
          ok = out.put_text(row, col, std::move(s));
          break;
        }
        case kBoolErr: {
          uint8_t value = 0, is_error = 0;
          if (!header() || !r.read(value) || !r.read(is_error)) return damaged("value");
          ok = is_error ? out.put_error(row, col) : out.put_bool(row, col, value != 0);
          break;
        }
        case kFormula: {
          std::string_view result;
          if (!header() || !r.bytes(8, result)) return damaged("formula");
          ByteReader v(result);
          uint8_t kind = 0, b1 = 0, b2 = 0;
          v.read(kind);
          v.read(b1);
          v.read(b2);
          // The result is a double unless its last two bytes are both 0xFF. Otherwise byte 0 gives
          // the kind: 0 means text in the STRING record that follows, 1 a boolean in byte 2, 2 an
          // error, and 3 empty text. Other kinds put nothing.
          if (uint8_t(result[6]) != 0xFF || uint8_t(result[7]) != 0xFF) {
            double d = 0;
            ByteReader(result).read(d);
            ok = number(d);
          } else if (kind == 0) {
            // Only the cell is remembered here; the STRING record supplies its text.
            pending = {row, col};
          } else if (kind == 1) {
            ok = out.put_bool(row, col, b2 != 0);
          } else if (kind == 2) {
            ok = out.put_error(row, col);
          } else if (kind == 3) {
            ok = out.put_text(row, col, "");
          }
          break;
        }
        case kString: {
          std::string s;
          if (!unicode_string(r, false, s)) return damaged("formula text");
          // A STRING with no formula waiting is dropped, and after one STRING no formula is
          // waiting.
          if (pending) ok = out.put_text(pending->first, pending->second, std::move(s));
          pending.reset();
          break;
        }
      }
      // Any put that returns false ends the read with kSheetTooLarge.
      if (!ok) return reader_error(kSheetTooLarge);
    }
    return {};
  }

 private:
  Status load_strings(std::vector<std::string_view> parts) {
    Segments s(std::move(parts));
    uint32_t total = 0, unique = 0;
    // The table opens with the total count of uses and then the count of unique strings; only the
    // unique strings follow.
    if (!s.read(total) || !s.read(unique)) return damaged("shared strings");
    // The reserve is capped at 65536 so a large claimed count allocates nothing up front; the loop
    // also stops when the segments run out, keeping the strings read so far.
    strings_.reserve(std::min<uint32_t>(unique, 1u << 16));
    for (uint32_t i = 0; i < unique && !s.at_end(); ++i) {
      std::string str;
      if (!rich_string(s, str)) return damaged("shared strings");
      strings_.push_back(std::move(str));
    }
    return {};
  }

  std::string stream_;
  std::vector<std::string> names_, strings_;
  // Parallel to names_: the BOF offset of each listed worksheet.
  std::vector<uint32_t> offsets_;
  std::vector<DateStyle> dates_;
  bool date1904_ = false;  // serial days count from 1904
};

}  // namespace

Result<std::unique_ptr<Workbook>> open_xls_workbook(const std::filesystem::path& path) {
  auto file = read_whole_file(path);
  // A read failure becomes a reader error carrying the I/O error's text.
  if (!file.ok()) return reader_error(file.error().text());
  VELK_TRY_ASSIGN(stream, read_compound_stream(*file, {"Workbook", "Book"}));
  auto book = std::make_unique<XlsWorkbook>(std::move(stream));
  VELK_TRY(book->load());
  return std::unique_ptr<Workbook>(std::move(book));
}

}  // namespace velk
