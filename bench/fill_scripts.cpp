// Whether filled form values read back as written, script by script.
//
// 1. The values of last time (13 scripts) and further ones (more scripts,
//    marks stacked or hung, Arabic and Hebrew with their vowel signs), each
//    in a form of its own with a text field and a comb field (one cell a
//    letter, two cells to spare), filled by the program's "fill" job. Each
//    field is read in its box by poppler (pdftotext) on the filled form, and
//    by PDFium (the program's own page text, which reads page content only)
//    on a copy that holds that field alone, flattened into the page by qpdf
//    as printing does.
// 2. With CORPUS_DIR: every form there with text fields, each text field
//    filled with each value of last time (a field that takes fewer letters
//    left out); each widget read alone, its page's own content left out, by
//    poppler on the filled copy and by PDFium on it flattened.
//
// A text field reads back when its words come out in order (runs of white
// space count as one; in a field of several lines, where a line may break
// inside a word written without spaces, white space aside); a comb field
// when its letters do (white space between cells aside). Prints one row a
// value (a form and value for the corpus) and the counts that read back;
// a reading that differs only in the order of marks on one letter (the same
// text to Unicode, canonically equal) is shown "canon" and not counted.
//
//   velk-bench-fill-scripts WORK_DIR [CORPUS_DIR]
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text_rules.h"
#include "engines/pdf/edit/page_fill.h"
#include "engines/pdf/page/page_text.h"

