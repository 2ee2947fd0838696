#include "engines/pdf/qpdf/subset_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <fmt/format.h>
#include <hb-subset.h>
#include <hb.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/picture/font_lookup.h"
#include "engines/picture/text_shaping.h"

namespace velk {

namespace {

using Handle = QPDFObjectHandle;

// Shaped in thousandths of an em: positions come out in the units of the
// PDF's glyph widths and text adjustments.
constexpr FT_F26Dot6 kUnitsPerEm = 1000;

// A glyph as shown, with the text it stands for there and the width it
// is given (1/1000 em; its advance, unless it ends a span of text that
// reaches further).
struct GlyphUse {
  uint32_t gid;
  std::u32string text;
  long width;
  auto operator<=>(const GlyphUse&) const = default;
};

struct Face {
  std::unique_ptr<FtFace> ft;
  FontFile file;
  std::string name;  // "/VelkF0", its resource name
  Handle font;       // the Type0 font, filled in by finish()
  // The codes shown and what each draws: a glyph's first use is shown by
  // its own id; each use of it for another text (or width) gets a code of
  // its own past the font's glyphs, so a glyph two letters share ("ि" of
  // "कि" and "मि") reads as each in its place.
  std::map<uint32_t, GlyphUse> uses;
  std::map<GlyphUse, uint32_t> code_of;
  uint32_t next_code = 0;  // the next code past the font's glyphs

  // The code of a use: the width it is shown with is uses[code].width.
  uint32_t code(uint32_t gid, const std::u32string& text, long width) {
    const GlyphUse use{gid, text, width};
    if (auto known = code_of.find(use); known != code_of.end()) return known->second;
    uint32_t code = gid;
    if (uses.contains(gid)) {
      // Two bytes a code: past that, the glyph's first use stands in.
      if (next_code > 0xFFFF) return gid;
      code = next_code++;
    }
    uses.emplace(code, use);
    code_of.emplace(use, code);
    return code;
  }
};

// A change of height smaller than this (1/1000 em) is drawn as none.
constexpr double kRiseStep = 0.5;

// Characters that need no glyph of their own.
bool needs_no_glyph(char32_t c) { return is_white_space(c) || c == 0x200C || c == 0x200D; }

std::u32string without_breaks(std::string_view utf8) {
  std::u32string text = code_points(utf8);
  std::erase_if(text, [](char32_t c) { return c == U'\r' || c == U'\n'; });
  return text;
}

// A glyph's advance in thousandths of an em, as the PDF's widths give it.
long advance_of(FT_Face face, uint32_t gid) {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face, gid, FT_LOAD_NO_SCALE, &advance) != 0 || face->units_per_EM == 0) return 0;
  return std::lround(double(advance) * 1000.0 / double(face->units_per_EM));
}

std::string utf16_hex(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c > 0xFFFF) {
      const char32_t v = c - 0x10000;
      out += fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      out += fmt::format("{:04X}", uint32_t(c));
    }
  }
  return out;
}

