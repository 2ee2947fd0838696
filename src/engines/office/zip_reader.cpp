/*
 * Reads ZIP packages through libzip: State owns the open archive and discards it with the reader,
 * open and open_bytes build it from a file or from bytes the caller keeps, and read collects the
 * 64 KiB pieces of stream into one string under a size limit. resolve_part works on part names
 * alone and needs no archive.
 */
#include "engines/office/zip_reader.h"

#include <zip.h>

#include <vector>

#include "engines/office/workbook.h"

namespace velk {

struct ZipReader::State {
  zip_t* zip = nullptr;
  ~State() {
    // Discarding a read-only archive closes it without writing anything.
    if (zip) zip_discard(zip);
  }
};

namespace {

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

std::string zip_text(zip_error_t* e) { return zip_error_strerror(e); }

Result<ZipFile> open_entry(zip_t* zip, const std::string& name) {
  zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
  if (!f) {
    zip_error_t* e = zip_get_error(zip);
    // A missing entry gets its own message; any other failure carries libzip's text.
    std::string text = zip_error_code_zip(e) == ZIP_ER_NOENT ? "the part " + name + " is missing"
                                                            : name + ": " + zip_text(e);
    // Cleared so the archive's error does not stay set for the next call.
    zip_error_clear(zip);
    return reader_error(std::move(text));
  }
  return ZipFile(f);
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  int code = 0;
  auto s = std::make_unique<State>();
  s->zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!s->zip) {
    zip_error_t e;
    // zip_open gives only an error code, which is turned into a zip_error_t to get libzip's text.
    zip_error_init_with_code(&e, code);
    std::string text = zip_text(&e);
    zip_error_fini(&e);
    return reader_error(std::move(text));
  }
  return ZipReader(std::move(s));
}

Result<ZipReader> ZipReader::open_bytes(std::string_view bytes) {
  zip_error_t e;
  zip_error_init(&e);
  // Flag 0: libzip neither copies nor frees the bytes, so they must outlive the reader.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
  auto s = std::make_unique<State>();
  if (src) {
    s->zip = zip_open_from_source(src, ZIP_RDONLY, &e);
    if (!s->zip) zip_source_free(src);  // not taken on failure
  }
  if (!s->zip) {
    std::string text = zip_text(&e);
    zip_error_fini(&e);
    return reader_error(std::move(text));
  }
  zip_error_fini(&e);
  return ZipReader(std::move(s));
}

size_t ZipReader::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(s_->zip, 0);
  // A negative count, libzip's error value, is read as no entries.
  return n > 0 ? size_t(n) : 0;
}

std::vector<std::string> ZipReader::names() const {
  std::vector<std::string> out;
  const size_t n = entry_count();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(s_->zip, zip_uint64_t(i), 0)) out.emplace_back(name);
  return out;
}

bool ZipReader::has(const std::string& name) const { return zip_name_locate(s_->zip, name.c_str(), 0) >= 0; }

Result<std::string> ZipReader::read(const std::string& name, size_t limit) const {
  std::string out;
  VELK_TRY(stream(name, [&](std::string_view piece) -> Status {
    // Checked before appending: with limit 100 and 90 bytes held, a 20-byte piece fails and out
    // never passes the limit.
    if (out.size() + piece.size() > limit) return reader_error("the part " + name + " is too large");
    out.append(piece);
    return {};
  }));
  return out;
}

Status ZipReader::stream(const std::string& name, const std::function<Status(std::string_view)>& sink) const {
  VELK_TRY_ASSIGN(file, open_entry(s_->zip, name));
  // One buffer is reused for each piece, so a piece is valid only during its sink call.
  std::vector<char> buf(1 << 16);
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
    if (n < 0) return reader_error(name + ": " + zip_text(zip_file_get_error(file.get())));
    // zip_fread returns 0 at the entry's end.
    if (n == 0) return {};
    VELK_TRY(sink(std::string_view(buf.data(), size_t(n))));
  }
}

std::string resolve_part(const std::string& base_part, std::string_view target) {
  std::string joined;
  if (target.starts_with('/')) {
    joined = std::string(target.substr(1));
  } else {
    const size_t slash = base_part.rfind('/');
    joined = (slash == std::string::npos ? std::string() : base_part.substr(0, slash + 1)) + std::string(target);
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // <= so that the segment after the last slash is taken too.
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string seg = joined.substr(start, end - start);
    // ".." drops the previous segment, or nothing at the root: "../../a.xml" beside
    // "xl/workbook.xml" gives "a.xml".
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  // Segments rejoin with single slashes and no leading one: "/xl/a.xml" gives "xl/a.xml".
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

}  // namespace velk