namespace {
namespace fs = std::filesystem;

struct Sample {
  std::string script, value;
};

const std::vector<Sample> kSamples = {
    {"Latin", "Jürgen Weißmann-Öztürk"},
    {"Latin caps", "WOLFGANG MÜLLER"},
    {"Cyrillic", "Добрый день, Москва"},
    {"Greek", "Καλημέρα κόσμε"},
    {"Devanagari", "किताब मिलना हिन्दी"},
    {"Devanagari 2", "नमस्ते दुनिया क्षत्रिय"},
    {"Thai", "น้ำใจ ไม่ค่อยมี"},
    {"Arabic", "بيت جميل في المدينة"},
    {"Hebrew", "שלום עולם"},
    {"CJK", "東京の天気"},
    {"Korean", "안녕하세요 세계"},
    {"Bengali", "বাংলা ভাষা কিতাব"},
    {"Tamil", "தமிழ் மொழி கிளி"},
};

// Values not looked at while the writing was built.
const std::vector<Sample> kFurther = {
    {"Vietnamese", "Tiếng Việt hằng ngày"},
    {"Latin marks", "Cafe\u0301 Zu\u0308rich"},
    {"Devanagari 3", "प्रधानमंत्री श्रीमती क़ानून"},
    {"Marathi", "महाराष्ट्र राज्य"},
    {"Nepali", "नेपाली भाषा"},
    {"Gujarati", "ગુજરાતી ભાષા"},
    {"Gurmukhi", "ਪੰਜਾਬੀ ਭਾਸ਼ਾ"},
    {"Bengali 2", "রবীন্দ্রনাথ ঠাকুর"},
    {"Oriya", "ଓଡ଼ିଆ ଭାଷା"},
    {"Telugu", "తెలుగు భాష"},
    {"Kannada", "ಕನ್ನಡ ಭಾಷೆ"},
    {"Malayalam", "മലയാളം ഭാഷ"},
    {"Tamil 2", "திருக்குறள் நூல்"},
    {"Sinhala", "සිංහල භාෂාව"},
    {"Thai 2", "สวัสดีครับ ภาษาไทย"},
    {"Thai 3", "ผู้ใหญ่ น้ำแข็ง"},
    {"Lao", "ພາສາລາວ"},
    {"Khmer", "ភាសាខ្មែរ"},
    {"Myanmar", "မြန်မာဘာသာ"},
    {"Tibetan", "བོད་སྐད"},
    {"Arabic 2", "السَّلَامُ عَلَيْكُمْ"},
    {"Persian", "زبان فارسی"},
    {"Urdu", "اردو زبان"},
    {"Hebrew 2", "שָׁלוֹם עוֹלָם"},
    {"Armenian", "Հայերեն լեզու"},
    {"Georgian", "ქართული ენა"},
    {"Ethiopic", "አማርኛ ቋንቋ"},
    {"Japanese", "ひらがな カタカナ 漢字"},
};

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Runs of white space as one space, none at either end; with `drop`, none
// at all. Marks of writing direction (poppler puts right-to-left text
// between U+202B and U+202C) are no text.
std::string squeezed(const std::string& s, bool drop) {
  std::string out;
  bool space = false;
  for (char32_t c : velk::code_points(s)) {
    if ((c >= 0x202A && c <= 0x202E) || c == 0x200E || c == 0x200F) continue;
    if (velk::is_white_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty() && !drop) out += ' ';
    space = false;
    velk::append_utf8(out, c);
  }
  return out;
}

struct Field {
  std::string name, value;
  bool comb;
  double x0, y0, x1, y1;  // PDF points, origin bottom left
};

void write_form(const fs::path& path, const std::vector<Field>& fields) {
  QPDF pdf;
  pdf.emptyPDF();
  auto helv = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
  auto annots = QPDFObjectHandle::newArray();
  for (const auto& f : fields) {
    std::string dict = "<< /Type /Annot /Subtype /Widget /FT /Tx /DA (/Helv 11 Tf 0 g) /F 4 /Rect [" +
                       std::to_string(f.x0) + " " + std::to_string(f.y0) + " " + std::to_string(f.x1) + " " +
                       std::to_string(f.y1) + "]";
    if (f.comb) dict += " /Ff 29360128 /MaxLen " + std::to_string(velk::char_count(f.value) + 2);
    auto w = pdf.makeIndirectObject(QPDFObjectHandle::parse(dict + " >>"));
    w.replaceKey("/T", QPDFObjectHandle::newString(f.name));
    w.replaceKey("/P", page);
    annots.appendItem(w);
  }
  page.replaceKey("/Annots", annots);
  auto pages = pdf.getRoot().getKey("/Pages");
  pages.replaceKey("/Kids", QPDFObjectHandle::newArray({page}));
  pages.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
  page.replaceKey("/Parent", pages);
  auto form = QPDFObjectHandle::parse("<< /DR << /Font << >> >> >>");
  form.replaceKey("/Fields", annots);
  form.getKey("/DR").getKey("/Font").replaceKey("/Helv", helv);
  pdf.getRoot().replaceKey("/AcroForm", form);
  QPDFWriter writer(pdf, path.c_str());
  writer.write();
}

// The canonical composition of `s` (NFC).
std::string canonical(const std::string& s) {
  utf8proc_uint8_t* out = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(s.c_str()));
  if (!out) return s;
  std::string r(reinterpret_cast<const char*>(out));
  std::free(out);
  return r;
}

// Whether `read` gives back `value`: its words in order; with `drop`
// (comb cells, lines that may break inside a word), its letters.
bool reads_back(const std::string& read, const std::string& value, bool drop) {
  return squeezed(read, drop) == squeezed(value, drop);
}

// A copy of `pdf` in which page `page` shows only its annotation `index`
// (its own content left out), written to `alone`; and that copy flattened
// by qpdf, to `flat`.
void write_alone(const fs::path& pdf, size_t page, size_t index, const fs::path& alone, const fs::path& flat) {
  {
    QPDF doc;
    doc.processFile(pdf.c_str());
    auto p = doc.getAllPages().at(page);
    p.replaceKey("/Annots", QPDFObjectHandle::newArray({p.getKey("/Annots").getArrayItem(int(index))}));
    p.replaceKey("/Contents", doc.newStream(std::string()));
    QPDFWriter writer(doc, alone.c_str());
    writer.write();
  }
  run("qpdf --flatten-annotations=all " + shell_quote(alone.string()) + " " + shell_quote(flat.string()));
}

std::string poppler_page(const fs::path& pdf, size_t page) {
  const std::string n = std::to_string(page + 1);
  return run("pdftotext -q -f " + n + " -l " + n + " " + shell_quote(pdf.string()) + " -");
}

