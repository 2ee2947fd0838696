#include "engines/pdf/edit/page_redact.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fmt/format.h>
#include <future>
#include <memory>
#include <optional>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>

#include <stdexcept>

#include "core/executor.h"
#include "core/json.h"
#include "core/work_dir.h"
#include "core/spoken_list.h"
#include "core/text_rules.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/qpdf/pdf_page_map.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/qpdf/qpdf_library.h"
#include "engines/pdf/edit/redaction_check.h"
#include "engines/pdf/edit/redaction_scrub.h"
#include "engines/pdf/edit/redaction_terms.h"
#include "engines/picture/image_encode.h"

namespace velk {

namespace {

constexpr double kRedactDpi = 200;
constexpr double kWiden = 1.5;  // points added on every side of a hit
// Redacted pages are stored as JPEG: a page picture at 200 dpi is 11 MB
// raw, which PDFium would keep in memory for every page until the save.
constexpr int kPageQuality = 85;

AppError redaction_failed(const std::string& what) { return AppError::message("redaction failed: " + what); }

AppError unreadable_pages_error(const std::vector<size_t>& pages) {
  return AppError::message(fmt::format(
      "{} {} text in a font whose letters cannot be read: redact it as a picture or check it by eye; nothing was saved",
      page_list(pages), pages.size() == 1 ? "has" : "have"));
}

AppError unpainted_pages_error(const std::vector<size_t>& pages) {
  return AppError::message(fmt::format(
      "redaction failed: a word in the hidden text of {} could not be found where the page shows it, so it would "
      "stay visible; nothing was saved",
      page_list(pages)));
}

// The notes of a redaction that found something: the terms it found
// nowhere, then the attached files the output does not carry.
std::vector<std::string> redaction_notes(const std::vector<std::string>& not_found, size_t files_left_out) {
  std::vector<std::string> notes;
  if (!not_found.empty()) {
    std::vector<std::string> quoted;
    for (const auto& term : not_found) quoted.push_back("\"" + term + "\"");
    notes.push_back(
        fmt::format("{} {} not found in this PDF", spoken_list(quoted), not_found.size() == 1 ? "was" : "were"));
  }
  if (files_left_out == 1) notes.push_back("1 attached file was left out");
  else if (files_left_out > 1) notes.push_back(fmt::format("{} attached files were left out", files_left_out));
  return notes;
}

// The files a file specification embeds, by their streams: one file the
// document and a page's annotation both attach is one file.
using AttachedFiles = std::set<QPDFObjGen>;
void add_attached_files(QPDFObjectHandle spec, AttachedFiles& files) {
  QPDFObjectHandle ef = spec.isDictionary() ? spec.getKey("/EF") : QPDFObjectHandle::newNull();
  if (!ef.isDictionary()) return;
  for (const auto& key : ef.getKeys())
    if (QPDFObjectHandle f = ef.getKey(key); f.isStream() && f.isIndirect()) files.insert(f.getObjGen());
}

// Files attached to the document itself (a portfolio's among them): a page
// operation carries none of them.
void add_document_files(QPDF& pdf, AttachedFiles& files) {
  for (const auto& [name, spec] : QPDFEmbeddedFileDocumentHelper(pdf).getEmbeddedFiles())
    add_attached_files(spec->getObjectHandle(), files);
}

// Files attached to a page's annotations.
void add_page_files(QPDFObjectHandle page, AttachedFiles& files) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return;
  for (int k = 0, n = annots.getArrayNItems(); k < n; ++k)
    if (QPDFObjectHandle a = annots.getArrayItem(k); a.isDictionary()) add_attached_files(a.getKey("/FS"), files);
}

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

// The texts of an annotation a reader shows or extracts: its form field's
// value, its contents, rich contents and title.
std::vector<std::string> annotation_texts(const pdfium::Api& api, pdfium::FormHandle form, pdfium::Annotation a) {
  std::vector<std::string> texts;
  if (form)
    texts.push_back(read_pdfium_string([&](pdfium::WChar* b, unsigned long n) { return api.FPDFAnnot_GetFormFieldValue(form, a, b, n); }));
  for (const char* key : {"Contents", "RC", "T"}) {
    texts.push_back(read_pdfium_string([&](pdfium::WChar* b, unsigned long n) { return api.FPDFAnnot_GetStringValue(a, key, b, n); }));
    // Rich text is searched as it shows.
    if (key == std::string_view("RC")) texts.back() = rich_text_shown(texts.back());
  }
  return texts;
}

// Annotations holding a term: each adds its whole rectangle.
uint64_t find_annotation_hits(const pdfium::Api& api, pdfium::FormHandle form, pdfium::Page page,
                              const RedactionTerms& terms, std::vector<Box>& boxes) {
  uint64_t hits = 0;
  const int count = api.FPDFPage_GetAnnotCount(page);
  for (int k = 0; k < count; ++k) {
    std::unique_ptr<pdfium::AnnotationT, AnnotCloser> a(api.FPDFPage_GetAnnot(page, k), AnnotCloser{&api});
    if (!a) continue;
    uint64_t found = 0;
    for (const auto& text : annotation_texts(api, form, a.get())) found += terms.count_in(text);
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

// Bookmarks whose title or action (a web address, a script) holds a term are
// left out: a redacted word must not come back through the outline. Their
// own bookmarks take their place.
void drop_bookmarks_holding(std::vector<OutlineItem>& items, const RedactionTerms& terms, RedactionScrub& scrub) {
  for (auto& item : items) {
    drop_bookmarks_holding(item.kids, terms, scrub);
    if (!terms.in_pdf_string(item.title) && (item.action.isNull() || !scrub.holds(item.action))) continue;
    item.page.reset();
    item.leaves = true;
  }
}

// The redacted document: the input's pages in order, those with a hit
// replaced by their pictures (page k of `pictures` for the k-th of
// `redacted`). Untouched pages keep their links and form fields where they
// hold no word; bookmarks and links lead to the same pages as in the input.
// Gives the attached files the copied pages still carry.
Result<AttachedFiles> assemble_redacted(QPDF& pdf, RedactionScrub& scrub, const std::filesystem::path& pictures,
                                 const std::vector<size_t>& redacted, const std::vector<size_t>& copied,
                                 const RedactionTerms& terms, const std::filesystem::path& output) {
  AttachedFiles files;
  auto done = qpdf_guarded([&] {
    QPDF drawn;
    qpdf_open_quietly(drawn, pictures);
    scrub.clean_copied_pages(pdf, copied);
    for (size_t i : copied) add_page_files(pdf.getAllPages().at(i), files);
    PageSource source(pdf, false);
    drop_bookmarks_holding(source.outline, terms, scrub);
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
  return files;
}

Result<Redaction> redact_in_process(const std::filesystem::path& input, const std::filesystem::path& output,
                                   const std::filesystem::path& work, const std::vector<std::string>& terms,
                                   FrameWriter& frames) {
  const RedactionTerms search(terms);
  uint64_t hits = 0;
  std::vector<size_t> redacted;  // input pages replaced by their pictures, in order
  const std::filesystem::path pictures = work / "pictures.pdf";
  // libqpdf's reading of the input: its annotations are looked through
  // before the pages are drawn, and it writes the result.
  QPDF pdf;
  RedactionScrub scrub(search);
  std::vector<RedactionScrub::Finds> annotation_finds;  // by page
  uint64_t hidden = 0;                                  // annotations and document entries holding a word
  AttachedFiles attached;                               // files attached to the document and its pages
  {
    VELK_TRY_ASSIGN(doc, PdfiumDoc::open(input));
    const auto& api = doc.api();
    // The page count sets the helper's time limit.
    frames.page_count(doc.page_count());
    auto read = qpdf_guarded([&] {
      qpdf_open_quietly(pdf, input);
      for (QPDFObjectHandle page : pdf.getAllPages()) {
        annotation_finds.push_back(scrub.annotations_holding(page));
        hidden += annotation_finds.back().count;
        add_page_files(page, attached);
      }
      hidden += scrub.document_places_holding(pdf);
      add_document_files(pdf, attached);
    });
    if (!read) return redaction_failed(read.error().text());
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
        hits += search.find_in_page_text(api, text.get(), page->handle(), &boxes);
      }
      hits += find_annotation_hits(api, doc.form(), page->handle(), search, boxes);
      if (boxes.empty()) continue;
      // Annotations drawing a word are painted over too.
      if (size_t(i) < annotation_finds.size())
        boxes.insert(boxes.end(), annotation_finds[i].shown.begin(), annotation_finds[i].shown.end());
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
    // A word only in annotations' hidden parts or the document's own entries
    // (title, bookmarks, names, ...) still counts: they are removed. (Those
    // PDFium found are the same places.)
    if (hits == 0) hits = hidden;
    auto saved = save_document_copy(api, drawn.get(), pictures);
    if (!saved) return redaction_failed(saved.error().text());
  }
  std::vector<size_t> copied;  // pages that keep their text
  for (size_t i = 0, next = 0; i < pdf.getAllPages().size(); ++i) {
    if (next < redacted.size() && redacted[next] == i)
      ++next;
    else
      copied.push_back(i);
  }
  VELK_TRY_ASSIGN(kept_files, assemble_redacted(pdf, scrub, pictures, redacted, copied, search, output));
  const auto refuse = [&](AppError error) -> Result<Redaction> {
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return error;
  };
  // A word on a page whose letters cannot be read is neither found nor removed.
  if (!scrub.unreadable_pages().empty()) return refuse(unreadable_pages_error(scrub.unreadable_pages()));
  // A word taken out of a page's invisible text still shows on its picture
  // unless it was painted over.
  if (!scrub.unpainted_pages().empty()) return refuse(unpainted_pages_error(scrub.unpainted_pages()));
  // Whatever the job removes counts: words the scrub took out of the copied
  // pages' drawn text (a word a viewer reads as its /ActualText), and those
  // only in the file's earlier revisions, which the written file leaves out.
  hits += scrub.removed();
  // The earlier revisions are left out: a word there is found (and gone).
  if (hits == 0 || !search.all_found()) {
    auto earlier = qpdf_guarded([&] { hits += scrub.earlier_revisions_holding(input); });
    if (!earlier) return refuse(redaction_failed(earlier.error().text()));
  }
  if (hits == 0)
    return refuse(AppError::unsupported_file(
        "none of those words were found in this PDF (a scanned PDF has no text: make it searchable first)"));
  // Nothing holding a word may leave the helper, whatever the passes above missed.
  // PDFium read the copied pages' text above; the check reads again only
  // those whose content the scrub changed.
  if (auto checked = check_redacted_file(output, scrub.rewritten_pages(), search); !checked)
    return refuse(checked.error());
  size_t left_out = 0;
  for (const auto& f : attached) left_out += kept_files.count(f) == 0;
  return Redaction{hits, redaction_notes(search.not_found(), left_out)};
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
  VELK_TRY_ASSIGN(done, redact_in_process(input, output, work, list, out));
  out.answer(velk::Json{{"hits", done.hits}, {"notes", done.notes}}.dump(-1, ' ', false,
                                                                       velk::Json::error_handler_t::replace));
  return {};
}

Result<Redaction> redact_pages_task(const std::filesystem::path& input, const std::filesystem::path& output,
                                    const std::vector<std::string>& terms, const std::function<bool()>& cancelled) {
  // The pictures of the redacted pages; removed however the task ends.
  VELK_TRY_ASSIGN(work, make_work_dir());
  WorkerTask task{"redact",
                  {{"input", input.string()}, {"output", output.string()}, {"work", work.path().string()}, {"terms", velk::Json(terms).dump(-1, ' ', false, velk::Json::error_handler_t::replace)}}};
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  auto answers = run_pdfium_worker(task, cb);
  if (!answers) {
    // The helper may not remove what it wrote (it may write only the file).
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return answers.error();
  }
  if (answers->size() != 1) return damaged_answer_error();
  const velk::Json& a = (*answers)[0];
  if (!a.is_object() || !a.value("hits", velk::Json()).is_number_unsigned() || !a.value("notes", velk::Json()).is_array())
    return damaged_answer_error();
  Redaction done{a["hits"].get<uint64_t>(), {}};
  for (const auto& n : a["notes"]) {
    if (!n.is_string()) return damaged_answer_error();
    done.notes.push_back(n.get<std::string>());
  }
  return done;
}

}  // namespace velk
