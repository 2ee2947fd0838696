#include "engines/pdf/page_redact.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fmt/format.h>
#include <future>
#include <memory>
#include <optional>

#include <qpdf/QPDF.hh>

#include <stdexcept>

#include "core/executor.h"
#include "core/json.h"
#include "core/work_dir.h"
#include "core/text_rules.h"
#include "engines/pdf/pdfium_document.h"
#include "engines/pdf/pdf_page_map.h"
#include "engines/pdf/pdfium_helper_tasks.h"
#include "engines/pdf/pdfium_worker.h"
#include "engines/pdf/qpdf_library.h"
#include "engines/picture/image_encode.h"

namespace velk {

namespace {

constexpr double kRedactDpi = 200;
constexpr double kWiden = 1.5;  // points added on every side of a hit
// Redacted pages are stored as JPEG: a page picture at 200 dpi is 11 MB
// raw, which PDFium would keep in memory for every page until the save.
constexpr int kPageQuality = 85;

struct Box {
  double left, bottom, right, top;
};

AppError redaction_failed(const std::string& what) { return AppError::message("redaction failed: " + what); }

// Letter case is folded with the full Unicode tables of the C.UTF-8 locale,
// as PDFium's own search ignores case.
class CaseFolder {
 public:
  CaseFolder() : loc_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))) {}
  ~CaseFolder() {
    if (loc_) ::freelocale(loc_);
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;
  std::u32string fold(std::string_view utf8) const {
    std::u32string s = code_points(utf8);
    for (auto& c : s) c = loc_ ? char32_t(::towlower_l(wint_t(c), loc_)) : char32_t(c < 0x80 ? std::tolower(int(c)) : c);
    return s;
  }

 private:
  locale_t loc_;
};

struct TextPageCloser {
  const pdfium::Api* api;
  void operator()(pdfium::TextPageT* t) const { api->FPDFText_ClosePage(t); }
};
struct DocCloser {
  const pdfium::Api* api;
  void operator()(pdfium::DocumentT* d) const { api->FPDF_CloseDocument(d); }
};
struct AnnotCloser {
  const pdfium::Api* api;
  void operator()(pdfium::AnnotationT* a) const { api->FPDFPage_CloseAnnot(a); }
};

// Matches of every term in the page's own text.
uint64_t find_text_hits(const pdfium::Api& api, pdfium::TextPage text,
                        const std::vector<std::vector<unsigned short>>& terms, std::vector<Box>& boxes) {
  uint64_t hits = 0;
  for (const auto& term : terms) {
    pdfium::SearchHandle search = api.FPDFText_FindStart(text, term.data(), 0, 0);
    if (!search) continue;
    while (api.FPDFText_FindNext(search)) {
      const int first = api.FPDFText_GetSchResultIndex(search);
      const int count = api.FPDFText_GetSchCount(search);
      const int rects = api.FPDFText_CountRects(text, first, count);
      for (int r = 0; r < rects; ++r) {
        double l = 0, t = 0, rt = 0, b = 0;
        if (!api.FPDFText_GetRect(text, r, &l, &t, &rt, &b)) break;
        boxes.push_back({std::min(l, rt), std::min(b, t), std::max(l, rt), std::max(b, t)});
      }
      ++hits;
    }
    api.FPDFText_FindClose(search);
  }
  return hits;
}

// The texts of an annotation a reader shows or extracts: its form field's
// value, its contents, rich contents and title.
std::vector<std::string> annotation_texts(const pdfium::Api& api, pdfium::FormHandle form, pdfium::Annotation a) {
  std::vector<std::string> texts;
  if (form)
    texts.push_back(read_pdfium_string([&](pdfium::WChar* b, unsigned long n) { return api.FPDFAnnot_GetFormFieldValue(form, a, b, n); }));
  for (const char* key : {"Contents", "RC", "T"})
    texts.push_back(read_pdfium_string([&](pdfium::WChar* b, unsigned long n) { return api.FPDFAnnot_GetStringValue(a, key, b, n); }));
  return texts;
}

