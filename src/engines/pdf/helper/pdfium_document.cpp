/*
 * Loads PDFium once per process, binds its exports and wraps its documents and pages in owning
 * types. PdfiumDoc::open and create take the process-wide pdfium_lock, get the Api from
 * load_pdfium and build a heap State that holds the lock, the descriptor, the read callbacks, the
 * document, its form handle and adopted fonts. Destroying that State closes all of them and
 * releases the lock last. PdfiumPage ties a page to the form handle, and render_page, the save
 * functions and the UTF-16 converters work on these handles through the same Api.
 */
#include "engines/pdf/helper/pdfium_document.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <variant>

#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/pdf/helper/password_errors.h"
#include "engines/pdf/helper/pdfium_frames.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;

// Every PdfiumDoc keeps this mutex locked in its State until it is destroyed, so only one document
// at a time uses PDFium across threads; a thread must let go of one PdfiumDoc before it opens or
// creates another.
std::mutex& pdfium_lock() {
  static std::mutex m;
  return m;
}

namespace {

// The outcome of the one load attempt: the bound functions or the failure text.
std::variant<pdfium::Api, std::string> load_once() {
  auto found = find_sidecar_data("pdfium", "libpdfium.so");
  if (!found) return found.error().text();
  // RTLD_LOCAL keeps PDFium's bundled libraries away from the program's own.
  void* lib = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* err = ::dlerror();
    return fmt::format("could not load PDFium: {}", err ? err : "unknown error");
  }
  pdfium::Api api;
  std::string missing;
// For each X entry, looks up the export by its stringified name and remembers only the first one
// missing, which then names it in the error.
#define VELK_PDFIUM_BIND(name, ret, params)                                  \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(lib, #name));     \
  if (!api.name && missing.empty()) missing = #name;
  VELK_PDFIUM_FUNCTIONS(VELK_PDFIUM_BIND)
#undef VELK_PDFIUM_BIND
  if (!missing.empty()) {
    ::dlclose(lib);
    return fmt::format("could not load PDFium: {}: undefined symbol", missing);
  }
  // The library stays loaded for the life of the process.
  api.FPDF_InitLibrary();
  return api;
}

// PDFium's block reader for files. pread takes an explicit offset, so no shared file position is
// touched, and the loop reads until all size bytes arrive; an error or end of file before that
// answers 0.
int read_block(void* param, unsigned long position, unsigned char* buf, unsigned long size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(param));
  unsigned long done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buf + done, size - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<unsigned long>(n);
  }
  return 1;
}

// Extends FileWrite so write_block can static_cast back the pointer PDFium passes in; error keeps
// the errno of the failed write for save_document_copy to report.
struct FileSink : pdfium::FileWrite {
  int fd = -1;
  int error = 0;
};

int write_block(pdfium::FileWrite* self, const void* data, unsigned long size) {
  auto* sink = static_cast<FileSink*>(self);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(sink->fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is recorded as EIO.
      sink->error = n < 0 ? errno : EIO;
      return 0;
    }
    p += n;
    size -= static_cast<unsigned long>(n);
  }
  return 1;
}

}  // namespace

// The static is initialised once and thread-safely, so load_once runs at most once per process; a
// failure is kept too, and every later call returns the same text without trying again.
Result<const pdfium::Api*> load_pdfium() {
  static const std::variant<pdfium::Api, std::string> outcome = load_once();
  if (const auto* err = std::get_if<std::string>(&outcome)) return AppError::message(*err);
  return &std::get<pdfium::Api>(outcome);
}

std::string pdfium_error_text(unsigned long code) {
  switch (code) {
    case pdfium::kErrSuccess: return "no error reported";
    case pdfium::kErrFile: return "the file could not be found or read";
    case pdfium::kErrFormat: return "the file is not a PDF or is damaged";
    case pdfium::kErrPassword: return "a password is required";
    case pdfium::kErrSecurity: return "unsupported security scheme";
    case pdfium::kErrPage: return "a page was not found or its content is damaged";
    default: return "unknown error";
  }
}

