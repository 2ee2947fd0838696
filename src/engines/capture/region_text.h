#pragma once
// Reading the text of a captured region with Tesseract.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/picture/picture.h"

namespace velk {

// Small regions are enlarged before recognition: x3 below 401 rows, x2 up to
// 1200 rows, none above.
uint32_t ocr_enlargement(uint32_t height);

// Tesseract's arguments for "region.png" written to standard output.
std::vector<std::string> ocr_region(const std::filesystem::path& image, const std::vector<std::string>& languages,
                                    const std::filesystem::path& tessdata);

// The recognised text, trimmed (possibly empty). An empty language list
// means English. Runs Tesseract for at most 10 minutes.
Result<std::string> read_region_text(const Picture& rgba, std::vector<std::string> languages);

}  // namespace velk
