/*
 * Parses colour option text into one byte each for red, green and blue, two hexadecimal digits per
 * channel in that order. It accepts either letter case, and on refusal it quotes the input as a
 * JSON string.
 */
#include "engines/picture/hex_color.h"
#include "core/json.h"

#include <nlohmann/json.hpp>

namespace velk {

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Result<RgbColor> parse_hex_color(std::string_view text) {
  // The replace error handler makes invalid UTF-8 in the text come out as replacement characters
  // instead of throwing while the message is built.
  auto refuse = [&] { return AppError::invalid_options(
        "bad color " + velk::Json(std::string(text)).dump(-1, ' ', false, velk::Json::error_handler_t::replace)); };
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  if (digits.size() != 6) return refuse();
  uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(digits[2 * i]);
    const int lo = hex_digit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return refuse();
    // For example, "ff" gives 15 * 16 + 15 = 255, and "0a" gives 10.
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return RgbColor{bytes[0], bytes[1], bytes[2]};
}

}  // namespace velk