// A map from the codes shown to the text each stands for, as PDF readers
// read it. A code that stands for no text of its own (a glyph of a letter
// drawn by several, whose text another glyph carries) has no entry.
std::string to_unicode_cmap(const std::map<uint32_t, GlyphUse>& uses) {
  std::string entries;
  size_t in_block = 0;
  std::vector<std::pair<uint32_t, const std::u32string*>> mapped;
  for (const auto& [code, use] : uses)
    if (!use.text.empty()) mapped.emplace_back(code, &use.text);
  for (size_t i = 0; i < mapped.size(); i += in_block) {
    in_block = std::min<size_t>(100, mapped.size() - i);
    entries += fmt::format("{} beginbfchar\n", in_block);
    for (size_t k = i; k < i + in_block; ++k)
      entries += fmt::format("<{:04X}> <{}>\n", mapped[k].first, utf16_hex(*mapped[k].second));
    entries += "endbfchar\n";
  }
  return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
         "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
         entries + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The font's PostScript name, kept to the letters a PDF name takes plainly.
std::string postscript_name(FT_Face face, size_t index) {
  const char* ps = FT_Get_Postscript_Name(face);
  std::string name;
  for (const char* p = ps ? ps : ""; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '_') name += *p;
  return name.empty() ? fmt::format("VelkFont{}", index) : name;
}

// Six capital letters naming the subset, from the glyphs it holds.
std::string subset_tag(const std::map<uint32_t, GlyphUse>& uses, const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (char c : name) mix(uint64_t(uint8_t(c)));
  for (const auto& [code, use] : uses) mix(use.gid);
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
  return tag;
}

template <class T, void (*Destroy)(T*)>
struct HbPtr {
  T* p;
  explicit HbPtr(T* v) : p(v) {}
  ~HbPtr() {
    if (p) Destroy(p);
  }
  HbPtr(const HbPtr&) = delete;
  HbPtr& operator=(const HbPtr&) = delete;
};

// The face's font program cut down to `gids` (and the glyphs they are
// built of), with the new id of each old one.
Result<std::pair<std::string, std::map<uint32_t, uint32_t>>> subset_program(const Face& f,
                                                                            const std::set<uint32_t>& gids) {
  HbPtr<hb_blob_t, hb_blob_destroy> blob(hb_blob_create(f.ft->data.data(), unsigned(f.ft->data.size()),
                                                        HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  HbPtr<hb_face_t, hb_face_destroy> face(hb_face_create(blob.p, unsigned(f.file.index)));
  HbPtr<hb_subset_input_t, hb_subset_input_destroy> input(hb_subset_input_create_or_fail());
  if (!input.p) return AppError::message("PDF edit failed: out of memory while embedding a font");
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.p);
  for (uint32_t g : gids) hb_set_add(glyphs, g);
  // Shaping is done: the layout tables would only weigh the file down.
  hb_set_t* drop = hb_subset_input_set(input.p, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "morx", "BASE", "JSTF", "DSIG"})
    hb_set_add(drop, hb_tag_from_string(tag, -1));
  HbPtr<hb_subset_plan_t, hb_subset_plan_destroy> plan(hb_subset_plan_create_or_fail(face.p, input.p));
  if (!plan.p)
    return AppError::message(fmt::format("PDF edit failed: the font {} cannot be cut to the letters drawn",
                                         path_display(f.file.path)));
  std::map<uint32_t, uint32_t> renumbered;
  const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan.p);
  for (uint32_t g : gids) {
    const hb_codepoint_t to = hb_map_get(mapping, g);
    if (to != HB_MAP_VALUE_INVALID) renumbered[g] = to;
  }
  HbPtr<hb_face_t, hb_face_destroy> subset(hb_subset_plan_execute_or_fail(plan.p));
  if (!subset.p)
    return AppError::message(fmt::format("PDF edit failed: the font {} cannot be cut to the letters drawn",
                                         path_display(f.file.path)));
  HbPtr<hb_blob_t, hb_blob_destroy> out(hb_face_reference_blob(subset.p));
  unsigned length = 0;
  const char* data = hb_blob_get_data(out.p, &length);
  if (!data || length == 0)
    return AppError::message(fmt::format("PDF edit failed: the font {} cannot be cut to the letters drawn",
                                         path_display(f.file.path)));
  return std::pair{std::string(data, length), std::move(renumbered)};
}

}  // namespace

struct SubsetFonts::Impl {
  QPDF& pdf;
  FtLibrary ft;
  std::vector<Face> faces;
  std::vector<FT_Face> ft_faces;  // the same faces, in the same order

  explicit Impl(QPDF& p) : pdf(p) {}