std::string pdfium_page(const fs::path& pdf, size_t page) {
  std::string text;
  if (auto chars = velk::collect_page_chars_task(pdf); chars && chars->size() > page)
    for (const auto& c : (*chars)[page]) velk::append_utf8(text, c.ch);
  return text;
}

struct Tally {
  int exact[2][2] = {};  // [comb][reader]
  int values = 0, refused = 0;
};

// One form a value: a text field and a comb field, read as set out above.
void measure_samples(const std::vector<Sample>& samples, const fs::path& work, Tally& tally) {
  std::printf("%-14s %-5s %-8s %-8s %s\n", "script", "field", "poppler", "PDFium", "read (poppler | PDFium)");
  for (const auto& s : samples) {
    const double cells = double(velk::char_count(s.value) + 2);
    const std::vector<Field> fields = {{"text", s.value, false, 40, 740, 330, 760},
                                       {"comb", s.value, true, 340, 740, 340 + 14 * cells, 760}};
    const fs::path in = work / "form.pdf", out = work / "form filled.pdf";
    write_form(in, fields);
    velk::FillSpec spec;
    spec.values = {{"text", s.value}, {"comb", s.value}};
    if (auto filled = velk::fill_pages_task(in, out, spec); !filled) {
      std::printf("%-14s refused: %s\n", s.script.c_str(), filled.error().text().c_str());
      ++tally.refused;
      continue;
    }
    ++tally.values;
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      const int w = int(f.x1 - f.x0) + 2, h = int(f.y1 - f.y0) + 2;
      const std::string poppler =
          run("pdftotext -q -x " + std::to_string(int(f.x0) - 1) + " -y " + std::to_string(int(792 - f.y1) - 1) +
              " -W " + std::to_string(w) + " -H " + std::to_string(h) + " " + shell_quote(out.string()) + " -");
      write_alone(out, 0, i, work / "alone.pdf", work / "alone flattened.pdf");
      const std::string pdfium = pdfium_page(work / "alone flattened.pdf", 0);
      const bool ok_poppler = reads_back(poppler, f.value, f.comb), ok_pdfium = reads_back(pdfium, f.value, f.comb);
      tally.exact[f.comb][0] += ok_poppler;
      tally.exact[f.comb][1] += ok_pdfium;
      const auto state = [&](bool ok, const std::string& read) {
        return ok ? "exact" : canonical(squeezed(read, f.comb)) == canonical(squeezed(f.value, f.comb)) ? "canon" : "WRONG";
      };
      std::printf("%-14s %-5s %-8s %-8s %s | %s\n", s.script.c_str(), f.comb ? "comb" : "text", state(ok_poppler, poppler),
                  state(ok_pdfium, pdfium), squeezed(poppler, false).c_str(), squeezed(pdfium, false).c_str());
    }
  }
  std::printf("read back exactly: text fields %d/%d poppler, %d/%d PDFium; comb fields %d/%d poppler, %d/%d PDFium",
              tally.exact[0][0], tally.values, tally.exact[0][1], tally.values, tally.exact[1][0], tally.values,
              tally.exact[1][1], tally.values);
  if (tally.refused) std::printf(" (%d refused: no installed font)", tally.refused);
  std::printf("\n\n");
}

// A text field of a form, with the pages and places of its widgets shown.
struct FormField {
  std::string name;
  long long max_length = -1;
  bool several_lines = false;
  std::vector<std::pair<size_t, size_t>> widgets;  // page, index in its /Annots
};