// Annotations holding a term: each adds its whole rectangle.
uint64_t find_annotation_hits(const pdfium::Api& api, pdfium::FormHandle form, pdfium::Page page,
                              const std::vector<std::u32string>& folded_terms, const CaseFolder& folder,
                              std::vector<Box>& boxes) {
  uint64_t hits = 0;
  const int count = api.FPDFPage_GetAnnotCount(page);
  for (int k = 0; k < count; ++k) {
    std::unique_ptr<pdfium::AnnotationT, AnnotCloser> a(api.FPDFPage_GetAnnot(page, k), AnnotCloser{&api});
    if (!a) continue;
    uint64_t found = 0;
    for (const auto& text : annotation_texts(api, form, a.get())) {
      if (text.empty()) continue;
      const std::u32string folded = folder.fold(text);
      for (const auto& term : folded_terms)
        for (size_t at = folded.find(term); at != std::u32string::npos; at = folded.find(term, at + 1)) ++found;
    }
    if (found == 0) continue;
    hits += found;
    pdfium::RectF r{};
    if (api.FPDFAnnot_GetRect(a.get(), &r))
      boxes.push_back({std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
                       std::max(r.bottom, r.top)});
  }
  return hits;
}

// Paints every box black in the page's picture: the widened box's corners go
// through the render's own transform, which knows the page's turn and box.
void paint_boxes(const pdfium::Api& api, pdfium::Page page, Picture& pic, const std::vector<Box>& boxes) {
  const int pw = int(pic.width), ph = int(pic.height);
  for (const auto& b : boxes) {
    int x0 = pw, y0 = ph, x1 = 0, y1 = 0;
    const double xs[2] = {b.left - kWiden, b.right + kWiden}, ys[2] = {b.bottom - kWiden, b.top + kWiden};
    for (double x : xs)
      for (double y : ys) {
        int dx = 0, dy = 0;
        if (!api.FPDF_PageToDevice(page, 0, 0, pw, ph, 0, x, y, &dx, &dy)) continue;
        x0 = std::min(x0, dx), y0 = std::min(y0, dy), x1 = std::max(x1, dx + 1), y1 = std::max(y1, dy + 1);
      }
    x0 = std::clamp(x0, 0, pw), x1 = std::clamp(x1, 0, pw), y0 = std::clamp(y0, 0, ph), y1 = std::clamp(y1, 0, ph);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = pic.pixels.data() + (size_t(y) * pw + x0) * pic.channels;
      for (int x = x0; x < x1; ++x, row += pic.channels) {
        row[0] = row[1] = row[2] = 0;
      }
    }
  }
}

// A new page at `index` of `doc` showing the JPEG over its whole area. The
// page is made in a document of its own and copied in: PDFium's content
// generation looks over the whole document it edits, which on the growing
// output would cost pages x document.
Status append_picture_page(const pdfium::Api& api, pdfium::Document doc, int index, double w, double h,
                           const std::string& jpeg) {
  std::unique_ptr<pdfium::DocumentT, DocCloser> one(api.FPDF_CreateNewDocument(), DocCloser{&api});
  if (!one) return redaction_failed(fmt::format("page {} could not be made", index + 1));
  {
    pdfium::Page page = api.FPDFPage_New(one.get(), 0, w, h);
    if (!page) return redaction_failed(fmt::format("page {} could not be made", index + 1));
    struct PageCloser {
      const pdfium::Api* api;
      void operator()(pdfium::PageT* p) const { api->FPDF_ClosePage(p); }
    };
    std::unique_ptr<pdfium::PageT, PageCloser> owned(page, PageCloser{&api});
    pdfium::PageObject image = api.FPDFPageObj_NewImageObj(one.get());
    if (!image) return redaction_failed(fmt::format("the picture of page {} could not be made", index + 1));
    MemoryFile file(jpeg);
    if (!api.FPDFImageObj_LoadJpegFileInline(&page, 1, image, file.access())) {
      api.FPDFPageObj_Destroy(image);
      return redaction_failed(fmt::format("the picture of page {} could not be stored", index + 1));
    }
    api.FPDFPageObj_Transform(image, w, 0, 0, h, 0, 0);
    api.FPDFPage_InsertObject(page, image);
    if (!api.FPDFPage_GenerateContent(page))
      return redaction_failed(fmt::format("the content of page {} could not be written", index + 1));
  }
  const int first = 0;
  if (!api.FPDF_ImportPagesByIndex(doc, one.get(), &first, 1, index))
    return redaction_failed(fmt::format("page {} could not be copied", index + 1));
  return {};
}