  bool load(const FontFile& file) {
    for (const Face& f : faces)
      if (f.file.path == file.path && f.file.index == file.index) return false;
    auto bytes = read_whole_file(file.path);
    if (!bytes || bytes->empty() || !ft.lib) return false;
    auto ft_face = std::make_unique<FtFace>();
    ft_face->data = std::move(*bytes);
    if (FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(ft_face->data.data()), FT_Long(ft_face->data.size()),
                           file.index, &ft_face->face) != 0) {
      ft_face->face = nullptr;
      return false;
    }
    // Only outlines a PDF embeds as they are (no bitmap-only or CFF faces).
    FT_ULong glyf_length = 0;
    if (FT_Load_Sfnt_Table(ft_face->face, TTAG_glyf, 0, nullptr, &glyf_length) != 0 || glyf_length == 0) return false;
    if (FT_Set_Char_Size(ft_face->face, 0, kUnitsPerEm * 64, 72, 72) != 0) return false;
    Face f;
    f.file = file;
    f.name = fmt::format("/VelkF{}", faces.size());
    f.font = pdf.makeIndirectObject(Handle::newDictionary());
    f.next_code = uint32_t(ft_face->face->num_glyphs);
    f.ft = std::move(ft_face);
    ft_faces.push_back(f.ft->face);
    faces.push_back(std::move(f));
    return true;
  }

  // The face of each character, fonts looked up for those no face has yet.
  std::optional<std::vector<size_t>> faces_of(const std::u32string& text) {
    if (auto known = faces_for_text(text, ft_faces)) return known;
    std::u32string missing;
    for (char32_t c : text) {
      if (needs_no_glyph(c)) continue;
      const bool drawn = std::any_of(ft_faces.begin(), ft_faces.end(),
                                     [&](FT_Face f) { return FT_Get_Char_Index(f, FT_ULong(c)) != 0; });
      if (!drawn) missing += c;
    }
    for (const FontFile& file : truetype_fonts_covering(missing)) load(file);
    return faces_for_text(text, ft_faces);
  }

  Status fill_in(Face& f) {
    std::set<uint32_t> gids{0};  // .notdef stays first, as TrueType wants
    for (const auto& [code, use] : f.uses) gids.insert(use.gid);
    VELK_TRY_ASSIGN(program, subset_program(f, gids));
    auto& [bytes, renumbered] = program;
    FT_Face face = f.ft->face;
    const std::string base = subset_tag(f.uses, f.file.path.string()) + "+" + postscript_name(face, faces.size());
    const double em = face->units_per_EM ? double(face->units_per_EM) : 1000.0;
    const auto scaled = [&](double v) { return Handle::newInteger(std::lround(v * 1000.0 / em)); };

    Handle program_stream = pdf.newStream(bytes);
    program_stream.getDict().replaceKey("/Length1", Handle::newInteger(int64_t(bytes.size())));

    Handle descriptor = Handle::newDictionary();
    descriptor.replaceKey("/Type", Handle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", Handle::newName("/" + base));
    descriptor.replaceKey("/Flags", Handle::newInteger(4));  // symbolic: glyphs are chosen by id
    descriptor.replaceKey("/FontBBox", Handle::newArray({scaled(double(face->bbox.xMin)), scaled(double(face->bbox.yMin)),
                                                         scaled(double(face->bbox.xMax)), scaled(double(face->bbox.yMax))}));
    descriptor.replaceKey("/ItalicAngle", Handle::newInteger(0));
    descriptor.replaceKey("/Ascent", scaled(double(face->ascender)));
    descriptor.replaceKey("/Descent", scaled(double(face->descender)));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    descriptor.replaceKey("/CapHeight", os2 && os2->sCapHeight > 0 ? scaled(double(os2->sCapHeight))
                                                                   : scaled(double(face->ascender)));
    descriptor.replaceKey("/StemV", Handle::newInteger(80));
    descriptor.replaceKey("/FontFile2", program_stream);

    // The content shows the font's own glyph ids and codes past them; the
    // map leads each to its glyph's place in the subset (two bytes a code,
    // high byte first).
    const uint32_t last = f.uses.empty() ? 0 : f.uses.rbegin()->first;
    std::string to_gid(size_t(last + 1) * 2, '\0');
    Handle widths = Handle::newArray();
    for (const auto& [code, use] : f.uses) {
      const auto found = renumbered.find(use.gid);
      const uint32_t to = found == renumbered.end() ? 0 : found->second;
      to_gid[size_t(code) * 2] = char(to >> 8);
      to_gid[size_t(code) * 2 + 1] = char(to & 0xFF);
      widths.appendItem(Handle::newInteger(code));
      widths.appendItem(Handle::newArray({Handle::newInteger(use.width)}));
    }

    Handle cid_font = Handle::newDictionary();
    cid_font.replaceKey("/Type", Handle::newName("/Font"));
    cid_font.replaceKey("/Subtype", Handle::newName("/CIDFontType2"));
    cid_font.replaceKey("/BaseFont", Handle::newName("/" + base));
    Handle system_info = Handle::newDictionary();
    system_info.replaceKey("/Registry", Handle::newString("Adobe"));
    system_info.replaceKey("/Ordering", Handle::newString("Identity"));
    system_info.replaceKey("/Supplement", Handle::newInteger(0));
    cid_font.replaceKey("/CIDSystemInfo", system_info);
    cid_font.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
    cid_font.replaceKey("/DW", Handle::newInteger(1000));
    cid_font.replaceKey("/W", widths);
    cid_font.replaceKey("/CIDToGIDMap", pdf.newStream(to_gid));

    Handle font = f.font;
    font.replaceKey("/Type", Handle::newName("/Font"));
    font.replaceKey("/Subtype", Handle::newName("/Type0"));
    font.replaceKey("/BaseFont", Handle::newName("/" + base));
    font.replaceKey("/Encoding", Handle::newName("/Identity-H"));
    font.replaceKey("/DescendantFonts", Handle::newArray({pdf.makeIndirectObject(cid_font)}));
    font.replaceKey("/ToUnicode", pdf.newStream(to_unicode_cmap(f.uses)));
    return {};
  }
};

