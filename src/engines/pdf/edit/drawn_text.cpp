#include "engines/pdf/edit/drawn_text.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <cstdlib>
#include <exception>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace velk {

namespace {

using Handle = QPDFObjectHandle;
using Token = QPDFTokenizer::Token;

constexpr size_t kNone = std::numeric_limits<size_t>::max();
constexpr char32_t kBreak = RedactionTerms::kLineEnd;  // where a line or a text object ends, or a wide gap
// A gap in a kerned array wider than this (thousandths of the font size)
// reads as a space, as viewers read it.
constexpr double kSpaceGap = 250;
// Content is judged in parts of about this many tokens, each ending a text
// object, so a huge stream is not held whole.
constexpr size_t kPart = 20000;

bool is_number(const Token& t) {
  return t.getType() == QPDFTokenizer::tt_integer || t.getType() == QPDFTokenizer::tt_real;
}

}  // namespace

const FontText& FontTexts::of(Handle font) {
  if (!font.isDictionary() || !font.isIndirect()) {
    if (!font.isDictionary()) return plain_;
    // A direct font dictionary: read each time (rare).
    auto made = std::make_unique<FontText>(font);
    const FontText& f = *made;
    read_.emplace(QPDFObjGen(-1 - int(read_.size()), 0), std::move(made));
    return f;
  }
  auto& slot = read_[font.getObjGen()];
  if (!slot) slot = std::make_unique<FontText>(font);
  return *slot;
}

struct DrawnTextFilter::State {
  State(const RedactionTerms& terms, Handle resources, FontTexts& fonts, bool rewrite)
      : terms(terms), resources(resources), fonts(fonts), rewrite(rewrite) {}
  const RedactionTerms& terms;
  Handle resources;
  FontTexts& fonts;
  bool rewrite;
  std::vector<Token> tokens;            // kept only to rewrite
  size_t first = 0;                     // index of tokens[0] among all tokens seen
  size_t seen = 0;
  std::vector<size_t> operands;         // indexes of the last operator's operands
  std::vector<Token> operand_tokens;
  std::u32string text;                  // what the part draws, kBreak between lines
  std::vector<size_t> owner;            // the token each character of `text` comes from
  std::vector<bool> unseen;             // each character of `text`: drawn invisibly
  std::set<size_t> emptied;             // tokens to write empty
  const FontText* font = nullptr;
  bool invisible = false;               // text rendering mode 3 or 7: no ink
  std::vector<std::pair<const FontText*, bool>> saved;

