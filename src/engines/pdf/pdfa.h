#pragma once
// PDF/A-2b by rebuilding: every page becomes a 200-dpi JPEG filling a page of
// its size, with the page's words laid over it in transparent ink, and typst
// writes the result with the PDF/A standard.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/pdf/pdf_tables.h"

namespace velk {

struct PdfaWord {
  std::string text;
  float x = 0;     // points from the page's left edge
  float y = 0;     // points from the page's top edge to the word's top
  float size = 1;  // the first character's height
  float width = 0;  // from the first character's left to the last one's right
};

struct PdfaPage {
  std::string image;  // "p0001.jpg" ... inside the work folder
  std::vector<PdfaWord> words;
  float width = 0;  // points
  float height = 0;
};

// Which characters some installed font can show.
using CharCoverage = std::function<bool(char32_t)>;

// The words of a page's lines, each left with only the characters `covers`
// accepts; words left empty are dropped.
std::vector<PdfaWord> pdfa_words(const std::vector<TextLine>& lines, float page_height, const CharCoverage& covers);

// The name of page n (from 1): "p0001.jpg", ..., "p10000.jpg".
std::string pdfa_image_name(int page);

// Renders every page into `work_dir` and collects its words (PDFium helpers).
Result<std::vector<PdfaPage>> pdfa_pages_task(const std::filesystem::path& pdf, const std::filesystem::path& work_dir,
                                              const std::function<bool()>& cancelled,
                                              const std::function<void(double)>& progress, const CharCoverage& covers);

// The Typst source placing the pages' pictures and invisible words.
std::string pdfa_typst_source(const std::vector<PdfaPage>& pages);

}  // namespace velk