SubsetFonts::SubsetFonts(QPDF& pdf) : impl_(std::make_unique<Impl>(pdf)) {}
SubsetFonts::~SubsetFonts() = default;

std::optional<char32_t> SubsetFonts::prepare(std::string_view utf8) {
  const std::u32string text = without_breaks(utf8);
  if (impl_->faces_of(text)) return std::nullopt;
  for (char32_t c : text) {
    if (needs_no_glyph(c)) continue;
    const auto& faces = impl_->ft_faces;
    if (std::none_of(faces.begin(), faces.end(), [&](FT_Face f) { return FT_Get_Char_Index(f, FT_ULong(c)) != 0; }))
      return c;
  }
  return std::nullopt;
}

double SubsetFonts::width(std::string_view line, double size, LinePiece piece) {
  const std::u32string text = without_breaks(line);
  const auto face_of = impl_->faces_of(text);
  if (!face_of) return 0;
  return double(shape_line(text, impl_->ft_faces, *face_of, piece.from, piece.to).width) * size / double(kUnitsPerEm);
}

namespace {

// The glyphs of one cluster of a shaped line (a stretch of its glyphs), the
// text they draw and where the drawn ones stand.
struct Letter {
  size_t first = 0, last = 0;  // glyphs [first, last) of the line
  std::u32string text;
  size_t cluster = 0;
  int drawn = 0;               // glyphs that draw something
  double left = 0, right = 0;  // the leftmost and rightmost origin of those, in 1/1000 em
  bool blank = true;           // white space only
};

// Where a line's letters may be cut into pieces that readers take in
// drawing order: a reader that orders the pieces of a line by where each
// begins (PDFium does) keeps them in order only when every glyph before a
// cut begins left of every glyph after it. A mark placed beyond the pen
// (a vowel sign hanging right of its letter) holds the next letter with it.
// White space stays with the letter before it, as a space drawn alone is
// no text to some readers. `cut[k]`: a piece may begin at letter k.
std::vector<bool> cuts_in_order(const std::vector<Letter>& letters) {
  constexpr double kMargin = 1;  // 1/1000 em: rounding in the operators written
  const size_t n = letters.size();
  std::vector<double> after(n + 1, HUGE_VAL);  // the leftmost origin from letter k on
  for (size_t k = n; k-- > 0;) after[k] = letters[k].drawn ? std::min(after[k + 1], letters[k].left) : after[k + 1];
  std::vector<bool> cut(n, false);
  double before = -HUGE_VAL;  // the rightmost origin before letter k
  for (size_t k = 0; k < n; ++k) {
    cut[k] = k == 0 || (!letters[k].blank && before + kMargin <= after[k]);
    if (letters[k].drawn) before = std::max(before, letters[k].right);
  }
  return cut;
}

}  // namespace

