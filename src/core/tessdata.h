#pragma once
// Tesseract's language data beside its sidecar program, shared by every use
// of text recognition.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace velk {

// The "tessdata" folder beside the sidecar program "tesseract" (it must hold
// "eng.traineddata"), checked to hold "{language}.traineddata" for each language asked.
Result<std::filesystem::path> tessdata_dir(const std::vector<std::string>& languages);

// Tesseract's "-l" value: "eng" then "amh", each once, joined with "+".
std::string tesseract_languages(const std::vector<std::string>& languages);

}  // namespace velk
