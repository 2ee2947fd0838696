#pragma once
// Base64 of RFC 4648's standard alphabet with "=" padding.
#include <optional>
#include <string>
#include <string_view>

namespace velk {

std::string base64_encode(std::string_view bytes);

// Strict: canonical padding and trailing bits, no white space or other
// characters. Nothing when the text is not exactly such Base64.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace velk
