/*
 * Draws a watermark onto a picture that has been converted to 8-bit RGBA. The watermark is either
 * a line of text rendered through FreeType or a logo picture resized by resize_lanczos3_window.
 * Both paths work out the overlay's full size, place it with place_overlay, and clip it with
 * visible_part, so only the pixels that land on the picture are ever built. Text is drawn into a
 * canvas the size of that window in two passes, a half-strength black shadow and then the coloured
 * text. blend then mixes the canvas, or the resized logo part, onto the picture, scaled by the
 * opacity.
 */
#include "engines/image/watermark.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/picture/font_lookup.h"
#include "engines/picture/hex_color.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_resample.h"
#include "engines/picture/picture_convert.h"
#include "engines/picture/text_shaping.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Rounds half away from zero, then saturates to 0..2^32-1.
uint64_t size_of(float v) {
  const double r = std::round(double(v));
  // NaN and negative values fail r > 0 and give 0. For example, -0.4 rounds to -0 and gives 0,
  // while 2.5 rounds to 3.
  if (!(r > 0)) return 0;
  return r >= 4294967295.0 ? 4294967295u : uint64_t(r);
}

// The part of an ow x oh overlay at `spot` that lands on the picture, in
// overlay coordinates.
struct Window {
  // x0 and y0 are the window's offset inside the overlay; w and h are its size.
  uint32_t x0 = 0, y0 = 0, w = 0, h = 0;
  bool empty() const { return w == 0 || h == 0; }
};
// For W = 100, ow = 30 and spot.x = -10: x0 = 10, x1 = min(30, 110) = 30, so w = 20. For spot.x =
// 90: x0 = 0, x1 = min(30, 10) = 10, so w = 10. An overlay wholly off the picture returns the
// empty window.
Window visible_part(uint32_t W, uint32_t H, uint64_t ow, uint64_t oh, OverlaySpot spot) {
  const int64_t x0 = std::max<int64_t>(0, -spot.x), y0 = std::max<int64_t>(0, -spot.y);
  const int64_t x1 = std::min<int64_t>(int64_t(ow), int64_t(W) - spot.x);
  const int64_t y1 = std::min<int64_t>(int64_t(oh), int64_t(H) - spot.y);
  if (x1 <= x0 || y1 <= y0) return {};
  return {uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
}

// Blends the window's RGBA pixels onto the picture.
void blend(Picture& pic, const std::vector<uint8_t>& overlay, const Window& win, OverlaySpot spot, float opacity) {
  for (uint32_t oy = 0; oy < win.h; ++oy) {
    const int64_t ty = spot.y + win.y0 + oy;
    // The overlay holds only the window, so its rows are win.w pixels wide. The picture row is
    // read at the overlay spot plus the window offset, with 4 bytes per pixel.
    const uint8_t* s = &overlay[size_t(oy) * win.w * 4];
    uint8_t* d = &pic.pixels[(size_t(ty) * pic.width + size_t(spot.x + win.x0)) * 4];
    for (uint32_t ox = 0; ox < win.w; ++ox, s += 4, d += 4) {
      // The effective alpha is the source alpha times the opacity. Fully transparent source pixels
      // are skipped, which leaves the destination untouched.
      const float a = (float(s[3]) / 255.f) * opacity;
      if (a <= 0) continue;
      for (int c = 0; c < 3; ++c)
        d[c] = uint8_t(std::clamp(std::round(float(d[c]) * (1 - a) + float(s[c]) * a), 0.f, 255.f));
      // Destination alpha moves toward 255 by a. For example, d3 = 0 with a = 0.5 gives
      // round(127.5) = 128.
      d[3] = uint8_t(std::clamp(std::round(float(d[3]) + (255.f - float(d[3])) * a), 0.f, 255.f));
    }
  }
}

// ---- text -----------------------------------------------------------------------

constexpr std::array<std::string_view, 3> kFontFamilies = {"Liberation Sans", "Abyssinica SIL", "DejaVu Sans"};

// The candidate fonts, in order, that draw some character of the text no
// font before them has; with them, the face of each character.
struct TextFonts {
  // Owns each kept FtFace together with its file bytes. FT_New_Memory_Face reads those bytes in
  // place, so they must outlive the faces.
  std::vector<std::unique_ptr<FtFace>> owned;
  // Raw handles in the same order as owned; face_of and the glyph face indices refer to positions
  // in this list.
  std::vector<FT_Face> faces;
  std::vector<size_t> face_of;
};

// White space counts as drawn from the start. A font is kept only if it covers a character that no
// earlier kept font covers. The scan stops once every character is covered and at least one face
// is kept. With none loadable it fails with a message; when faces_for_text finds no assignment it
// fails as unsupported.
Result<TextFonts> choose_fonts(FT_Library lib, const std::u32string& text) {
  TextFonts fonts;
  std::vector<bool> drawn(text.size(), false);
  for (size_t i = 0; i < text.size(); ++i) drawn[i] = is_white_space(text[i]);
  const auto all_drawn = [&] { return std::all_of(drawn.begin(), drawn.end(), [](bool d) { return d; }); };
  const bool blank = all_drawn();
  bool some_font = false;
  for (const FontFile& f : list_regular_fonts(std::span<const std::string_view>(kFontFamilies))) {
    if (all_drawn() && !fonts.faces.empty()) break;
    std::error_code ec;
    // Missing entries are skipped; the error_code overload keeps is_regular_file from throwing.
    if (!fs::is_regular_file(f.path, ec)) continue;
    auto face = std::make_unique<FtFace>();
    VELK_TRY_ASSIGN(data, read_whole_file(f.path));
    // The bytes move into the face before FreeType opens them, so the buffer it reads from stays
    // owned by the face.
    face->data = std::move(data);
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(face->data.data()), FT_Long(face->data.size()),
                           f.index, &face->face) != 0) {
      // A file FreeType cannot open is dropped along with its wrapper.
      face->face = nullptr;
      continue;
    }
    some_font = true;
    // Blank text has nothing to cover, so it keeps the first face that opens; the check on the
    // next pass then ends the loop.
    bool needed = blank && fonts.faces.empty();
    for (size_t i = 0; i < text.size(); ++i)
      if (!drawn[i] && FT_Get_Char_Index(face->face, FT_ULong(text[i])) != 0) drawn[i] = needed = true;
    if (!needed) continue;
    fonts.faces.push_back(face->face);
    fonts.owned.push_back(std::move(face));
  }
  if (!some_font) return AppError::message("no font found for the watermark");
  auto face_of = faces_for_text(text, fonts.faces);
  if (!face_of) return AppError::unsupported_file("no installed font can draw this watermark text");
  fonts.face_of = std::move(*face_of);
  return fonts;
}

