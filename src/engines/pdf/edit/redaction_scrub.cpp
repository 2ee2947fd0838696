#include "engines/pdf/edit/redaction_scrub.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "engines/office/zip_reader.h"
#include "text/text_file.h"

namespace velk {

namespace {

using Handle = QPDFObjectHandle;

bool is_page_node(Handle h) {
  if (!h.isDictionary()) return false;
  Handle type = h.getKey("/Type");
  return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages");
}

// Decoded stream data; empty when its filters cannot be undone.
std::string stream_data(Handle stream) {
  try {
    auto buf = stream.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  } catch (const std::exception&) {
    return {};
  }
}

// A Type 3 font's glyph descriptions, drawn with its resources.
Handle type3_glyphs(Handle dict) {
  Handle procs = dict.getKey("/CharProcs");
  return dict.getKey("/Subtype").isNameAndEquals("/Type3") && procs.isDictionary() ? procs : Handle::newNull();
}

}  // namespace

StreamKind stream_kind(Handle stream, const std::string& key) {
  if (key == "/FontFile" || key == "/FontFile2" || key == "/FontFile3" || key == "/ToUnicode" || key == "/Encoding")
    return StreamKind::Unsearched;
  Handle dict = stream.getDict();
  Handle type = dict.getKey("/Type");
  if (stream.isImage(false) || type.isNameAndEquals("/CMap") || type.isNameAndEquals("/ObjStm") ||
      type.isNameAndEquals("/XRef") || dict.getKey("/N").isInteger())
    return StreamKind::Unsearched;
  if (key == "/Contents" || dict.getKey("/Subtype").isNameAndEquals("/Form") || dict.hasKey("/BBox") ||
      dict.getKey("/PatternType").isInteger())
    return StreamKind::Content;
  return StreamKind::Data;
}

bool rich_text_holds(Handle v, const RedactionTerms& terms) {
  if (v.isString()) return terms.in_rich_text(v.getStringValue());
  if (v.isStream()) return terms.in_rich_text(stream_data(v));
  return false;
}

bool RedactionScrub::data_holds(Handle stream) {
  return bytes_hold(stream_data(stream), stream.getDict().getKey("/Type").isNameAndEquals("/EmbeddedFile"));
}

bool RedactionScrub::bytes_hold(const std::string& data, bool file) {
  // An attached PDF is read as a PDF: its strings in their encodings, its
  // streams decoded (object streams too), what its pages draw, and what it
  // has attached in turn.
  const size_t header = data.find("%PDF-");
  if (header != std::string::npos && header <= 1024) return pdf_holds(data);
  bool found = terms_.in_data(data);
  if (!file || (found && terms_.all_found())) return found;
  // A package (a ZIP, an office document) by the files it holds; other
  // attached files as text in the encodings text files are read in (UTF-16
  // without a mark, the Windows and East Asian code pages).
  if (data.starts_with(std::string_view("PK\x03\x04", 4))) return zip_holds(data) || found;
  return terms_.in(decode_text_bytes(data)) || found;
}

bool RedactionScrub::pdf_holds(const std::string& data) {
  // One that cannot be read through is not a find, but it goes with the
  // cleaning of a job that found the word elsewhere.
  if (depth_ >= kMostNestedFiles) return cleaning_;
  try {
    QPDF inner;
    inner.setSuppressWarnings(true);
    inner.processMemoryFile("attached file", data.data(), data.size());
    RedactionScrub look(terms_);
    look.depth_ = depth_ + 1;
    look.cleaning_ = cleaning_;
    // Read on past a find while some term is still unfound: the job says
    // which terms it found nowhere.
    bool found = false;
    const auto enough = [&] { return found && terms_.all_found(); };
    for (Handle page : inner.getAllPages()) {
      if (look.annotations_holding(page).count > 0) found = true;
      if (enough()) return true;
      QPDFPageObjectHelper helper(page);
      DrawnTextFilter filter(terms_, helper.getAttribute("/Resources", false), look.fonts_, false);
      Pl_Buffer discard("attached page");
      helper.filterContents(&filter, &discard);
      if (filter.found) found = true;
      if (enough()) return true;
    }
    if (look.document_places_holding(inner) > 0) found = true;
    if (enough()) return true;
    for (Handle h : inner.getAllObjects()) {
      if (!is_page_node(h) && look.holds(h)) found = true;
      if (enough()) return true;
    }
    return found;
  } catch (const std::exception&) {
    return cleaning_ || terms_.in_data(data);  // damaged or locked: its bytes as they are
  }
}

bool RedactionScrub::zip_holds(const std::string& data) {
  if (depth_ >= kMostNestedFiles) return cleaning_;
  auto zip = ZipReader::open_bytes(data);
  if (!zip) return cleaning_;  // damaged: its bytes as they are were read
  RedactionScrub look(terms_);
  look.depth_ = depth_ + 1;
  look.cleaning_ = cleaning_;
  bool found = false;
  uint64_t inflated = 0;
  const auto names = zip->names();
  for (size_t k = 0; k < names.size() && k < kMostPackageFiles; ++k) {
    const std::string& name = names[k];
    if (name.ends_with('/')) continue;
    auto entry = zip->read(name, kMostPackageFileBytes);
    // A part that does not inflate is no find; a cleaning takes the package out.
    if (!entry || (inflated += entry->size()) > kMostPackageBytes) {
      if (cleaning_) return true;
      if (!entry) continue;
      break;
    }
    bool here = look.bytes_hold(*entry, true);
    // An office document's text lies in XML, a word's letters maybe in
    // several runs of it: read as the text the markup shows too.
    if (!here && (name.ends_with("xml") || name.ends_with("htm") || name.ends_with("html")))
      here = terms_.in(rich_text_shown(*entry));
    found = found || here;
    if (found && terms_.all_found()) return true;
  }
  return found;
}

bool RedactionScrub::rich_text_holds(Handle v) { return velk::rich_text_holds(v, terms_); }

bool RedactionScrub::holds(Handle h) {
  if (h.isString()) return terms_.in_pdf_string(h.getStringValue());
  if (h.isArray()) {
    for (int i = 0, n = h.getArrayNItems(); i < n; ++i) {
      Handle item = h.getArrayItem(i);
      // Data in a list (XFA's parts): read as text.
      if (item.isStream() && stream_kind(item) == StreamKind::Data && data_holds(item)) return true;
      if (holds(item)) return true;
    }
    return false;
  }
  if (!h.isDictionary() && !h.isStream()) return false;
  if (is_page_node(h)) return false;
  if (h.isIndirect()) {
    auto [at, fresh] = held_.emplace(h.getObjGen(), false);
    if (!fresh) return at->second;  // known, or being looked through
  }
  bool found = false;
  Handle dict = h.isStream() ? h.getDict() : h;
  // Glyphs are drawn content, read with their font's resources.
  if (Handle glyphs = type3_glyphs(dict); !glyphs.isNull()) {
    for (const auto& name : glyphs.getKeys()) {
      Handle glyph = glyphs.getKey(name);
      if (!glyph.isStream()) continue;
      const bool here = drawn_text_holds(glyph, dict.getKey("/Resources"), terms_, fonts_);
      if (glyph.isIndirect()) held_[glyph.getObjGen()] = here;
      found = found || here;
      if (found && terms_.all_found()) break;
    }
  }
  // Read on past a find while some term is still unfound: the job says
  // which terms it found nowhere.
  const auto enough = [&] { return found && terms_.all_found(); };
  for (const auto& key : dict.getKeys()) {
    if (enough()) break;
    // A field's own fields lead to the other widgets of the field: each
    // widget is judged by its own and its parents' entries.
    if (key == "/Kids") continue;
    Handle v = dict.getKey(key);
    if (key == "/RC" && rich_text_holds(v)) {
      found = true;
      continue;
    }
    if (v.isStream()) {
      const StreamKind kind = stream_kind(v, key);
      if (kind == StreamKind::Unsearched) continue;
      if (kind == StreamKind::Data && data_holds(v)) found = true;
      if (enough()) break;
    }
    if (holds(v)) found = true;
  }
  if (!enough() && h.isStream() && stream_kind(h) == StreamKind::Content &&
      drawn_text_holds(h, Handle::newNull(), terms_, fonts_))
    found = true;
  if (h.isIndirect()) held_[h.getObjGen()] = found;
  return found;
}

RedactionScrub::Finds RedactionScrub::annotations_holding(Handle page) {
  Finds finds;
  Handle annots = page.getKey("/Annots");
  if (!annots.isArray()) return finds;
  for (int k = 0, n = annots.getArrayNItems(); k < n; ++k) {
    Handle a = annots.getArrayItem(k);
    if (!a.isDictionary() || !holds(a)) continue;
    ++finds.count;
    Handle rect = a.getKey("/Rect");
    if (!holds(a.getKey("/AP")) || !rect.isRectangle()) continue;
    const auto r = rect.getArrayAsRectangle();
    finds.shown.push_back({std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                           std::max(r.lly, r.ury)});
  }
  return finds;
}

void RedactionScrub::clean_content(QPDF& pdf, Handle h, bool page, Handle resources) {
  if (page) resources = QPDFPageObjectHelper(h).getAttribute("/Resources", false);
  else if (Handle own = h.getDict().getKey("/Resources"); own.isDictionary()) resources = own;
  DrawnTextFilter filter(terms_, resources, fonts_, true);
  Pl_Buffer buffer("redacted content");
  try {
    if (page)
      QPDFPageObjectHelper(h).filterContents(&filter, &buffer);
    else
      h.filterAsContents(&filter, &buffer);
  } catch (const std::exception&) {
    return;  // unreadable content: the output check judges it
  }
  if (filter.unreadable) unreadable_seen_ = true;
  if (!filter.found) return;
  changed_ = true;
  removed_ += filter.matches;
  unseen_ += filter.unseen;
  auto data = buffer.getBufferSharedPointer();
  const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  if (page)
    h.replaceKey("/Contents", Handle::newStream(&pdf, text));
  else
    h.replaceStreamData(text, Handle::newNull(), Handle::newNull());
}

// Entries holding a word are removed from dictionaries and emptied in
// arrays; drawn content has such strings emptied; metadata and attached
// files holding a word are removed. Other data is not read here.
void RedactionScrub::clean(Handle h) {
  if (h.isArray()) {
    for (int i = 0, n = h.getArrayNItems(); i < n; ++i) {
      Handle item = h.getArrayItem(i);
      if (item.isString() && terms_.in_pdf_string(item.getStringValue())) {
        h.setArrayItem(i, Handle::newString(""));
        ++removed_;
      } else
        clean(item);
    }
    return;
  }
  if (!h.isDictionary() && !h.isStream()) return;
  if (is_page_node(h)) return;
  if (h.isIndirect() && !cleaned_.emplace(h.getObjGen(), true).second) return;
  Handle dict = h.isStream() ? h.getDict() : h;
  if (Handle glyphs = type3_glyphs(dict); !glyphs.isNull())
    for (const auto& name : glyphs.getKeys())
      if (Handle glyph = glyphs.getKey(name); glyph.isStream() && glyph.getOwningQPDF() &&
                                              (!glyph.isIndirect() || cleaned_.emplace(glyph.getObjGen(), true).second))
        clean_content(*glyph.getOwningQPDF(), glyph, false, dict.getKey("/Resources"));
  for (const auto& key : dict.getKeys()) {
    if (key == "/Parent") continue;
    Handle v = dict.getKey(key);
    // Private data of the programs that made the file, and pictures'
    // own metadata, go whatever they hold (they may be compressed).
    if (key == "/PieceInfo" || (key == "/RC" && rich_text_holds(v))) {
      if (key == "/RC") ++removed_;
      dict.removeKey(key);
      continue;
    }
    if (v.isStream() && v.isImage(false)) v.getDict().removeKey("/Metadata");
    if (v.isString()) {
      if (terms_.in_pdf_string(v.getStringValue())) dict.removeKey(key), ++removed_;
      continue;
    }
    if (v.isStream()) {
      if (stream_kind(v, key) == StreamKind::Unsearched) continue;
      Handle type = v.getDict().getKey("/Type");
      const bool data = type.isNameAndEquals("/Metadata") || type.isNameAndEquals("/EmbeddedFile") ||
                        v.getDict().getKey("/Subtype").isNameAndEquals("/XML");
      if (data && data_holds(v)) {
        dict.removeKey(key);
        ++removed_;
        continue;
      }
    }
    clean(v);
  }
  if (h.isStream() && stream_kind(h) == StreamKind::Content && h.getOwningQPDF()) clean_content(*h.getOwningQPDF(), h, false, Handle::newNull());
}

void RedactionScrub::clean_copied_pages(QPDF& pdf, const std::vector<size_t>& copied) {
  // What the search judged, attached files it could not read aside, is judged again.
  cleaning_ = true;
  held_.clear();
  const std::vector<Handle>& pages = pdf.getAllPages();
  for (size_t i : copied) {
    Handle page = pages.at(i);
    QPDFPageObjectHelper helper(page);
    unreadable_seen_ = false;
    // Resources the page does not draw go (shared or inherited ones are
    // copied onto the page first), so none of a redacted page's rides along.
    try {
      helper.removeUnreferencedResources();
    } catch (const std::exception&) {
    }
    Handle annots = page.getKey("/Annots");
    if (annots.isArray()) {
      std::vector<Handle> kept;
      for (int k = 0, n = annots.getArrayNItems(); k < n; ++k)
        if (Handle a = annots.getArrayItem(k); !holds(a)) kept.push_back(a);
      if (int(kept.size()) != annots.getArrayNItems()) page.replaceKey("/Annots", Handle::newArray(kept));
    }
    page.removeKey("/PieceInfo");
    for (const auto& key : page.getKeys()) {
      if (key == "/Parent" || key == "/Annots" || key == "/Contents") continue;
      Handle v = page.getKey(key);
      if (v.isString() && terms_.in_pdf_string(v.getStringValue()))
        page.removeKey(key), ++removed_;
      else if (key == "/Metadata" && v.isStream() && terms_.in_data(stream_data(v)))
        page.removeKey(key), ++removed_;
      else
        clean(v);
    }
    changed_ = false;
    const size_t unseen_before = unseen_;
    clean_content(pdf, page, true, Handle::newNull());
    if (changed_) rewritten_.push_back(i);
    if (unreadable_seen_) unreadable_.push_back(i);
    if (unseen_ > unseen_before) unpainted_.push_back(i);
  }
  // The catalog's entries a page operation carries.
  for (const char* key : {"/PageLabels", "/OCProperties"})
    if (Handle entry = pdf.getRoot().getKey(key); entry.isDictionary()) clean(entry);
}

size_t RedactionScrub::document_places_holding(QPDF& pdf) {
  size_t places = 0;
  Handle root = pdf.getRoot();
  for (const auto& key : root.getKeys()) {
    if (key == "/Pages") continue;
    Handle v = root.getKey(key);
    // Fields are judged with their widgets, on their pages.
    if (key == "/AcroForm") v = v.isDictionary() ? v.getKey("/XFA") : Handle::newNull();
    if (holds(v)) ++places;
  }
  if (holds(pdf.getTrailer().getKey("/Info"))) ++places;
  return places;
}

size_t RedactionScrub::earlier_revisions_holding(const std::filesystem::path& input) {
  // Each revision ends with its own end-of-file marker; the file cut after
  // one is the document as it was then.
  constexpr size_t kMostRevisions = 32;
  std::ifstream in(input, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<size_t> ends;
  for (size_t at = bytes.find("%%EOF"); at != std::string::npos; at = bytes.find("%%EOF", at + 5)) ends.push_back(at + 5);
  if (ends.size() < 2) return 0;
  ends.pop_back();  // the newest revision, read already
  if (ends.size() > kMostRevisions) ends.erase(ends.begin(), ends.end() - kMostRevisions);
  size_t places = 0;
  for (size_t end : ends) {
    try {
      QPDF old;
      old.setSuppressWarnings(true);
      old.processMemoryFile(input.filename().c_str(), bytes.data(), end);
      RedactionScrub look(terms_);
      for (Handle page : old.getAllPages()) {
        places += look.annotations_holding(page).count;
        QPDFPageObjectHelper helper(page);
        DrawnTextFilter filter(terms_, helper.getAttribute("/Resources", false), look.fonts_, false);
        Pl_Buffer discard("earlier page");
        helper.filterContents(&filter, &discard);
        places += filter.matches;
      }
      places += look.document_places_holding(old);
      for (Handle h : old.getAllObjects())
        if (!is_page_node(h) && look.holds(h)) ++places;
    } catch (const std::exception&) {
      // A cut that is no document (a linearized file's first part): nothing read.
    }
  }
  return places;
}

}  // namespace velk
