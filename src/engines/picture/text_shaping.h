#pragma once
// One line of text laid out as its readers write it: HarfBuzz shapes each run
// (Arabic letters joined, marks placed on their letters, ligatures), the
// Unicode bidirectional algorithm (FriBidi) puts right-to-left runs in their
// order, and each character is drawn by the first of the given fonts that
// has it. Every tool that draws text onto pixels lays it out here.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk {

// FreeType's library, and a face parsed in place from its file's bytes.
struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() { FT_Init_FreeType(&lib); }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};
struct FtFace {
  FT_Face face = nullptr;
  std::string data;
  FtFace() = default;
  ~FtFace() {
    if (face) FT_Done_Face(face);
  }
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;
};

struct PlacedGlyph {
  size_t face = 0;  // index into the faces given
  uint32_t id = 0;  // glyph index in that face
  float x = 0;      // origin, in pixels from the line's left end
  float y = 0;      // origin, in pixels above the baseline
  size_t cluster = 0;  // the first character of the text it draws
  bool right_to_left = false;  // in a run read from the right
};

struct ShapedLine {
  std::vector<PlacedGlyph> glyphs;  // in drawing order, left to right
  float width = 0;                  // the sum of the advances
};

// The face of each character: the first face that has it. White space,
// joiners and combining marks stay with the face of the character before
// them when it has them, so a run is never split inside a letter. Nothing
// when some visible character has no face.
std::optional<std::vector<size_t>> faces_for_text(const std::u32string& text, std::span<const FT_Face> faces);

// The characters of one line in the order they are drawn, left to right
// (the bidirectional algorithm); `right_to_left`, when given, tells whether
// the line reads from the right (its first strong letter is written so).
std::vector<size_t> visual_order(const std::u32string& text, bool* right_to_left = nullptr);

// Shapes `text` with its faces (sized already: positions come in pixels).
// With `from` and `to`, only the characters in [from, to) are shaped and
// placed, from the pen's start, the rest of the line serving as their
// context: an Arabic letter takes the form that joins it to its neighbours.
ShapedLine shape_line(const std::u32string& text, std::span<const FT_Face> faces, std::span<const size_t> face_of,
                      size_t from = 0, size_t to = std::u32string::npos);

}  // namespace velk