// Draws one pass (shadow or text) of the glyphs into the window's canvas.
void draw_pass(std::span<const FT_Face> faces, const ShapedLine& line, float baseline, float offset,
               std::array<uint8_t, 3> colour, float strength, uint64_t cw, uint64_t ch, const Window& win,
               std::vector<uint8_t>& canvas) {
  for (const PlacedGlyph& g : line.glyphs) {
    FT_Face face = faces[g.face];
    // The pen is placed in canvas pixels with y growing downward, hence the subtraction of g.y.
    // The shadow pass shifts both axes by its offset.
    const float ox = g.x + offset, oy = baseline + offset - g.y;
    const double fx = std::floor(double(ox)), fy = std::floor(double(oy));
    // The fractional pen position goes to FreeType as a 26.6 translation, with y negated because
    // FreeType's y axis points up. The bitmap then lands on the integer origin fx, fy.
    FT_Vector delta{FT_Pos(std::lround((ox - fx) * 64)), FT_Pos(-std::lround((oy - fy) * 64))};
    FT_Set_Transform(face, nullptr, &delta);
    const bool loaded = FT_Load_Glyph(face, g.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
    // The transform is cleared so later loads from the same face are not shifted.
    FT_Set_Transform(face, nullptr, nullptr);
    if (!loaded) continue;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) continue;
    // Glyphs wholly outside the visible window are not rendered at all.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    // The control box is in 26.6 units. Dividing by 64 gives pixels around the integer origin, and
    // y is flipped into canvas rows.
    const double left = fx + std::floor(box.xMin / 64.0), right = fx + std::ceil(box.xMax / 64.0);
    const double top = fy - std::ceil(box.yMax / 64.0), bottom = fy - std::floor(box.yMin / 64.0);
    if (right <= win.x0 || left >= double(win.x0) + win.w || bottom <= win.y0 || top >= double(win.y0) + win.h)
      continue;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bm = slot->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r) {
      const double cy = fy - slot->bitmap_top + r;
      if (cy < 0 || cy >= double(ch) || cy < win.y0 || cy >= double(win.y0) + win.h) continue;
      const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
      for (unsigned c = 0; c < bm.width; ++c) {
        const double cx = fx + slot->bitmap_left + c;
        if (cx < 0 || cx >= double(cw) || cx < win.x0 || cx >= double(win.x0) + win.w) continue;
        const float cov = float(src[c]) / 255.f;
        // Coverage is scaled by the pass strength, so a fully covered shadow pixel gets alpha
        // round(0.5 × 255) = 128.
        const auto a = uint8_t(std::clamp(std::round(cov * strength * 255.f), 0.f, 255.f));
        uint8_t* d = &canvas[(size_t(cy - win.y0) * win.w + size_t(cx - win.x0)) * 4];
        // Only a higher alpha replaces a canvas pixel, so overlapping glyphs do not add up. Where
        // the text is more opaque than the earlier shadow pass, the text wins.
        if (a > d[3]) d[0] = colour[0], d[1] = colour[1], d[2] = colour[2], d[3] = a;
      }
    }
  }
}