// Bookmarks whose title holds a term are left out: a redacted word must not
// come back through the outline. Their own bookmarks take their place.
void drop_titles_holding(std::vector<OutlineItem>& items, const std::vector<std::u32string>& folded,
                         const CaseFolder& folder) {
  for (auto& item : items) {
    drop_titles_holding(item.kids, folded, folder);
    const std::u32string title = folder.fold(QPDFObjectHandle::newString(item.title).getUTF8Value());
    for (const auto& term : folded) {
      if (title.find(term) == std::u32string::npos) continue;
      item.page.reset();
      item.leaves = true;
      break;
    }
  }
}

// The redacted document: the input's pages in order, those with a hit
// replaced by their pictures (page k of `pictures` for the k-th of
// `redacted`). Untouched pages keep their links and form fields; bookmarks
// and links lead to the same pages as in the input.
Status assemble_redacted(const std::filesystem::path& input, const std::filesystem::path& pictures,
                         const std::vector<size_t>& redacted, const std::vector<std::u32string>& folded,
                         const CaseFolder& folder, const std::filesystem::path& output) {
  auto done = qpdf_guarded([&] {
    QPDF pdf, drawn;
    qpdf_open_quietly(pdf, input);
    qpdf_open_quietly(drawn, pictures);
    PageSource source(pdf, false);
    drop_titles_holding(source.outline, folded, folder);
    const std::vector<QPDFObjectHandle>& picture_pages = drawn.getAllPages();
    if (picture_pages.size() != redacted.size()) throw std::runtime_error("the page pictures do not match");
    std::vector<PageCopy> copies;
    size_t next = 0;
    for (size_t i = 0; i < source.pages().size(); ++i) {
      PageCopy c(0, i);
      if (next < redacted.size() && redacted[next] == i) c.replacement = picture_pages[next++];
      copies.push_back(c);
    }
    write_pages({&source}, copies, output);
  });
  if (!done) return redaction_failed(done.error().text());
  return {};
}

