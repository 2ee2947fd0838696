/*
 * Finds Tesseract's language data in a "tessdata" folder beside the located sidecar program and
 * builds its "-l" value from the requested languages.
 */
#include "core/tessdata.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/sidecar.h"

namespace velk {
namespace fs = std::filesystem;

Result<fs::path> tessdata_dir(const std::vector<std::string>& languages) {
  VELK_TRY_ASSIGN(program, locate_sidecar("tesseract"));
  const fs::path dir = program.parent_path() / "tessdata";
  std::error_code ec;
  if (!fs::is_regular_file(dir / "eng.traineddata", ec)) return AppError::message("tessdata folder missing");
  for (const auto& lang : languages) {
    // The error_code overload makes a file system error count as missing data instead of throwing.
    if (!fs::is_regular_file(dir / (lang + ".traineddata"), ec))
      return AppError::message(fmt::format("OCR language data for {} is missing. Reinstall the app.", lang));
  }
  return dir;
}

std::string tesseract_languages(const std::vector<std::string>& languages) {
  std::string out;
  // Only these two are ever emitted, in this order, whatever the request order; other languages
  // and duplicates drop out. {"amh","eng","eng"} gives "eng+amh", and none of them gives an empty
  // string.
  for (const char* lang : {"eng", "amh"}) {
    if (std::find(languages.begin(), languages.end(), lang) == languages.end()) continue;
    if (!out.empty()) out += '+';
    out += lang;
  }
  return out;
}

}  // namespace velk
