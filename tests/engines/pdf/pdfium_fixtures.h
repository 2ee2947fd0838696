#pragma once
// PDFs for the PDFium tests: pages drawn by Ghostscript, hand-written
// objects with their cross-reference table rebuilt by qpdf, and helpers that
// look at the results with the poppler tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velk::test {

// `pages` pages of width x height points through ps2pdf; `body` is PostScript
// run on every page with the page number in `n`.
inline std::filesystem::path ps_pdf(const TempDir& dir, const std::string& name, int pages, double width,
                                    double height, const std::string& body = "72 700 moveto (Page ) show n 3 string cvs show") {
  const auto ps = dir / (name + ".ps");
  const auto pdf = dir / (name + ".pdf");
  std::ostringstream s;
  s << "%!PS\n<< /PageSize [" << width << " " << height << "] >> setpagedevice\n"
    << "/Helvetica findfont 24 scalefont setfont\n"
    << "1 1 " << pages << " { /n exch def " << body << " showpage } for\n";
  write_file(ps, s.str());
  auto r = run_shell("ps2pdf -dAutoRotatePages=/None " + shell_quote(ps.string()) + " " + shell_quote(pdf.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return pdf;
}

// A copy of `pdf` that opens only with the password "view" (owner "master"),
// encrypted by qpdf with a key of `bits`: 40 (RC4, R2), 128 (RC4, R3) or 256 (AES, R6).
inline std::filesystem::path locked_pdf(const TempDir& dir, const std::filesystem::path& pdf, int bits) {
  const auto out = dir / (pdf.stem().string() + " locked " + std::to_string(bits) + ".pdf");
  auto r = run_shell("qpdf --allow-weak-crypto --encrypt view master " + std::to_string(bits) +
                     (bits == 128 ? " --use-aes=n" : "") + " -- " + shell_quote(pdf.string()) + " " +
                     shell_quote(out.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return out;
}

// A PDF from numbered objects ("1 0 obj" is objects[0]); qpdf writes the
// cross-reference table. `trailer` adds entries to the trailer (/Info).
inline std::filesystem::path objects_pdf(const TempDir& dir, const std::string& name,
                                         const std::vector<std::string>& objects, const std::string& trailer = {}) {
  std::string text = "%PDF-1.7\n";
  for (size_t i = 0; i < objects.size(); ++i) text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer + " >>\n%%EOF\n";
  const auto raw = dir / (name + ".raw.pdf");
  const auto pdf = dir / (name + ".pdf");
  write_file(raw, text);
  auto r = run_shell("qpdf --object-streams=disable " + shell_quote(raw.string()) + " " + shell_quote(pdf.string()));
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;  // 3: warnings about the rebuilt table
  std::filesystem::remove(raw);
  return pdf;
}

// A content stream object.
inline std::string stream_object(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// What `file` says of a picture: "PNG image data, 1224 x 1584, 8-bit/color
// RGBA, ..." or "JPEG image data, ..., 612x792, components 3".
inline std::string picture_info(const std::filesystem::path& p) {
  return run_shell("file -b " + shell_quote(p.string())).out;
}

// One "width height color" line per picture in a PDF (pdfimages -list);
// with `with_type` led by its type ("image", "smask", "mask", "stencil").
inline std::vector<std::string> pdf_images(const std::filesystem::path& pdf, bool with_type = false) {
  auto r = run_shell("pdfimages -list " + shell_quote(pdf.string()) + " | tail -n +3 | awk '{print " +
                     (with_type ? "$3, " : "") + "$4, $5, $6}'");
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// "MediaBox: ..." and "CropBox: ..." lines of a page (pdfinfo -box).
inline std::string page_boxes(const std::filesystem::path& pdf, int page = 1) {
  auto r = run_shell("pdfinfo -box -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                     shell_quote(pdf.string()) + " | grep -E 'Page +[0-9]+ +(MediaBox|CropBox)' | sed -E 's/ +/ /g'");
  return r.out;
}

// A copy of `pdf` whose pages all carry /Rotate `degrees`.
inline std::filesystem::path rotated_copy(const TempDir& dir, const std::filesystem::path& pdf, int degrees) {
  const auto out = dir / (pdf.stem().string() + " rotated.pdf");
  auto r = run_shell("qpdf --rotate=+" + std::to_string(degrees) + " " + shell_quote(pdf.string()) + " " +
                     shell_quote(out.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return out;
}

// One Letter-sized page whose media box starts 100 points up, [0 100 612 892],
// with `text` in Helvetica 24 at (72, 800) and (72, 130).
inline std::filesystem::path offset_box_pdf(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string content = "BT /F1 24 Tf 72 800 Td (" + text + ") Tj ET BT /F1 24 Tf 72 130 Td (" + text + ") Tj ET";
  return objects_pdf(dir, name,
                     {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 100 612 892] /Resources << /Font << /F1 5 0 R >> >> "
                      "/Contents 4 0 R >>",
                      stream_object("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// A font (/F2 of shown_page_pdf) whose codes A to L stand for Japanese:
// 縦 書 き の 文 章 を 右 か ら 読 む. Glyphs are Helvetica's; readers take
// the text from this map.
inline const std::string kJapaneseCMap =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Kana def /CMapType 2 def\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "12 beginbfchar <41> <7E26> <42> <66F8> <43> <304D> <44> <306E> <45> <6587> <46> <7AE0>\n"
    "<47> <3092> <48> <53F3> <49> <304B> <4A> <3089> <4B> <8AAD> <4C> <3080> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// One page of 612 x 792 points as shown, `content` drawn in its coordinates
// with /F1 as Helvetica and /F2 as the Japanese stand-in above. Turned, the page lies sideways in the file, with
// boxes away from 0,0 (media [0 0 892 712], crop [50 50 842 662]), is shown
// upright by its /Rotate 90, and its content is drawn turned to match, as
// printers write landscape pages.
inline std::filesystem::path shown_page_pdf(const TempDir& dir, const std::string& name, const std::string& content,
                                            bool turned) {
  const std::string boxes = turned ? "/MediaBox [0 0 892 712] /CropBox [50 50 842 662] /Rotate 90" : "/MediaBox [0 0 612 792]";
  const std::string drawn = turned ? "q 0 1 -1 0 842 50 cm " + content + " Q" : content;
  return objects_pdf(dir, name,
                     {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R " + boxes +
                          " /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
                      stream_object("", drawn), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>",
                      stream_object("", kJapaneseCMap)});
}

// The text of one page (pdftotext, layout kept), or of all pages with 0.
inline std::string pdf_text(const std::filesystem::path& pdf, int page = 0) {
  const std::string range = page > 0 ? "-f " + std::to_string(page) + " -l " + std::to_string(page) + " " : "";
  return run_shell("pdftotext -layout " + range + shell_quote(pdf.string()) + " -").out;
}

// `s` without white space at either end.
inline std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  return s;
}

// The whole file decompressed, as qpdf writes it for reading.
inline std::string decompressed(const std::filesystem::path& pdf) {
  auto r = run_shell("qpdf --qdf --object-streams=disable " + shell_quote(pdf.string()) + " -");
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
  return r.out;
}

// A word and its box on the shown page, in points from the top-left corner
// (pdftotext -bbox).
struct WordBox {
  std::string text;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};
inline std::vector<WordBox> word_boxes(const std::filesystem::path& pdf, int page) {
  auto r = run_shell("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                     shell_quote(pdf.string()) + " - | grep '<word'");
  std::vector<WordBox> words;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    WordBox w;
    auto attr = [&](const std::string& name) {
      const auto at = line.find(name + "=\"");
      return at == std::string::npos ? 0.0 : std::stod(line.substr(at + name.size() + 2));
    };
    w.x_min = attr("xMin"), w.y_min = attr("yMin"), w.x_max = attr("xMax"), w.y_max = attr("yMax");
    const auto open = line.find('>'), close = line.rfind("</word>");
    if (open != std::string::npos && close != std::string::npos) w.text = line.substr(open + 1, close - open - 1);
    words.push_back(w);
  }
  return words;
}

// One page rendered by poppler at `dpi` (pdftoppm), as RGB rows.
struct PagePixels {
  int width = 0, height = 0;
  std::string rgb;
  // R, G, B of the pixel under a point measured from the top-left corner.
  std::array<int, 3> at_point(double x, double y, int dpi) const {
    const int px = std::clamp(int(x * dpi / 72.0), 0, width - 1), py = std::clamp(int(y * dpi / 72.0), 0, height - 1);
    const size_t i = (size_t(py) * size_t(width) + size_t(px)) * 3;
    return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
  }
};
inline PagePixels render_with_poppler(const TempDir& dir, const std::filesystem::path& pdf, int page, int dpi) {
  const auto base = dir / "poppler-page";
  auto r = run_shell("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                     std::to_string(page) + " -singlefile " + shell_quote(pdf.string()) + " " +
                     shell_quote(base.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string ppm = read_file(base.string() + ".ppm");
  PagePixels p;
  std::istringstream in(ppm);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  p.rgb = ppm.substr(size_t(in.tellg()));
  EXPECT_EQ(p.rgb.size(), size_t(p.width) * size_t(p.height) * 3);
  return p;
}

// Names in a folder that are hidden temporary outputs.
inline std::vector<std::string> part_files(const std::filesystem::path& dir) {
  std::vector<std::string> parts;
  for (const auto& n : list_dir(dir))
    if (n.size() > 5 && n.substr(n.size() - 5) == ".part") parts.push_back(n);
  return parts;
}

}  // namespace velk::test
