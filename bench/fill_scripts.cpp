// Whether filled form values read back as written, script by script: one
// form with a text field and a comb field (one cell a letter, two cells to
// spare) for each value, filled by the program's "fill" job, then read in
// each field's box by poppler (pdftotext), and by PDFium (the program's own
// page text, which reads page content only) on a copy that holds that field
// alone, flattened into the page by qpdf as printing does: PDFium places the
// letters of a marked span's /ActualText at the span's box before the
// flattening's move, so its text is read in its order, not by place. A text
// field reads back when
// its words come out in order (runs of white space count as one); a comb
// field when its letters do (white space between cells aside). Prints one
// row a value and the count that read back.
//
//   velk-bench-fill-scripts WORK_DIR
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <filesystem>
#include <map>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velk-bench-fill-scripts WORK_DIR\n");
    return 2;
  }
  const fs::path work = argv[1];
  fs::create_directories(work);
  std::vector<Field> fields;
  velk::FillSpec spec;
  double y = 760;
  for (const auto& s : kSamples) {
    const std::string key = std::to_string(fields.size() / 2);
    fields.push_back({"text" + key, s.value, false, 40, y - 20, 330, y});
    const double cells = double(velk::char_count(s.value) + 2);
    fields.push_back({"comb" + key, s.value, true, 340, y - 20, 340 + 14 * cells, y});
    spec.values["text" + key] = s.value;
    spec.values["comb" + key] = s.value;
    y -= 28;
  }
  const fs::path in = work / "scripts.pdf", out = work / "scripts filled.pdf";
  write_form(in, fields);
  if (auto filled = velk::fill_pages_task(in, out, spec); !filled) {
    std::fprintf(stderr, "fill failed: %s\n", filled.error().text().c_str());
    return 1;
  }
  // What PDFium reads of the field at `index` alone, flattened.
  const auto pdfium_text = [&](size_t index) {
    const fs::path alone = work / "alone.pdf", flat = work / "alone flattened.pdf";
    {
      QPDF pdf;
      pdf.processFile(out.c_str());
      auto page = pdf.getAllPages().front();
      page.replaceKey("/Annots", QPDFObjectHandle::newArray({page.getKey("/Annots").getArrayItem(int(index))}));
      QPDFWriter writer(pdf, alone.c_str());
      writer.write();
    }
    run("qpdf --flatten-annotations=all " + shell_quote(alone.string()) + " " + shell_quote(flat.string()));
    std::string text;
    if (auto chars = velk::collect_page_chars_task(flat); chars && !chars->empty())
      for (const auto& c : chars->front()) velk::append_utf8(text, c.ch);
    return text;
  };
  int exact[2][2] = {};  // [comb][reader]
  std::printf("%-14s %-5s %-8s %-8s %s\n", "script", "field", "poppler", "PDFium", "read (poppler | PDFium)");
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    const int w = int(f.x1 - f.x0) + 2, h = int(f.y1 - f.y0) + 2;
    const std::string poppler =
        run("pdftotext -q -x " + std::to_string(int(f.x0) - 1) + " -y " + std::to_string(int(792 - f.y1) - 1) +
            " -W " + std::to_string(w) + " -H " + std::to_string(h) + " " + shell_quote(out.string()) + " -");
    const std::string pdfium = pdfium_text(i);
    const std::string want = squeezed(f.value, f.comb);
    const bool ok_poppler = squeezed(poppler, f.comb) == want, ok_pdfium = squeezed(pdfium, f.comb) == want;
    exact[f.comb][0] += ok_poppler;
    exact[f.comb][1] += ok_pdfium;
    std::printf("%-14s %-5s %-8s %-8s %s | %s\n", kSamples[i / 2].script.c_str(), f.comb ? "comb" : "text",
                ok_poppler ? "exact" : "WRONG", ok_pdfium ? "exact" : "WRONG", squeezed(poppler, false).c_str(),
                squeezed(pdfium, false).c_str());
  }
  const int n = int(kSamples.size());
  std::printf("read back exactly: text fields %d/%d poppler, %d/%d PDFium; comb fields %d/%d poppler, %d/%d PDFium\n",
              exact[0][0], n, exact[0][1], n, exact[1][0], n, exact[1][1], n);
  return 0;
}
