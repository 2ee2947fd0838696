/*
 * Lays out one line of mixed-script, mixed-direction text as positioned glyphs. faces_for_text
 * gives each character an index into the FreeType faces. shape_line takes FriBidi levels for the
 * whole text and cuts it into runs of one level, face and script. It puts the runs in visual order
 * and shapes each with HarfBuzz on one shared pen. visual_order reorders single characters the
 * same way.
 */
#include "engines/picture/text_shaping.h"

#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <memory>

#include "core/text_rules.h"

namespace velk {

namespace {

// FreeType answers glyph index 0 for a character the face lacks.
bool has_glyph(FT_Face face, char32_t c) { return FT_Get_Char_Index(face, FT_ULong(c)) != 0; }

// Characters that belong to the letter before them, or to no letter.
bool follows_previous(char32_t c) {
  return is_white_space(c) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || is_combining_mark(c);
}

// Owns one HarfBuzz font over a FreeType face; copying is deleted so the font is destroyed once.
struct HbFont {
  hb_font_t* font;
  explicit HbFont(FT_Face face) : font(hb_ft_font_create_referenced(face)) {}
  ~HbFont() { hb_font_destroy(font); }
  HbFont(const HbFont&) = delete;
  HbFont& operator=(const HbFont&) = delete;
};

// start and length count characters of the whole text; face indexes the faces list.
struct Run {
  size_t start = 0, length = 0;
  int level = 0;
  size_t face = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
};

// Runs of one embedding level, face and script; characters of no script of
// their own (spaces, digits, punctuation, marks) join the run they are in.
std::vector<Run> runs_of(const std::u32string& text, const std::vector<FriBidiLevel>& levels,
                         std::span<const size_t> face_of) {
  std::vector<Run> runs;
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
  for (size_t i = 0; i < text.size(); ++i) {
    hb_script_t script = hb_unicode_script(uf, text[i]);
    const bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    if (!runs.empty()) {
      Run& last = runs.back();
      // A neutral character joins any run, and a run still Common takes the first real script it
      // meets: in "1 abc" the digit and space start a Common run that becomes Latin at 'a'.
      const bool same_script = neutral || last.script == HB_SCRIPT_COMMON || last.script == script;
      if (last.level == levels[i] && last.face == face_of[i] && same_script) {
        if (last.script == HB_SCRIPT_COMMON && !neutral) last.script = script;
        ++last.length;
        continue;
      }
    }
    runs.push_back({i, 1, levels[i], face_of[i], neutral ? HB_SCRIPT_COMMON : script});
  }
  return runs;
}

// The runs in visual order: from the highest level down to the lowest odd
// one, every stretch of runs at that level or above is reversed.
void reorder(std::vector<Run>& runs) {
  // lowest_odd stays 255 when no level is odd, so the loop below never runs and left-to-right text
  // keeps its order.
  int highest = 0, lowest_odd = 255;
  for (const Run& r : runs) {
    highest = std::max(highest, r.level);
    if (r.level % 2) lowest_odd = std::min(lowest_odd, r.level);
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    // With run levels 0, 1, 1, 0 the pass at level 1 reverses the middle two runs.
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(j));
      i = j;
    }
  }
}

// Each character's embedding level, the line's direction decided by its
// first strong letter.
std::vector<FriBidiLevel> bidi_levels(const std::u32string& text, bool* right_to_left = nullptr) {
  const auto n = FriBidiStrIndex(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size(), 0);
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  fribidi_get_bidi_types(chars, n, types.data());
  fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
  // FRIBIDI_PAR_ON lets FriBidi pick the direction and write back the one it chose.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  // On failure every character falls back to level 0, left to right.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    direction = FRIBIDI_PAR_LTR;
  }
  if (right_to_left) *right_to_left = direction == FRIBIDI_PAR_RTL;
  return levels;
}

}  // namespace

// A character that follows_previous keeps its base letter's face when that face can draw it;
// otherwise it takes the first face that has it. If no face has it, the result is nullopt, except
// for white space, ZWNJ and ZWJ, which keep index 0.
std::optional<std::vector<size_t>> faces_for_text(const std::u32string& text, std::span<const FT_Face> faces) {
  std::vector<size_t> out(text.size(), 0);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (i > 0 && follows_previous(c) && (is_white_space(c) || has_glyph(faces[out[i - 1]], c))) {
      out[i] = out[i - 1];
      continue;
    }
    const auto found =
        std::find_if(faces.begin(), faces.end(), [&](FT_Face f) { return has_glyph(f, c); });
    if (found != faces.end()) out[i] = size_t(found - faces.begin());
    else if (!is_white_space(c) && c != 0x200C && c != 0x200D) return std::nullopt;
  }
  return out;
}

// Each character is its own one-long run, so reorder gives character order: levels 0, 0, 1, 1 give
// 0, 1, 3, 2.
std::vector<size_t> visual_order(const std::u32string& text, bool* right_to_left) {
  const auto levels = bidi_levels(text, right_to_left);
  std::vector<Run> chars;
  for (size_t i = 0; i < text.size(); ++i) chars.push_back({i, 1, levels[i]});
  reorder(chars);
  std::vector<size_t> order;
  for (const Run& c : chars) order.push_back(c.start);
  return order;
}

ShapedLine shape_line(const std::u32string& text, std::span<const FT_Face> faces, std::span<const size_t> face_of,
                      size_t from, size_t to) {
  ShapedLine line;
  to = std::min(to, text.size());
  if (from >= to) return line;
  // Levels and runs come from the whole text, so a line cut from a paragraph keeps the paragraph's
  // directions.
  const auto levels = bidi_levels(text);
  std::vector<Run> runs = runs_of(text, levels, face_of);
  reorder(runs);

  std::vector<std::unique_ptr<HbFont>> fonts(faces.size());
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(), hb_buffer_destroy);
  float pen = 0;
  for (const Run& run : runs) {
    // Runs are clipped to [from, to); runs wholly outside it add nothing.
    const size_t start = std::max(run.start, from), end = std::min(run.start + run.length, to);
    if (start >= end) continue;
    if (!fonts[run.face]) fonts[run.face] = std::make_unique<HbFont>(faces[run.face]);
    hb_buffer_t* buf = buffer.get();
    hb_buffer_clear_contents(buf);
    // The whole line goes in as context: letters join across run ends.
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), unsigned(start),
                        int(end - start));
    hb_buffer_set_direction(buf, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Only a known script is set; hb_buffer_guess_segment_properties fills in what is still unset
    // from the text.
    if (run.script != HB_SCRIPT_COMMON) hb_buffer_set_script(buf, run.script);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(fonts[run.face]->font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    for (unsigned g = 0; g < count; ++g) {
      // Clusters are indices into the whole text, since all of it was added; offsets and advances
      // come in 64ths and are divided by 64.
      line.glyphs.push_back({run.face, info[g].codepoint, pen + float(pos[g].x_offset) / 64.f,
                             float(pos[g].y_offset) / 64.f, size_t(info[g].cluster), run.level % 2 == 1});
      pen += float(pos[g].x_advance) / 64.f;
    }
  }
  line.width = pen;
  return line;
}

}  // namespace velk
