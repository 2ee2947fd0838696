#pragma once
// Sizes as messages say them.
#include <cstdint>
#include <string>

namespace velk {

// A size in words for messages: "1.5 GB", "512 MB".
std::string size_words(uint64_t bytes);

}  // namespace velk