Result<uint64_t> redact_in_process(const std::filesystem::path& input, const std::filesystem::path& output,
                                   const std::filesystem::path& work, const std::vector<std::string>& terms,
                                   FrameWriter& frames) {
  const std::vector<std::string> search = redaction_search_terms(terms);
  std::vector<std::vector<unsigned short>> wide;
  std::vector<std::u32string> folded;
  const CaseFolder folder;
  for (const auto& t : search) {
    wide.push_back(utf16_for_pdfium(t));
    folded.push_back(folder.fold(t));
  }
  uint64_t hits = 0;
  std::vector<size_t> redacted;  // input pages replaced by their pictures, in order
  const std::filesystem::path pictures = work / "pictures.pdf";
  {
    VELK_TRY_ASSIGN(doc, PdfiumDoc::open(input));
    const auto& api = doc.api();
    // The page count sets the helper's time limit.
    frames.page_count(doc.page_count());
    // Only the pictures of redacted pages are made with PDFium; libqpdf
    // writes the document, carrying what points into its pages.
    std::unique_ptr<pdfium::DocumentT, DocCloser> drawn(api.FPDF_CreateNewDocument(), DocCloser{&api});
    if (!drawn) return AppError::message("PDFium could not create a new document");
    // The last painted page is encoded while the next one renders; its
    // picture page is made once it is encoded.
    struct Encoding {
      size_t page;
      double w, h;
      std::future<Result<std::string>> jpeg;
    };
    std::optional<Encoding> pending;
    auto add_pending = [&]() -> Status {
      if (!pending) return {};
      auto jpeg = pending->jpeg.get();
      const Encoding done = std::move(*pending);
      pending.reset();
      if (!jpeg) return redaction_failed(jpeg.error().text());
      VELK_TRY(append_picture_page(api, drawn.get(), int(redacted.size()), done.w, done.h, *jpeg));
      redacted.push_back(done.page);
      return {};
    };
    // Nothing may still run once the page loop ends, whatever ends it.
    struct Drain {
      std::optional<Encoding>& pending;
      ~Drain() {
        if (pending) pending->jpeg.wait();
      }
    } drain{pending};
    const int n = doc.page_count();
    for (int i = 0; i < n; ++i) {
      auto page = doc.page(i);
      if (!page) return redaction_failed(page.error().text());
      std::vector<Box> boxes;
      {
        std::unique_ptr<pdfium::TextPageT, TextPageCloser> text(api.FPDFText_LoadPage(page->handle()),
                                                                TextPageCloser{&api});
        // Copying a page whose text cannot be searched could leave a term in it.
        if (!text) return redaction_failed(fmt::format("the text of page {} cannot be read", i + 1));
        hits += find_text_hits(api, text.get(), wide, boxes);
      }
      hits += find_annotation_hits(api, doc.form(), page->handle(), folded, folder, boxes);
      if (boxes.empty()) continue;
      const double w = page->width(), h = page->height();
      auto pic = render_page(doc, *page, kRedactDpi / 72.0);
      if (!pic) return redaction_failed(pic.error().text());
      if (pic->width == 0 || pic->height == 0) return redaction_failed(fmt::format("page {} is empty", i + 1));
      paint_boxes(api, page->handle(), *pic, boxes);
      VELK_TRY(add_pending());
      pending.emplace(Encoding{size_t(i), w, h,
                               Executor::instance().run_blocking([pic = std::move(*pic)]() {
                                 return encode_jpeg(pic, kPageQuality);
                               })});
    }
    VELK_TRY(add_pending());
    if (hits == 0)
      return AppError::unsupported_file(
          "none of those words were found in this PDF (a scanned PDF has no text: make it searchable first)");
    auto saved = save_document_copy(api, drawn.get(), pictures);
    if (!saved) return redaction_failed(saved.error().text());
  }
  VELK_TRY(assemble_redacted(input, pictures, redacted, folded, folder, output));
  return hits;
}

}  // namespace

std::vector<std::string> redaction_search_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  for (const auto& t : terms) {
    const std::string_view trimmed = trim_white(t);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

Status redact_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  VELK_TRY_ASSIGN(work, args.path("work"));
  VELK_TRY_ASSIGN(terms_text, args.text("terms"));
  auto terms = velk::Json::parse(terms_text, nullptr, false);
  if (!terms.is_array()) return damaged_answer_error();
  std::vector<std::string> list;
  for (const auto& t : terms) {
    if (!t.is_string()) return damaged_answer_error();
    list.push_back(t.get<std::string>());
  }
  VELK_TRY_ASSIGN(hits, redact_in_process(input, output, work, list, out));
  out.answer(std::to_string(hits));
  return {};
}

Result<uint64_t> redact_pages_task(const std::filesystem::path& input, const std::filesystem::path& output,
                                   const std::vector<std::string>& terms, const std::function<bool()>& cancelled) {
  // The pictures of the redacted pages; removed however the task ends.
  VELK_TRY_ASSIGN(work, make_work_dir());
  WorkerTask task{"redact",
                  {{"input", input.string()}, {"output", output.string()}, {"work", work.path().string()}, {"terms", velk::Json(terms).dump(-1, ' ', false, velk::Json::error_handler_t::replace)}}};
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  VELK_TRY_ASSIGN(answers, run_pdfium_worker(task, cb));
  if (answers.empty() || !answers[0].is_number_unsigned()) return damaged_answer_error();
  return answers[0].get<uint64_t>();
}

}  // namespace velk