// Example: open on a missing file passes kErrFile with the system's text, giving could not open
// the PDF followed by that text; a failed load with no detail falls back to pdfium_error_text.
AppError pdfium_error_message(unsigned long last_error, const std::string& detail) {
  if (last_error == pdfium::kErrPassword)
    return password_protected_error();
  return AppError::unsupported_file(
      fmt::format("could not open the PDF: {}", detail.empty() ? pdfium_error_text(last_error) : detail));
}

// Lives on the heap behind a unique_ptr, so the addresses of access and form_info, which are
// handed to PDFium, stay put when a PdfiumDoc is moved.
struct PdfiumDoc::State {
  std::unique_lock<std::mutex> lock;
  const pdfium::Api* api = nullptr;
  int fd = -1;
  pdfium::FileAccess access{};
  pdfium::FormFillInfo form_info{};
  pdfium::Document doc = nullptr;
  pdfium::FormHandle form = nullptr;
  std::vector<pdfium::Font> fonts;

  // Exits the form environment and closes the fonts before the document they belong to, then the
  // descriptor it reads through; with api null, as after a failed load, nothing is passed to
  // PDFium.
  ~State() {
    if (api) {
      if (form) api->FPDFDOC_ExitFormFillEnvironment(form);
      for (auto f : fonts) api->FPDFFont_Close(f);
      if (doc) api->FPDF_CloseDocument(doc);
    }
    if (fd >= 0) ::close(fd);
    // `lock` is released last, after the document is closed.
  }
};

PdfiumDoc::PdfiumDoc(std::unique_ptr<State> s) : s_(std::move(s)) {}
PdfiumDoc::PdfiumDoc(PdfiumDoc&&) noexcept = default;
PdfiumDoc& PdfiumDoc::operator=(PdfiumDoc&&) noexcept = default;
// Defaulted here, where State is complete, as unique_ptr's deleter needs.
PdfiumDoc::~PdfiumDoc() = default;

// Each early return destroys the partly built State, which closes the descriptor and releases the
// lock.
Result<PdfiumDoc> PdfiumDoc::open(const fs::path& path) {
  auto s = std::make_unique<State>();
  s->lock = std::unique_lock(pdfium_lock());
  VELK_TRY_ASSIGN(api, load_pdfium());
  s->api = api;
  s->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s->fd < 0) return pdfium_error_message(pdfium::kErrFile, AppError::io(errno).text());
  struct stat st{};
  if (::fstat(s->fd, &st) != 0) return pdfium_error_message(pdfium::kErrFile, AppError::io(errno).text());
  // file_len needs a fixed size, which only a regular file's st_size gives.
  if (!S_ISREG(st.st_mode)) return pdfium_error_message(pdfium::kErrFile, "not a regular file");
  s->access.file_len = static_cast<unsigned long>(st.st_size);
  s->access.get_block = read_block;
  s->access.param = reinterpret_cast<void*>(static_cast<intptr_t>(s->fd));
  s->doc = api->FPDF_LoadCustomDocument(&s->access, "");
  if (!s->doc) return pdfium_error_message(api->FPDF_GetLastError());
  // Documents without forms get no form handle, and their pages then skip the form notifications
  // and FPDF_FFLDraw.
  if (api->FPDF_GetFormType(s->doc) != pdfium::kFormNone) {
    s->form = api->FPDFDOC_InitFormFillEnvironment(s->doc, &s->form_info);
  }
  return PdfiumDoc(std::move(s));
}

Result<PdfiumDoc> PdfiumDoc::create() {
  auto s = std::make_unique<State>();
  s->lock = std::unique_lock(pdfium_lock());
  VELK_TRY_ASSIGN(api, load_pdfium());
  s->api = api;
  s->doc = api->FPDF_CreateNewDocument();
  if (!s->doc) return AppError::message("PDFium could not create a new document");
  return PdfiumDoc(std::move(s));
}

const pdfium::Api& PdfiumDoc::api() const { return *s_->api; }
pdfium::Document PdfiumDoc::handle() const { return s_->doc; }
pdfium::FormHandle PdfiumDoc::form() const { return s_->form; }
int PdfiumDoc::page_count() const { return std::max(0, s_->api->FPDF_GetPageCount(s_->doc)); }
// Takes ownership: the font is closed along with the document state, before the document; null is
// ignored.
void PdfiumDoc::adopt_font(pdfium::Font font) {
  if (font) s_->fonts.push_back(font);
}

