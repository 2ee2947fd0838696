#include "engines/pdf/edit/page_overlay.h"

// Only qpdf's std::shared_ptr interfaces are used here.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/qpdf/qpdf_library.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Pages drawn in one scratch document. The content generation of each page
// looks over the pages before it in its batch and over the fonts, and every
// batch loads and saves the fonts again: a system font, whose width table
// alone outweighs a batch of pages, takes larger batches.
constexpr size_t kPagesPerBatch = 16;
constexpr size_t kPagesPerBatchWithSystemFont = 64;

// A page of the batch: the page of the document it goes on and that page's
// media box (the form's bounding box: nothing drawn is cut off that a reader
// could show).
struct Placed {
  int index = 0;
  double media[4] = {0, 0, 0, 0};
  bool empty = false;
};

QPDFObjectHandle name(const char* n) { return QPDFObjectHandle::newName(n); }

// `obj` of the scratch document copied into `out` (a direct value becomes an
// indirect object there).
QPDFObjectHandle copy_in(QPDF& out, QPDF& scratch, QPDFObjectHandle obj) {
  if (!obj.isIndirect()) obj = scratch.makeIndirectObject(obj);
  return out.copyForeignObject(obj);
}

// The pages of `pdf` in order, as PDFium counts them: every node of the page
// tree without /Kids is a page; a node of the tree met a second time (as in
// a tree that lists itself, which PDFium reads and libqpdf's page list
// refuses) is skipped; a page listed twice gets a copy of its own, so each
// keeps its own marks.
std::vector<QPDFObjectHandle> page_list(QPDF& pdf) {
  std::vector<QPDFObjectHandle> pages;
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  if (!root.isDictionary()) return pages;
  std::set<QPDFObjGen> nodes, leaves;
  struct Step {
    QPDFObjectHandle node;
    int next = 0;
  };
  std::vector<Step> path{{root, 0}};
  nodes.insert(root.getObjGen());
  while (!path.empty()) {
    Step& at = path.back();
    QPDFObjectHandle kids = at.node.getKey("/Kids");
    if (!kids.isArray() || at.next >= kids.getArrayNItems()) {
      path.pop_back();
      continue;
    }
    const int i = at.next++;
    QPDFObjectHandle kid = kids.getArrayItem(i);
    if (!kid.isDictionary()) continue;
    if (kid.getKey("/Kids").isArray()) {
      if (kid.isIndirect() && !nodes.insert(kid.getObjGen()).second) continue;
      path.push_back({kid, 0});
      continue;
    }
    if (kid.isIndirect() && !leaves.insert(kid.getObjGen()).second) {
      kid = pdf.makeIndirectObject(kid.shallowCopy());
      kids.setArrayItem(i, kid);
    }
    pages.push_back(kid);
  }
  return pages;
}

}  // namespace

struct PageOverlays::State {
  int pages = 0;
  std::optional<TextFont> font;
  std::unique_ptr<QPDF> out;
  std::vector<QPDFObjectHandle> out_pages;
  // Every batch has its own copy of the fonts: the first one copied serves
  // all pages, known by its type and name.
  std::map<std::string, QPDFObjectHandle> fonts;
  // The stream that opens every page's own content ("q"), and the ones that
  // close it and draw the form, by the form's name.
  QPDFObjectHandle opening;
  std::map<std::string, QPDFObjectHandle> closings;

  std::optional<PdfiumDoc> scratch;
  Canvas canvas;
  std::optional<PdfiumPage> page;
  std::vector<Placed> placed;
  int last_index = -1;

  QPDFObjectHandle shared_font(QPDF& scratch_pdf, QPDFObjectHandle font) {
    const std::string key =
        font.isDictionary() ? font.getKey("/Subtype").unparse() + font.getKey("/BaseFont").unparse() : std::string();
    if (key.empty()) return copy_in(*out, scratch_pdf, font);
    auto it = fonts.find(key);
    if (it == fonts.end()) it = fonts.emplace(key, copy_in(*out, scratch_pdf, font)).first;
    return it->second;
  }

