#pragma once
// PDFium access for the engines: the library loaded once per process, the
// process-wide lock, and RAII owners of an open document and its pages.
// Every PDFium task opens its document through PdfiumDoc::open, which takes
// the lock before loading the library and keeps it until the document closes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/pdf/helper/pdfium_api.h"
#include "engines/picture/picture.h"

namespace velk {

// The lock every PDFium call of the process passes.
std::mutex& pdfium_lock();

// Loads and binds the library at the first call (the caller holds
// pdfium_lock()); a failure is stored and repeated as the same Message.
Result<const pdfium::Api*> load_pdfium();

// UnsupportedFile "this PDF is password-protected; unlock it first" for
// PDFium's password error, else "could not open the PDF: {detail}".
AppError pdfium_error_message(unsigned long last_error, const std::string& detail = {});

// A short description of an FPDF_GetLastError code.
std::string pdfium_error_text(unsigned long code);

class PdfiumPage;

class PdfiumDoc {
 public:
  // Takes the lock, loads PDFium and opens the file with an empty password.
  static Result<PdfiumDoc> open(const std::filesystem::path& path);
  // Takes the lock, loads PDFium and makes a new document without pages.
  static Result<PdfiumDoc> create();

  PdfiumDoc(PdfiumDoc&&) noexcept;
  PdfiumDoc& operator=(PdfiumDoc&&) noexcept;
  ~PdfiumDoc();

  const pdfium::Api& api() const;
  pdfium::Document handle() const;
  // The form environment, or null when the document has no form.
  pdfium::FormHandle form() const;
  int page_count() const;

  // A page by 0-based index; Message when PDFium cannot load it.
  Result<PdfiumPage> page(int index) const;
  // A new blank page of width x height points inserted at `index`.
  Result<PdfiumPage> new_page(int index, double width, double height) const;

  // Fonts loaded into the document are closed with it.
  void adopt_font(pdfium::Font font);

  // Writes a full copy into a newly created file; the error text is a short
  // description (callers add their operation's prefix).
  Result<void> save_copy(const std::filesystem::path& out) const;
  // A full copy as bytes in memory.
  Result<std::string> save_bytes() const;

 private:
  struct State;
  explicit PdfiumDoc(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

class PdfiumPage {
 public:
  // With a form environment, the page is announced to it while open (its
  // widgets' states and export values are read through it).
  PdfiumPage(const pdfium::Api& api, pdfium::Page page, int index, pdfium::FormHandle form);
  PdfiumPage(PdfiumPage&& o) noexcept : api_(o.api_), page_(o.page_), form_(o.form_), index_(o.index_) {
    o.page_ = nullptr;
  }
  PdfiumPage& operator=(PdfiumPage&&) = delete;
  ~PdfiumPage();

  pdfium::Page handle() const { return page_; }
  int index() const { return index_; }
  float width() const;
  float height() const;
  // Writes the page's content stream from its objects. PDFium looks over
  // the whole document for shared resources each time: call it on pages of
  // small documents only (see page_overlay.h).
  bool generate_content();

 private:
  const pdfium::Api* api_;
  pdfium::Page page_;
  pdfium::FormHandle form_;
  int index_;
};

// Renders a page at `scale` pixels per point on opaque white with its
// annotations and form fields. The picture has 4 channels (R, G, B, A);
// a side that rounds to 0 gives an empty picture of that size.
Result<Picture> render_page(const PdfiumDoc& doc, const PdfiumPage& page, double scale);

// Text of PDFium's UTF-16LE buffers as UTF-8; nothing for invalid UTF-16.
bool utf16_to_utf8(const unsigned short* units, size_t count, std::string& out);
// The text of one of PDFium's UTF-16LE string getters, called as
// get(buffer, bytes) and answering the length in bytes with the terminator;
// empty when there is nothing or the text is not valid UTF-16.
template <class Getter>
std::string read_pdfium_string(Getter get) {
  const unsigned long bytes = get(nullptr, 0);
  if (bytes <= 2) return {};
  std::vector<unsigned short> buf(bytes / 2 + 1, 0);
  get(buf.data(), static_cast<unsigned long>(buf.size() * 2));
  size_t len = bytes / 2;
  while (len > 0 && buf[len - 1] == 0) --len;
  std::string out;
  if (!utf16_to_utf8(buf.data(), len, out)) return {};
  return out;
}

// UTF-8 text as the NUL-terminated UTF-16 that PDFium's setters take.
std::vector<unsigned short> utf16_for_pdfium(std::string_view utf8);

// Writes a full copy of `doc` into a newly created file; the error text is a
// short description (callers add their operation's prefix).
Result<void> save_document_copy(const pdfium::Api& api, pdfium::Document doc, const std::filesystem::path& out);

// Read access over bytes in memory for PDFium's loaders; the bytes must
// outlive it.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes);
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  pdfium::FileAccess* access() { return &access_; }

 private:
  std::string_view bytes_;
  pdfium::FileAccess access_{};
};

}  // namespace velk
