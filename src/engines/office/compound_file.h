#pragma once
// The compound-file container of legacy Office files: one named stream read
// out whole. Every sector number, offset and size is checked against the
// file, and a sector chain that comes back on itself fails the read.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace velk {

// The first stream among `names` (compared without regard to ASCII case)
// that the container holds. Errors are `reader_error` texts.
Result<std::string> read_compound_stream(std::string_view file, const std::vector<std::string>& names);

}  // namespace velk