  // The scratch page's content as a form XObject of the document, with its
  // own resources.
  QPDFObjectHandle form_of(QPDF& scratch_pdf, QPDFObjectHandle spage, const Placed& at) {
    QPDFObjectHandle contents = spage.getKey("/Contents");
    QPDFObjectHandle form;
    if (contents.isStream()) {
      form = out->copyForeignObject(contents);
    } else {
      std::string data;
      Pl_String sink("overlay content", nullptr, data);
      QPDFPageObjectHelper(spage).pipeContents(&sink);
      form = out->makeIndirectObject(QPDFObjectHandle::newStream(out.get(), data));
    }
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle own = spage.getKey("/Resources");
    if (own.isDictionary()) {
      for (const auto& key : own.getKeys()) {
        QPDFObjectHandle value = own.getKey(key);
        if (key == "/Font" && value.isDictionary()) {
          QPDFObjectHandle fonts_dict = QPDFObjectHandle::newDictionary();
          for (const auto& font_name : value.getKeys())
            fonts_dict.replaceKey(font_name, shared_font(scratch_pdf, value.getKey(font_name)));
          resources.replaceKey(key, fonts_dict);
        } else {
          resources.replaceKey(key, copy_in(*out, scratch_pdf, value));
        }
      }
    }
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", name("/XObject"));
    dict.replaceKey("/Subtype", name("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::newArray(
                                 QPDFObjectHandle::Rectangle(at.media[0], at.media[1], at.media[2], at.media[3])));
    dict.replaceKey("/Resources", resources);
    return form;
  }

  // Draws `form` over the page: the page's own content runs inside q ... Q,
  // so whatever state it leaves behind does not move or clip the marks.
  void lay_over(QPDFObjectHandle page, QPDFObjectHandle form) {
    // Copies, not the objects themselves: resources may be shared with other
    // pages or inherited from the page tree.
    QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    page.replaceKey("/Resources", resources);
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    int suffix = 1;
    const std::string form_name = resources.getUniqueResourceName("/Fx", suffix);
    xobjects.replaceKey(form_name, form);

    if (!opening.isInitialized()) opening = out->makeIndirectObject(QPDFObjectHandle::newStream(out.get(), "q\n"));
    auto closing = closings.find(form_name);
    if (closing == closings.end())
      closing = closings
                    .emplace(form_name, out->makeIndirectObject(QPDFObjectHandle::newStream(
                                            out.get(), "\nQ\nq " + form_name + " Do Q\n")))
                    .first;
    QPDFObjectHandle contents = QPDFObjectHandle::newArray();
    contents.appendItem(opening);
    QPDFObjectHandle own = page.getKey("/Contents");
    if (own.isArray()) {
      for (const auto& item : own.getArrayAsVector()) contents.appendItem(item);
    } else if (own.isStream()) {
      contents.appendItem(own);
    }
    contents.appendItem(closing->second);
    page.replaceKey("/Contents", contents);
  }
};

PageOverlays::PageOverlays(std::unique_ptr<State> s) : s_(std::move(s)) {}
PageOverlays::PageOverlays(PageOverlays&&) noexcept = default;
PageOverlays::~PageOverlays() = default;

Result<PageOverlays> PageOverlays::open(const fs::path& base, int pages, std::optional<TextFont> font) {
  auto s = std::make_unique<State>();
  s->pages = pages;
  s->font = std::move(font);
  s->out = std::make_unique<QPDF>();
  auto opened = qpdf_guarded([&] {
    qpdf_open_quietly(*s->out, base);
    s->out_pages = page_list(*s->out);
  });
  if (!opened) return edit_failed(opened.error().text());
  if (int(s->out_pages.size()) != pages)
    return edit_failed(fmt::format("the document has {} pages when written again, not {}", s->out_pages.size(), pages));
  return PageOverlays(std::move(s));
}

