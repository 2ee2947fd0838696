#include "sandbox/tessdata.h"

#include <fmt/format.h>

#include <algorithm>

#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;

Result<fs::path> tessdata_dir(const std::vector<std::string>& languages) {
  // The folder is found through the English data, which every use needs
  // present: without it the engine counts as missing, whatever was chosen.
  VELK_TRY_ASSIGN(eng, find_sidecar_data("tesseract", fs::path("tessdata") / "eng.traineddata"));
  const fs::path dir = eng.parent_path();
  std::error_code ec;
  for (const auto& lang : languages) {
    if (!fs::is_regular_file(dir / (lang + ".traineddata"), ec))
      return AppError::message(fmt::format("OCR language data for {} is missing. Reinstall the app.", lang));
  }
  return dir;
}

std::vector<std::string> ocr_language_codes(const std::vector<OcrLanguage>& languages) {
  std::vector<std::string> codes;
  codes.reserve(languages.size());
  for (OcrLanguage l : languages) codes.emplace_back(l == OcrLanguage::Eng ? "eng" : "amh");
  return codes;
}

std::string tesseract_languages(const std::vector<std::string>& languages) {
  std::string out;
  for (const char* lang : {"eng", "amh"}) {
    if (std::find(languages.begin(), languages.end(), lang) == languages.end()) continue;
    if (!out.empty()) out += '+';
    out += lang;
  }
  return out;
}

}  // namespace velk
