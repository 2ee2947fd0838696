#pragma once
// How many pixels of a picture make an inch, across and down: what sets the
// size of its page in a PDF.
#include <optional>

namespace velk {

struct PixelDensity {
  double x = 96;
  double y = 96;
};

// A picture that states no density, or one no scan or print has (below 36
// or above 1200 pixels per inch, e.g. a 1 or 72000 written by mistake),
// is taken at 96 pixels per inch.
inline constexpr PixelDensity kDefaultDensity{96, 96};

// The stated density if a page can take it.
inline std::optional<PixelDensity> usable_density(std::optional<PixelDensity> stated) {
  const auto sane = [](double v) { return v >= 36 && v <= 1200; };  // false for NaN too
  if (!stated || !sane(stated->x) || !sane(stated->y)) return std::nullopt;
  return stated;
}

// Per inch from a value per centimetre and per metre.
inline constexpr double kCmPerInch = 2.54;
inline constexpr double kMetresPerInch = 0.0254;

}  // namespace velk