Result<Picture> draw_text(Picture pic, const watermark::Text& wm) {
  VELK_TRY_ASSIGN(colour, parse_hex_color(wm.color));
  const TextMeasure m = text_measure(pic.width, wm.size);
  const std::u32string text = code_points(wm.text);
  FtLibrary ft;
  if (!ft.lib) return AppError::message("the font library could not start");
  VELK_TRY_ASSIGN(fonts, choose_fonts(ft.lib, text));
  // Each font is scaled so that its ascender to descender spans the size;
  // they share the lowest baseline among them.
  float baseline = 0;
  for (FT_Face face : fonts.faces) {
    // The scale turns font units into pixels so that ascender to descender spans px. For example,
    // ascender 1854, descender -434 and px 48 give s ≈ 0.021.
    const float s = m.px / float(face->ascender - face->descender);
    // Outlines are scaled by s: one em is s * units_per_EM pixels.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(double(s) * face->units_per_EM * 64)), 72, 72) != 0)
      return AppError::unsupported_file("no installed font can draw this watermark text");
    // The baseline sits below the top by the largest scaled ascender, about 38.9 pixels in the
    // example above.
    baseline = std::max(baseline, float(face->ascender) * s);
  }
  const ShapedLine line = shape_line(text, fonts.faces, fonts.face_of);
  // The extra pad leaves room for the shadow, which is offset by pad to the right.
  const uint64_t cw = std::max<uint64_t>(size_of(std::ceil(line.width + m.pad)), 1);
  const uint64_t ch = m.height;

  const OverlaySpot spot = place_overlay(pic.width, pic.height, cw, ch, wm.position);
  const Window win = visible_part(pic.width, pic.height, cw, ch, spot);
  // When nothing of the text lands on the picture, the RGBA picture is returned unchanged.
  if (win.empty()) return pic;
  std::vector<uint8_t> canvas(size_t(win.w) * win.h * 4, 0);
  // The shadow is drawn first so that the text pass, having the higher alpha, replaces it where
  // they overlap.
  draw_pass(fonts.faces, line, baseline, m.pad, {0, 0, 0}, 0.5f, cw, ch, win, canvas);
  draw_pass(fonts.faces, line, baseline, 0, {colour.r, colour.g, colour.b}, 1.0f, cw, ch, win, canvas);
  blend(pic, canvas, win, spot, wm.opacity);
  return pic;
}

