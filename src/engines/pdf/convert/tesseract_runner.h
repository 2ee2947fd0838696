#pragma once
// One page picture recognised by Tesseract into a one-page PDF with an
// invisible text layer ("{base}.pdf") and, on request, its text ("{base}.txt").
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/pdf/options/pdf_options.h"
#include "sandbox/engine_memory_watch.h"

namespace velk {

struct TesseractPage {
  std::filesystem::path picture;
  std::filesystem::path base;  // output path without extension
  uint32_t dpi = 300;          // the picture's resolution: it sets the output page's size
};

// "--tessdata-dir" DIR PICTURE BASE "-l" LANGS "--dpi" DPI "--psm" "1" "-c"
// "hocr_char_boxes=1" "pdf" "hocr" ["txt"]: "{base}.hocr" holds the words
// and their letters' boxes.
std::vector<std::string> tesseract_args(const TesseractPage& page, const std::vector<OcrLanguage>& languages,
                                        const std::filesystem::path& tessdata, bool also_text);

// Whether a file's first bytes are those of a picture format Tesseract
// decodes (JPEG, PNG, TIFF, BMP, GIF, WebP, PNM, JPEG 2000). Anything else it
// would read as a list of picture paths.
bool tesseract_picture_signature(std::string_view head);

// Whether Tesseract puts a picture with these first bytes into its PDF as it
// is (PNG, JPEG, GIF): any other it copies through a file in /tmp first.
bool tesseract_embeds_directly(std::string_view head);

// Runs Tesseract on one page, single-threaded (pages run side by side), for
// at most 600 s. Success needs exit code 0 and "{base}.pdf"; otherwise
// "Tesseract failed: ..." from the last lines of its error output, then its
// standard output. A stop request kills it and gives Cancelled.
// With `shared`, it runs within the memory the job's engines share; a run
// stopped for what it held beside them sets `crowded_out` (alone it may fit).
Status run_tesseract(const TesseractPage& page, const std::vector<OcrLanguage>& languages,
                     const std::filesystem::path& tessdata, bool also_text, std::stop_token stop = {},
                     const SharedEngineMemory* shared = nullptr, bool* crowded_out = nullptr);

}  // namespace velk
