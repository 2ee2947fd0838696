#pragma once
// PDF/A-2b by rebuilding: every page becomes a 200-dpi JPEG filling a page of
// its size, with the page's words laid over it in transparent ink, and typst
// writes the result with the PDF/A standard. Typst holds every page it lays
// out until it writes the file, so a long document is compiled in parts, each
// by its own run, which are then joined (pdfa_join.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "engines/pdf/page/pdf_tables.h"

namespace velk {

struct PdfaWord {
  std::string text;
  float x = 0;     // points from the page's left edge
  float y = 0;     // points from the page's top edge to the word's top
  float size = 1;  // the first character's height
  float width = 0;  // from the first character's left to the last one's right
  int turn = 0;     // quarter turns clockwise the word runs on the page; x, y
                    // are then its first character's top-left corner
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
std::string pdfa_typst_source(std::span<const PdfaPage> pages);

// The file name, without extension, of part k (from 1) of a document compiled
// in parts: "part-0001".
std::string pdfa_part_name(size_t part);

// The memory a Typst run holds for `page` while compiling it: its decoded
// picture and its laid-out words, in bytes.
uint64_t pdfa_page_memory(const PdfaPage& page);

// The pages in consecutive parts, each as (first index, count), so that a
// part's Typst run stays within `budget` bytes (its own start included); a
// page that alone is larger gets a part of its own.
std::vector<std::pair<size_t, size_t>> pdfa_parts(std::span<const PdfaPage> pages, uint64_t budget);

// Compiles `pages` of `source`, whose pictures are in `work_dir`, into the
// PDF/A file `output`: one Typst run for a document that fits one run's
// share of the engine memory limit, else a run per part, several side by
// side (their shares together within the limit), joined in a helper, which
// also brings the source's bookmarks over. Progress goes from 0 to 1 as the
// parts are written. A stop request kills every run.
Status pdfa_compile(std::span<const PdfaPage> pages, const std::filesystem::path& source,
                    const std::filesystem::path& work_dir, const std::filesystem::path& output,
                    const std::function<void(double)>& progress, std::stop_token stop);

}  // namespace velk
