#pragma once
// How the character codes of a font's strings read as text: through its
// /ToUnicode map where it has one, else (simple fonts) through its encoding,
// the base encoding with /Differences read by glyph name. What a viewer's
// text extraction reads, without PDFium.
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// The text a glyph name stands for ("adieresis", "uni00E4", "f_i",
// "a.sc"); empty when unknown.
std::u32string glyph_name_text(std::string_view name);

class FontText {
 public:
  // A null or broken font reads each byte as PDFDocEncoding.
  explicit FontText(QPDFObjectHandle font);

  // One character shown: its text (empty when the font does not say) and
  // the offset of its code in the string.
  struct Char {
    std::u32string text;
    size_t at;
  };
  std::vector<Char> read(std::string_view codes) const;

  // The codes that show `text` in a simple font, or nothing when a letter
  // has no code in its encoding.
  std::optional<std::string> codes_for(std::u32string_view text) const;

  bool simple() const { return !composite_; }
  // A composite font whose codes say no letter: no /ToUnicode map, codes
  // that are not Unicode and glyphs not of a known character collection
  // (Identity-H without a map). What it draws cannot be read as text.
  bool unreadable() const { return unreadable_; }

  // Whether a shown string says no letter: in a composite font that says
  // none (unreadable()), or in a simple font whose every code there lacks a
  // /ToUnicode entry and is named in /Differences by a name that is no
  // letter's ("/g12", "/c7"), where no font program gives another reading
  // (a Type 3 font, or one not embedded).
  bool reads_nothing(std::string_view codes) const;

 private:
  size_t code_length(std::string_view codes, size_t at) const;

  bool composite_ = false;
  bool unreadable_ = false;
  std::array<bool, 256> nameless_{};                    // simple fonts: codes named as no letter
  std::array<std::u32string, 256> simple_;              // simple fonts: by code
  std::map<uint32_t, std::u32string> unicode_;          // /ToUnicode
  std::vector<std::array<uint32_t, 3>> spaces_;         // code space ranges: length, low, high
};

}  // namespace velk
