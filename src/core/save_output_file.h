#pragma once
// Publishing an encoded output: written to a hidden ".{stem}.{uuid}.part"
// file in the output folder, then moved to the first free name.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/output_name.h"
#include "core/result.h"

namespace velk {

// Io when writing or moving fails; Cancelled (and no file left) when
// `cancelled` reports true after the bytes are written.
Result<std::filesystem::path> save_output_file(const std::filesystem::path& dir, const OutputStem& stem,
                                               const std::string& ext, std::string_view bytes,
                                               const std::function<bool()>& cancelled);

}  // namespace velk