  void show(const Token& t, size_t index) {
    const FontText& f = font ? *font : fonts.of(Handle::newNull());
    if (f.reads_nothing(t.getValue())) unreadable = true;
    for (const auto& c : f.read(t.getValue())) {
      text += c.text;
      owner.insert(owner.end(), c.text.size(), index);
      unseen.insert(unseen.end(), c.text.size(), invisible);
    }
  }
  void line_break() {
    if (!text.empty() && text.back() != kBreak) {
      text += kBreak;
      owner.push_back(kNone);
      unseen.push_back(false);
    }
  }
  void operate(const std::string& op) {
    const auto operand = [&](size_t k) -> const Token& { return operand_tokens[k]; };
    const size_t n = operand_tokens.size();
    if (op == "Tf") {
      for (size_t k = 0; k < n; ++k)
        if (operand(k).getType() == QPDFTokenizer::tt_name) {
          Handle fonts_dict = resources.isDictionary() ? resources.getKey("/Font") : Handle::newNull();
          font = &fonts.of(fonts_dict.isDictionary() ? fonts_dict.getKey(operand(k).getValue()) : Handle::newNull());
          break;
        }
    } else if (op == "Tr") {
      if (n == 1 && is_number(operand(0))) {
        const int mode = std::atoi(operand(0).getValue().c_str());
        invisible = mode == 3 || mode == 7;
      }
    } else if (op == "q") {
      saved.emplace_back(font, invisible);
    } else if (op == "Q") {
      if (!saved.empty()) std::tie(font, invisible) = saved.back(), saved.pop_back();
    } else if (op == "Tj" || op == "'" || op == "\"") {
      if (op != "Tj") line_break();
      for (size_t k = n; k-- > 0;)
        if (operand(k).getType() == QPDFTokenizer::tt_string) {
          show(operand(k), operands[k]);
          break;
        }
    } else if (op == "TJ") {
      for (size_t k = 0; k < n; ++k) {
        if (operand(k).getType() == QPDFTokenizer::tt_string) show(operand(k), operands[k]);
        else if (is_number(operand(k)) && std::atof(operand(k).getValue().c_str()) < -kSpaceGap) line_break();
      }
    } else if (op == "Td" || op == "TD" || op == "T*" || op == "Tm" || op == "BT" || op == "ET") {
      line_break();
    }
  }
  bool found = false;
  size_t matches = 0;
  size_t unseen_matches = 0;
  bool unreadable = false;
  // Judges what was read so far: the lines as read, and words broken at
  // their ends joined as a reader joins them.
  void judge() {
    for (const auto& m : terms.find_in_lines(text)) {
      found = true;
      ++matches;
      bool hidden = false;
      for (size_t i = m.at; i < m.at + m.length && i < owner.size(); ++i) {
        if (owner[i] != kNone) emptied.insert(owner[i]);
        hidden = hidden || unseen[i];
      }
      if (hidden) ++unseen_matches;
    }
    text.clear();
    owner.clear();
    unseen.clear();
  }
};

DrawnTextFilter::DrawnTextFilter(const RedactionTerms& terms, Handle resources, FontTexts& fonts, bool rewrite)
    : s_(std::make_unique<State>(terms, resources, fonts, rewrite)) {}

DrawnTextFilter::~DrawnTextFilter() = default;

void DrawnTextFilter::handleToken(const Token& token) {
  State& s = *s_;
  const size_t index = s.seen++;
  const auto type = token.getType();
  if (s.rewrite) s.tokens.push_back(token);
  // Any string or comment holding a word, whatever draws it.
  if ((type == QPDFTokenizer::tt_string && s.terms.in_pdf_string(token.getValue())) ||
      (type == QPDFTokenizer::tt_comment && s.terms.in(token.getValue()))) {
    s.found = true;
    ++s.matches;
    s.emptied.insert(index);
  }
  if (type == QPDFTokenizer::tt_space || type == QPDFTokenizer::tt_comment) return;
  if (type != QPDFTokenizer::tt_word) {
    s.operands.push_back(index);
    s.operand_tokens.push_back(token);
    return;
  }
  const std::string& op = token.getValue();
  s.operate(op);
  s.operands.clear();
  s.operand_tokens.clear();
  if (op == "ET" && index + 1 - s.first >= kPart) {
    // Judged and written up to here.
    write_out();
    s.first = index + 1;
  }
}

void DrawnTextFilter::handleEOF() {
  write_out();
  found = s_->found;
  matches = s_->matches;
  unseen = s_->unseen_matches;
  unreadable = s_->unreadable;
}

void DrawnTextFilter::write_out() {
  State& s = *s_;
  s.judge();
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    if (!s.emptied.count(s.first + i)) writeToken(s.tokens[i]);
    else if (s.tokens[i].getType() == QPDFTokenizer::tt_string) writeToken(Token(QPDFTokenizer::tt_string, ""));
    else write("\n");
  }
  s.tokens.clear();
  s.emptied.clear();
}

bool drawn_text_holds(Handle stream, Handle resources, const RedactionTerms& terms, FontTexts& fonts) {
  Handle own = stream.getDict().getKey("/Resources");
  DrawnTextFilter look(terms, own.isDictionary() ? own : resources, fonts, false);
  Pl_Discard discard;
  try {
    stream.filterAsContents(&look, &discard);
  } catch (const std::exception&) {
  }
  return look.found;
}

}  // namespace velk