// index is zero-based while the message counts from 1, so index 0 reads as page 1.
Result<PdfiumPage> PdfiumDoc::page(int index) const {
  pdfium::Page p = s_->api->FPDF_LoadPage(s_->doc, index);
  if (!p) return AppError::message(fmt::format("PDFium could not load page {}", index + 1));
  return PdfiumPage(*s_->api, p, index, s_->form);
}

Result<PdfiumPage> PdfiumDoc::new_page(int index, double width, double height) const {
  pdfium::Page p = s_->api->FPDFPage_New(s_->doc, index, width, height);
  if (!p) return AppError::message(fmt::format("PDFium could not make page {}", index + 1));
  return PdfiumPage(*s_->api, p, index, nullptr);
}

Result<void> PdfiumDoc::save_copy(const fs::path& out) const { return save_document_copy(*s_->api, s_->doc, out); }

Result<std::string> PdfiumDoc::save_bytes() const {
  struct Sink : pdfium::FileWrite {
    std::string bytes;
  } sink;
  // The lambda captures nothing, so it converts to the plain function pointer write_block needs
  // and reaches bytes by casting self back to Sink.
  sink.version = 1;
  // No exception may cross PDFium's frames: a failed append fails the save.
  sink.write_block = [](pdfium::FileWrite* self, const void* data, unsigned long size) noexcept {
    try {
      static_cast<Sink*>(self)->bytes.append(static_cast<const char*>(data), size);
      return 1;
    } catch (...) {
      return 0;
    }
  };
  if (!s_->api->FPDF_SaveAsCopy(s_->doc, &sink, 0)) return AppError::message("PDFium could not write the document");
  return std::move(sink.bytes);
}

// Errors are reported in order: a failed write with its errno, then PDFium's own failure, then a
// failed close. The descriptor is closed in every case once open succeeds, and an existing file at
// out is truncated.
Result<void> save_document_copy(const pdfium::Api& api, pdfium::Document doc, const fs::path& out) {
  FileSink sink;
  sink.version = 1;
  sink.write_block = write_block;
  sink.fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (sink.fd < 0) return write_error(errno, out);
  const bool ok = api.FPDF_SaveAsCopy(doc, &sink, 0) != 0;
  int close_err = ::close(sink.fd) == 0 ? 0 : errno;
  if (sink.error) return write_error(sink.error, out);
  if (!ok) return AppError::message("PDFium could not write the document");
  if (close_err) return write_error(close_err, out);
  return {};
}

namespace {
// The check never computes position + size, which could wrap: with 100 bytes, position 90 and size
// 20, size exceeds the 10 left and the read answers 0.
int read_memory_block(void* param, unsigned long position, unsigned char* buf, unsigned long size) {
  const auto* bytes = static_cast<const std::string_view*>(param);
  if (position > bytes->size() || size > bytes->size() - position) return 0;
  std::memcpy(buf, bytes->data() + position, size);
  return 1;
}
}  // namespace

// param holds the address of this object's bytes_, so access_ stays valid only while this
// MemoryFile keeps its address and the viewed bytes live.
MemoryFile::MemoryFile(std::string_view bytes) : bytes_(bytes) {
  access_.file_len = static_cast<unsigned long>(bytes_.size());
  access_.get_block = read_memory_block;
  access_.param = &bytes_;
}

// Pairs with FORM_OnBeforeClosePage in the destructor; both are sent only when a form handle is
// given.
PdfiumPage::PdfiumPage(const pdfium::Api& api, pdfium::Page page, int index, pdfium::FormHandle form)
    : api_(&api), page_(page), form_(form), index_(index) {
  if (form_) api_->FORM_OnAfterLoadPage(page_, form_);
}

PdfiumPage::~PdfiumPage() {
  if (!page_) return;
  if (form_) api_->FORM_OnBeforeClosePage(page_, form_);
  api_->FPDF_ClosePage(page_);
}

