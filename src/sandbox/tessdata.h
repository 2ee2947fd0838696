#pragma once
// Tesseract's language data beside its sidecar program, shared by every use
// of text recognition.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace velk {

// The languages text recognition knows; each code ("eng", "amh") is given to
// Tesseract and names the language's data file.
enum class OcrLanguage { Eng, Amh };

// The codes of the languages, in list order.
std::vector<std::string> ocr_language_codes(const std::vector<OcrLanguage>& languages);

// The folder "tesseract/tessdata" of the first sidecar search folder where it
// holds "eng.traineddata" (else the missing-engine error naming "tesseract"),
// checked to hold "{language}.traineddata" for each language asked.
Result<std::filesystem::path> tessdata_dir(const std::vector<std::string>& languages);

// Tesseract's "-l" value: "eng" then "amh", each once, joined with "+".
std::string tesseract_languages(const std::vector<std::string>& languages);

}  // namespace velk