std::string SubsetFonts::show(std::string_view line, double size, QPDFObjectHandle fonts, LinePiece piece) {
  const std::u32string text = without_breaks(line);
  const auto face_of = impl_->faces_of(text);
  const size_t end = std::min(piece.to, text.size());
  if (!face_of || piece.from >= end) return {};
  const ShapedLine shaped = shape_line(text, impl_->ft_faces, *face_of, piece.from, end);
  const auto& glyphs = shaped.glyphs;
  const auto advance = [&](const PlacedGlyph& g) { return advance_of(impl_->ft_faces[g.face], g.id); };
  // Glyphs drawn by one showing of text: one font, one height.
  const auto same_piece = [](const PlacedGlyph& a, const PlacedGlyph& b) {
    return a.face == b.face && std::abs(double(a.y) - double(b.y)) <= kRiseStep;
  };

  // The line's letters, each the glyphs of one cluster, with its text.
  std::set<size_t> starts;
  for (const auto& g : glyphs) starts.insert(g.cluster);
  std::set<size_t> told;  // clusters whose text a letter carries already
  std::vector<Letter> letters;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const PlacedGlyph& g = glyphs[i];
    if (letters.empty() || letters.back().cluster != g.cluster) {
      Letter l{i, i, {}, g.cluster};
      if (told.insert(g.cluster).second) {
        const auto next = starts.upper_bound(g.cluster);
        l.text = text.substr(g.cluster, (next == starts.end() ? end : *next) - g.cluster);
      }
      l.blank = std::all_of(l.text.begin(), l.text.end(), [](char32_t c) { return needs_no_glyph(c); });
      letters.push_back(std::move(l));
    }
    Letter& l = letters.back();
    l.last = i + 1;
    if (g.id == 0) continue;  // nothing to draw: a space the font has no glyph for
    l.left = l.drawn ? std::min(l.left, double(g.x)) : double(g.x);
    l.right = l.drawn ? std::max(l.right, double(g.x)) : double(g.x);
    ++l.drawn;
  }

  // Pieces between the cuts. One that draws each of its letters with one
  // glyph, in one font at one height, is read glyph by glyph; any other
  // (a letter of several glyphs, letters drawn out of order) is a span that
  // gives its text whole, for readers that put letters together by place.
  const std::vector<bool> cut = cuts_in_order(letters);
  struct Stretch {
    size_t first, last;  // letters [first, last)
    bool span;
  };
  std::vector<Stretch> stretches;
  for (size_t k = 0; k < letters.size();) {
    size_t next = k + 1;
    while (next < letters.size() && !cut[next]) ++next;
    bool span = false;
    std::optional<size_t> first_drawn;
    for (size_t m = k; m < next && !span; ++m) {
      span = letters[m].drawn > 1;
      for (size_t i = letters[m].first; i < letters[m].last && !span; ++i) {
        if (glyphs[i].id == 0) continue;
        if (!first_drawn) first_drawn = i;
        span = !same_piece(glyphs[*first_drawn], glyphs[i]);
      }
    }
    // Pieces read glyph by glyph run on together.
    if (!span && !stretches.empty() && !stretches.back().span) stretches.back().last = next;
    else stretches.push_back({k, next, span});
    k = next;
  }

  std::string ops, run;
  size_t current = SIZE_MAX;
  double pen = 0, rise = 0;  // where the next glyph would go unadjusted, and the text rise, in 1/1000 em
  const auto close_run = [&] {
    if (!run.empty()) ops += "[" + run + "] TJ\n";
    run.clear();
  };
  for (const Stretch& s : stretches) {
    if (s.span) {
      // Its text in reading order, whichever way its letters are drawn;
      // readers take a span in a run read from the right as they take its
      // glyphs, in the order drawn, and turn the run round, so such a
      // span's text is given turned round too.
      std::vector<std::pair<size_t, const std::u32string*>> told_here;
      bool from_right = true;
      for (size_t m = s.first; m < s.last; ++m) {
        told_here.emplace_back(letters[m].cluster, &letters[m].text);
        from_right = from_right && glyphs[letters[m].first].right_to_left;
      }
      std::sort(told_here.begin(), told_here.end());
      std::u32string whole;
      for (const auto& [cluster, t] : told_here) whole += *t;
      if (from_right) std::reverse(whole.begin(), whole.end());
      close_run();
      ops += fmt::format("/Span <</ActualText <FEFF{}>>> BDC\n", utf16_hex(whole));
    }
    // Each glyph with the text it carries: a letter's text goes with one of
    // its glyphs, the first that moves the pen (a mark drawn before its
    // letter in a right-to-left run does not); the others stand for no text
    // of their own.
    std::vector<std::pair<size_t, const std::u32string*>> drawn;  // glyph, its text or none
    for (size_t m = s.first; m < s.last; ++m) {
      const Letter& l = letters[m];
      size_t speaker = SIZE_MAX;
      for (size_t i = l.first; i < l.last; ++i) {
        if (glyphs[i].id == 0) continue;
        if (speaker == SIZE_MAX || (advance(glyphs[speaker]) == 0 && advance(glyphs[i]) > 0)) speaker = i;
      }
      for (size_t i = l.first; i < l.last; ++i)
        if (glyphs[i].id != 0) drawn.emplace_back(i, i == speaker ? &l.text : nullptr);
    }
    // Where each glyph is given to end (its advance, unless changed below).
    std::vector<double> ends;
    for (const auto& [i, t] : drawn) ends.push_back(double(glyphs[i].x) + double(advance(glyphs[i])));
    if (s.span && !drawn.empty()) {
      // A span is read from its glyph drawn first to where its glyph drawn
      // last ends (poppler), and by PDFium from the showing of it that
      // begins leftmost, what follows being measured from that showing's
      // last glyph. So that showing holds every glyph of the leftmost's
      // font and height, left to right, and comes first; the others (marks
      // raised or lowered, another font) follow; and its last glyph, and the
      // span's last, are given widths that reach the span's right end.
      std::vector<size_t> order(drawn.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      const size_t leftmost = *std::min_element(order.begin(), order.end(), [&](size_t a, size_t b) {
        return glyphs[drawn[a].first].x < glyphs[drawn[b].first].x;
      });
      const auto in_first = [&](size_t k) { return same_piece(glyphs[drawn[k].first], glyphs[drawn[leftmost].first]); };
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (in_first(a) != in_first(b)) return in_first(a);
        return in_first(a) && glyphs[drawn[a].first].x < glyphs[drawn[b].first].x;
      });
      const double right = *std::max_element(ends.begin(), ends.end());
      const auto first_count = size_t(std::count_if(order.begin(), order.end(), in_first));
      ends[order[first_count - 1]] = std::max(ends[order[first_count - 1]], right);
      ends[order.back()] = std::max(ends[order.back()], right);
      decltype(drawn) sorted;
      std::vector<double> sorted_ends;
      for (size_t k : order) {
        sorted.push_back(drawn[k]);
        sorted_ends.push_back(ends[k]);
      }
      drawn = std::move(sorted);
      ends = std::move(sorted_ends);
    }
    static const std::u32string kNone;
    for (size_t k = 0; k < drawn.size(); ++k) {
      const auto& [i, told_text] = drawn[k];
      const PlacedGlyph& g = glyphs[i];
      Face& face = impl_->faces[g.face];
      if (g.face != current) {
        close_run();
        ops += fmt::format("{} {:.2f} Tf\n", face.name, size);
        fonts.replaceKey(face.name, face.font);
        current = g.face;
      }
      if (std::abs(double(g.y) - rise) > kRiseStep) {
        close_run();
        rise = double(g.y);
        ops += fmt::format("{:.2f} Ts\n", rise * size / double(kUnitsPerEm));
      }
      const double adjust = pen - double(g.x);
      if (std::abs(adjust) > 0.05) run += fmt::format("{:.1f}", adjust);
      const uint32_t code = face.code(g.id, told_text ? *told_text : kNone, std::lround(ends[k] - double(g.x)));
      run += fmt::format("<{:04X}>", code);
      pen = double(g.x) + double(face.uses.at(code).width);
    }
    if (s.span) {
      close_run();
      ops += "EMC\n";
    }
  }
  close_run();
  if (rise != 0) ops += "0 Ts\n";
  return ops;
}

Status SubsetFonts::finish() {
  for (Face& f : impl_->faces)
    if (!f.uses.empty()) VELK_TRY(impl_->fill_in(f));
  return {};
}

}  // namespace velk