// ---- picture --------------------------------------------------------------------

Result<Picture> draw_logo(Picture pic, const watermark::Image& wm, const Picture& logo_picture) {
  const Picture* logo = &logo_picture;
  // The logo width is wm.size percent of the picture width; for example, 20 % of 1000 gives 200.
  // The height keeps the logo's aspect, so a 400 x 100 logo gives 50. The max with 1 avoids
  // division by zero.
  const uint64_t ow = std::max<uint64_t>(size_of(float(pic.width) * wm.size / 100.f), 1);
  const uint64_t oh =
      std::max<uint64_t>(size_of(float(ow) * float(logo->height) / float(std::max(logo->width, 1u))), 1);
  const OverlaySpot spot = place_overlay(pic.width, pic.height, ow, oh, wm.position);
  const Window win = visible_part(pic.width, pic.height, ow, oh, spot);
  if (win.empty()) return pic;
  const Picture part =
      to_rgba8(resize_lanczos3_window(*logo, uint32_t(ow), uint32_t(oh), win.x0, win.y0, win.w, win.h));
  blend(pic, part.pixels, win, spot, wm.opacity);
  return pic;
}

}  // namespace

TextMeasure text_measure(uint32_t width, float size_percent) {
  // The size is at least 6 pixels. For example, width 1000 at 5 % gives px = 50, pad =
  // round(3.125) = 3 and height = ceil(53) = 53.
  const float px = std::max(float(width) * size_percent / 100.f, 6.f);
  const float pad = std::round(std::max(px / 16.f, 1.f));
  return {px, pad, std::max<uint64_t>(size_of(std::ceil(px + pad)), 1)};
}

OverlaySpot place_overlay(uint32_t W, uint32_t H, uint64_t ow, uint64_t oh, WatermarkPosition position) {
  // The margin is 3 % of the shorter side; for example, 1000 x 600 gives 18. Right, bottom and
  // centred spots go negative when the overlay is larger than the picture, and visible_part clips
  // those.
  const int64_t m = int64_t(std::round(float(std::min(W, H)) * 0.03f));
  const int64_t w = W, h = H, iw = int64_t(ow), ih = int64_t(oh);
  switch (position) {
    case WatermarkPosition::TopLeft: return {m, m};
    case WatermarkPosition::TopRight: return {w - m - iw, m};
    case WatermarkPosition::BottomLeft: return {m, h - m - ih};
    case WatermarkPosition::BottomRight: return {w - m - iw, h - m - ih};
    case WatermarkPosition::Center: return {(w - iw) / 2, (h - ih) / 2};
  }
  // Reached only for a value outside the listed positions.
  return {m, m};
}

Result<Picture> read_watermark_logo(const watermark::Image& wm) {
  auto logo = decode_picture_file(wm.path);
  if (!logo) return AppError::unsupported_file(fmt::format("watermark image: {}", logo.error().detail()));
  return logo;
}

Result<Picture> draw_watermark(Picture picture, const Watermark& watermark, const Picture* logo) {
  if (auto* t = std::get_if<watermark::Text>(&watermark)) {
    Picture rgba = to_rgba8(picture);
    // The input is released after conversion so its pixels are not held while drawing.
    picture = {};
    return draw_text(std::move(rgba), *t);
  }
  const auto& wm = std::get<watermark::Image>(watermark);
  std::optional<Picture> read;
  if (!logo) {
    VELK_TRY_ASSIGN(decoded, read_watermark_logo(wm));
    // A logo read here lives in read until the function returns, so the pointer stays valid
    // through draw_logo. A failed read returns before any conversion.
    logo = &read.emplace(std::move(decoded));
  }
  Picture rgba = to_rgba8(picture);
  picture = {};
  return draw_logo(std::move(rgba), wm, *logo);
}

}  // namespace velk