float PdfiumPage::width() const { return api_->FPDF_GetPageWidthF(page_); }
float PdfiumPage::height() const { return api_->FPDF_GetPageHeightF(page_); }

bool PdfiumPage::generate_content() {
  return api_->FPDFPage_GenerateContent(page_) != 0;
}

Result<Picture> render_page(const PdfiumDoc& doc, const PdfiumPage& page, double scale) {
  const auto& api = doc.api();
  // Example: a 612 x 792 point page at scale 2 becomes 1224 x 1584 pixels. The negated test below
  // also rejects NaN, and the 1e6 cap keeps each side within int for the casts and PDFium's calls.
  const double wf = std::round(static_cast<double>(page.width()) * scale);
  const double hf = std::round(static_cast<double>(page.height()) * scale);
  // A bound far above any use (1 GiB of RGBA) so a huge page fails plainly
  // instead of exhausting memory.
  if (!(wf >= 0 && hf >= 0) || wf * hf > double(kMostRenderedPixels) || wf > 1e6 || hf > 1e6)
    return AppError::message(fmt::format("page {} is too large to render at this resolution ({:.0f} x {:.0f} pixels)",
                                         page.index() + 1, wf, hf));
  Picture pic;
  pic.width = static_cast<uint32_t>(wf);
  pic.height = static_cast<uint32_t>(hf);
  pic.channels = 4;
  // A zero side yields an empty picture without calling PDFium.
  if (pic.width == 0 || pic.height == 0) return pic;
  const int w = static_cast<int>(pic.width), h = static_cast<int>(pic.height);
  pic.pixels.resize(size_t(w) * size_t(h) * 4);
  // PDFium draws straight into our buffer: no copy of the pixels afterwards.
  pdfium::Bitmap bmp = api.FPDFBitmap_CreateEx(w, h, pdfium::kBitmapBgra, pic.pixels.data(), w * 4);
  if (!bmp) return AppError::message(fmt::format("PDFium could not create a bitmap for page {}", page.index() + 1));
  // Opaque white first, so areas the page leaves transparent come out white.
  api.FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFFul);
  const int flags = pdfium::kRenderAnnotations | pdfium::kRenderReverseByteOrder;
  api.FPDF_RenderPageBitmap(bmp, page.handle(), 0, 0, w, h, 0, flags);
  // Form fields are drawn over the rendered page, and only when the document has a form handle.
  if (doc.form()) api.FPDF_FFLDraw(doc.form(), bmp, page.handle(), 0, 0, w, h, 0, flags);
  // Confirms PDFium drew into pic.pixels with the layout asked for; the bitmap is destroyed before
  // either return.
  const bool layout_ok = api.FPDFBitmap_GetWidth(bmp) == w && api.FPDFBitmap_GetHeight(bmp) == h &&
                         api.FPDFBitmap_GetStride(bmp) == w * 4 && api.FPDFBitmap_GetFormat(bmp) == pdfium::kBitmapBgra &&
                         api.FPDFBitmap_GetBuffer(bmp) == pic.pixels.data();
  api.FPDFBitmap_Destroy(bmp);
  if (!layout_ok) return AppError::message(fmt::format("PDFium gave unreadable pixels for page {}", page.index() + 1));
  return pic;
}

// Surrogate values and anything past U+10FFFF become U+FFFD, and values above U+FFFF become a
// pair: U+1F600 gives D83D DE00. The trailing 0 ends the string for calls such as FPDFText_SetText
// that take no length.
std::vector<unsigned short> utf16_for_pdfium(std::string_view utf8) {
  std::vector<unsigned short> out;
  out.reserve(utf8.size() + 1);
  for (char32_t c : code_points(utf8)) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<unsigned short>(0xD800 + (c >> 10)));
      out.push_back(static_cast<unsigned short>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<unsigned short>(c));
    }
  }
  out.push_back(0);
  return out;
}

// Reverses that pairing, turning D83D DE00 back into U+1F600, and answers false on a lone or
// out-of-order surrogate, leaving out partly filled.
bool utf16_to_utf8(const unsigned short* units, size_t count, std::string& out) {
  out.clear();
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    append_utf8(out, char32_t(c));
  }
  return true;
}

}  // namespace velk