Result<Canvas> PageOverlays::begin_page(int index, const PageFrame& frame) {
  if (index <= s_->last_index || index >= s_->pages || s_->page)
    return AppError::message(fmt::format("page {} drawn out of order", index + 1));
  const size_t batch = s_->font ? kPagesPerBatchWithSystemFont : kPagesPerBatch;
  if (s_->scratch && s_->placed.size() >= batch) VELK_TRY(flush());
  if (!s_->scratch) {
    auto doc = PdfiumDoc::create();
    if (!doc) return edit_failed(doc.error().text());
    s_->scratch.emplace(std::move(*doc));
    const auto& api = s_->scratch->api();
    Canvas& c = s_->canvas;
    c.api = &api;
    c.doc = s_->scratch->handle();
    c.latin1 = api.FPDFText_LoadStandardFont(c.doc, "Helvetica");
    if (!c.latin1) return edit_failed("PDFium could not load Helvetica");
    s_->scratch->adopt_font(c.latin1);
    c.text = c.latin1;
    if (s_->font) {
      const auto& data = s_->font->data;
      c.text = api.FPDFText_LoadFont(c.doc, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()),
                                     pdfium::kFontTrueType, 1);
      if (!c.text) return edit_failed(fmt::format("PDFium could not load the font {}", path_display(s_->font->path)));
      s_->scratch->adopt_font(c.text);
    }
  }
  auto page = s_->scratch->new_page(int(s_->placed.size()), frame.width, frame.height);
  if (!page) return edit_failed(page.error().text());
  s_->page.emplace(std::move(*page));
  s_->canvas.page = s_->page->handle();
  Placed placed;
  placed.index = index;
  std::copy(std::begin(frame.media), std::end(frame.media), placed.media);
  s_->placed.push_back(placed);
  s_->last_index = index;
  return s_->canvas;
}

Status PageOverlays::end_page() {
  if (!s_->page) return {};
  const auto& api = s_->scratch->api();
  Placed& placed = s_->placed.back();
  if (api.FPDFPage_CountObjects(s_->page->handle()) <= 0) {
    placed.empty = true;
  } else if (!s_->page->generate_content()) {
    return edit_failed(fmt::format("PDFium could not write page {}", placed.index + 1));
  }
  s_->page.reset();
  s_->canvas.page = nullptr;
  return {};
}

Status PageOverlays::flush() {
  if (!s_->scratch) return {};
  VELK_TRY(end_page());
  auto bytes = s_->scratch->save_bytes();
  s_->canvas = {};
  s_->scratch.reset();  // closes the fonts and the document, and lets go of PDFium's lock
  if (!bytes) return edit_failed(bytes.error().text());
  std::vector<Placed> placed = std::move(s_->placed);
  s_->placed.clear();
  auto laid = qpdf_guarded([&] {
    QPDF scratch;
    scratch.setSuppressWarnings(true);
    // The copies take the stream data at once: this document and its bytes
    // are gone after the batch.
    scratch.setImmediateCopyFrom(true);
    scratch.processMemoryFile("overlay", bytes->data(), bytes->size());
    const std::vector<QPDFObjectHandle> spages = scratch.getAllPages();
    if (spages.size() != placed.size()) throw std::runtime_error("the drawn pages could not be read back");
    for (size_t k = 0; k < placed.size(); ++k) {
      if (placed[k].empty) continue;
      s_->lay_over(s_->out_pages[size_t(placed[k].index)], s_->form_of(scratch, spages[k], placed[k]));
    }
  });
  if (!laid) return edit_failed(laid.error().text());
  return {};
}

Status PageOverlays::write(const fs::path& output, const std::function<Status(QPDF&)>& edit) {
  VELK_TRY(flush());
  Status edited;
  auto written = qpdf_guarded([&] {
    if (edit) edited = edit(*s_->out);
    if (!edited) return;
    QPDFWriter writer(*s_->out, output.c_str());
    writer.write();
  });
  VELK_TRY(edited);
  if (!written) return edit_failed(written.error().text());
  return {};
}

}  // namespace velk
