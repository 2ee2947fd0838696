#pragma once
// Finding the engines installed beside the program (qpdf, ffmpeg, tesseract,
// ...) and the data beside them (PDFium, tessdata).
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace velk {

// VELK_BIN_DIR (when set and not empty), the resource folder, the program's folder.
std::vector<std::filesystem::path> sidecar_search_dirs();

// The first of "{name}-x86_64-unknown-linux-gnu", "{name}", "{name}/{name}"
// that is a regular file, folder by folder.
Result<std::filesystem::path> locate_sidecar(const std::string& name);

// "<search dir>/<folder>/<relative>" for the first search folder where it is a file.
Result<std::filesystem::path> find_sidecar_data(const std::string& folder, const std::filesystem::path& relative);

// The missing-engine sentence for a program or data folder.
std::string missing_engine_message(const std::string& name);

}  // namespace velk