std::vector<FormField> text_fields(const fs::path& pdf) {
  std::vector<FormField> out;
  try {
    QPDF doc;
    doc.processFile(pdf.c_str());
    QPDFAcroFormDocumentHelper form(doc);
    if (!form.hasAcroForm()) return out;
    std::map<QPDFObjGen, std::pair<size_t, size_t>> placed;
    auto pages = doc.getAllPages();
    for (size_t p = 0; p < pages.size(); ++p) {
      auto annots = pages[p].getKey("/Annots");
      for (int k = 0; annots.isArray() && k < annots.getArrayNItems(); ++k)
        placed.emplace(annots.getArrayItem(k).getObjGen(), std::pair{p, size_t(k)});
    }
    std::set<std::string> seen;
    for (auto& field : form.getFormFields()) {
      if (!field.isText() || (field.getFlags() & (1 << 13))) continue;  // passwords show dots
      QPDFFormFieldObjectHelper named = field;
      while (!named.getObjectHandle().hasKey("/T") && !named.getParent().isNull()) named = named.getParent();
      FormField f{named.getFullyQualifiedName()};
      if (f.name.empty() || !seen.insert(f.name).second) continue;
      auto max = field.getInheritableFieldValue("/MaxLen");
      if (max.isInteger()) f.max_length = max.getIntValue();
      f.several_lines = field.getFlags() & (1 << 12);
      for (auto& w : form.getAnnotationsForField(field)) {
        const auto rect = w.getRect();
        const bool hidden = (w.getFlags() & 2) || rect.urx - rect.llx < 1 || rect.ury - rect.lly < 1;
        if (auto at = placed.find(w.getObjectHandle().getObjGen()); at != placed.end() && !hidden)
          f.widgets.push_back(at->second);
      }
      if (!f.widgets.empty()) out.push_back(std::move(f));
    }
  } catch (const std::exception&) {
  }
  return out;
}

void measure_corpus(const fs::path& corpus, const fs::path& work) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.path().extension() == ".pdf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int forms = 0, widgets = 0, exact[2] = {}, failed = 0, fills = 0;
  std::printf("%-32s %-14s %-9s %-9s %s\n", "form", "script", "poppler", "PDFium", "widgets");
  for (const auto& pdf : files) {
    const auto fields = text_fields(pdf);
    if (fields.empty()) continue;
    ++forms;
    for (const auto& s : kSamples) {
      velk::FillSpec spec;
      const size_t length = velk::char_count(s.value);
      for (const auto& f : fields)
        if (f.max_length < 0 || size_t(f.max_length) >= length) spec.values[f.name] = s.value;
      const fs::path out = work / "corpus filled.pdf";
      ++fills;
      if (auto filled = velk::fill_pages_task(pdf, out, spec); !filled) {
        std::printf("%-32s %-14s failed: %s\n", pdf.filename().c_str(), s.script.c_str(), filled.error().text().c_str());
        ++failed;
        continue;
      }
      int n = 0, ok[2] = {};
      for (const auto& f : fields) {
        if (!spec.values.contains(f.name)) continue;
        for (const auto& [page, index] : f.widgets) {
          write_alone(out, page, index, work / "alone.pdf", work / "alone flattened.pdf");
          const std::string read[2] = {poppler_page(work / "alone.pdf", page),
                                       pdfium_page(work / "alone flattened.pdf", page)};
          ++n;
          for (int r = 0; r < 2; ++r) {
            const bool good = reads_back(read[r], s.value, false) || (f.several_lines && reads_back(read[r], s.value, true));
            ok[r] += good;
            if (!good)
              std::printf("    %s %s: %s\n", r ? "PDFium" : "poppler", f.name.c_str(), squeezed(read[r], false).c_str());
          }
        }
      }
      widgets += n;
      exact[0] += ok[0];
      exact[1] += ok[1];
      std::printf("%-32s %-14s %3d/%-5d %3d/%-5d\n", pdf.filename().c_str(), s.script.c_str(), ok[0], n, ok[1], n);
    }
  }
  std::printf("corpus: %d forms, %d fills (%d failed); widgets read back exactly: %d/%d poppler, %d/%d PDFium\n", forms,
              fills, failed, exact[0], widgets, exact[1], widgets);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velk-bench-fill-scripts WORK_DIR [CORPUS_DIR]\n");
    return 2;
  }
  const fs::path work = argv[1];
  fs::create_directories(work);
  Tally last, further;
  std::printf("== values of last time\n");
  measure_samples(kSamples, work, last);
  std::printf("== further values\n");
  measure_samples(kFurther, work, further);
  if (argc > 2) measure_corpus(argv[2], work);
  return 0;
}
