#pragma once
// The text a content stream draws, read as a viewer reads it: each string
// through the font it is shown in (its /ToUnicode map or its encoding), the
// strings of a kerned array and of one line joined, a word broken by a
// hyphen at a line's end joined too. Used by the redaction's scrub (which
// empties the strings that draw a word) and by its final check.
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>

#include "engines/pdf/edit/redaction_terms.h"
#include "engines/pdf/qpdf/pdf_font_text.h"

namespace velk {

// Fonts read once however many streams show them.
class FontTexts {
 public:
  const FontText& of(QPDFObjectHandle font);

 private:
  std::map<QPDFObjGen, std::unique_ptr<FontText>> read_;
  FontText plain_{QPDFObjectHandle::newNull()};
};

// Whether `stream`, drawn with `resources` (its own when it has them),
// draws a word or holds one in a string or comment.
bool drawn_text_holds(QPDFObjectHandle stream, QPDFObjectHandle resources, const RedactionTerms& terms,
                      FontTexts& fonts);

// Passes content through with the strings drawing a word (and strings or
// comments holding one) emptied; `found` says whether any did.
class DrawnTextFilter : public QPDFObjectHandle::TokenFilter {
 public:
  DrawnTextFilter(const RedactionTerms& terms, QPDFObjectHandle resources, FontTexts& fonts, bool rewrite);
  ~DrawnTextFilter() override;
  void handleToken(const QPDFTokenizer::Token& token) override;
  void handleEOF() override;
  bool found = false;
  size_t matches = 0;       // places drawing a word, and strings or comments holding one
  // Words among them drawn without ink (text rendering mode 3 or 7): what
  // shows them is something else, as the picture under a scan's text layer.
  size_t unseen = 0;
  bool unreadable = false;  // glyphs drawn in a font whose codes say no letter (FontText::reads_nothing)

 private:
  // Judges the tokens read so far and writes them (when rewriting).
  void write_out();
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace velk
