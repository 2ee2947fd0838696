#include "engines/pdf/qpdf/qpdf_form_values.h"

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "core/text_rules.h"
#include "engines/pdf/qpdf/pdf_font_text.h"
#include "engines/pdf/qpdf/qpdf_library.h"
#include "engines/pdf/qpdf/standard_font_widths.h"
#include "engines/pdf/qpdf/subset_fonts.h"
#include "engines/picture/text_shaping.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

using Handle = QPDFObjectHandle;

// Field flags (counted from 1 in the PDF reference: bit n is 1 << (n - 1)).
constexpr int kCombo = 1 << 17;
constexpr int kEdit = 1 << 18;
constexpr int kRichText = 1 << 25;
constexpr int kComb = 1 << 24;
constexpr int kMultiline = 1 << 12;

// A PDF date for "M": local time with its offset from UTC.
std::string pdf_date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S", &local);
  const long off = local.tm_gmtoff / 60;
  return fmt::format("{}{}{:02}'{:02}'", buf, off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60);
}

// A field that holds a value, with the widgets that show it.
struct Field {
  QPDFFormFieldObjectHelper holder;
  std::vector<QPDFAnnotationObjectHelper> widgets;
};

// The document's named fields by full name, in the order their widgets are
// met. A widget without a name of its own belongs to the field above it,
// which holds the value for all its widgets.
std::vector<std::pair<std::string, Field>> named_fields(QPDFAcroFormDocumentHelper& form) {
  std::vector<std::pair<std::string, Field>> fields;
  std::map<QPDFObjGen, size_t> at;
  for (auto& terminal : form.getFormFields()) {
    QPDFFormFieldObjectHelper holder = terminal;
    std::set<QPDFObjGen> seen;
    while (!holder.getObjectHandle().hasKey("/T") && !holder.getParent().isNull() &&
           seen.insert(holder.getObjectHandle().getObjGen()).second)
      holder = holder.getParent();
    const QPDFObjGen og = holder.getObjectHandle().getObjGen();
    auto [it, added] = at.emplace(og, fields.size());
    if (added) fields.push_back({holder.getFullyQualifiedName(), Field{holder, {}}});
    for (auto& w : form.getAnnotationsForField(terminal)) fields[it->second].second.widgets.push_back(w);
  }
  return fields;
}

// A widget's on state: the name in its normal appearance other than /Off
// ("/Yes", "/On" or any other), or nothing.
std::optional<std::string> on_state(QPDFAnnotationObjectHelper& widget) {
  Handle normal = widget.getObjectHandle().getKey("/AP").getKey("/N");
  if (!normal.isDictionary()) return std::nullopt;
  for (const auto& key : normal.getKeys())
    if (key != "/Off") return key;
  return std::nullopt;
}

// The value is the field's alone: a widget below it that carries one of its
// own (as earlier fills left them) would hide it from some readers.
void clear_widget_values(Field& f) {
  const QPDFObjGen holder = f.holder.getObjectHandle().getObjGen();
  for (auto& w : f.widgets) {
    Handle h = w.getObjectHandle();
    if (h.getObjGen() == holder || h.hasKey("/T")) continue;
    h.removeKey("/V");
    h.removeKey("/RV");
  }
}

// Sets the field's value and each widget's state to `chosen` where that is
// the widget's own on state, else to /Off.
void set_button_state(Field& f, const std::string& chosen) {
  f.holder.setFieldAttribute("/V", Handle::newName(chosen));
  for (auto& widget : f.widgets) {
    const auto on = on_state(widget);
    widget.getObjectHandle().replaceKey("/AS", Handle::newName(on && *on == chosen ? chosen : "/Off"));
  }
}

// Check boxes sharing a name with different on states: a choice made of
// check boxes, each widget's export value one of its options.
bool checkbox_choice(Field& f) {
  if (!f.holder.isCheckbox()) return false;
  std::optional<std::string> first;
  for (auto& w : f.widgets)
    if (auto state = on_state(w)) {
      if (first && *first != *state) return true;
      first = state;
    }
  return false;
}

void set_buttons(Field& f, const std::string& value) {
  if (f.holder.isCheckbox() && !checkbox_choice(f)) {
    std::string on = "/Yes";
    for (auto& w : f.widgets)
      if (auto state = on_state(w)) {
        on = *state;
        break;
      }
    set_button_state(f, value == "true" ? on : "/Off");
    return;
  }
  // A radio choice is known by its export value: the widget's /Opt entry
  // where the group has one (item k for the k-th of the field's /Kids),
  // else its on state's name.
  Handle opt = f.holder.getInheritableFieldValue("/Opt");
  Handle kids = f.holder.getObjectHandle().getKey("/Kids");
  const auto kid_index = [&](QPDFAnnotationObjectHelper& w) {
    if (!kids.isArray()) return w.getObjectHandle().getObjGen() == f.holder.getObjectHandle().getObjGen() ? 0 : -1;
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i)
      if (kids.getArrayItem(i).getObjGen() == w.getObjectHandle().getObjGen()) return i;
    return -1;
  };
  for (auto& widget : f.widgets) {
    const auto on = on_state(widget);
    if (!on) continue;
    std::string exported = on->substr(1);
    const int k = kid_index(widget);
    if (opt.isArray() && k >= 0 && k < opt.getArrayNItems() && opt.getArrayItem(k).isString())
      exported = opt.getArrayItem(k).getUTF8Value();
    if (exported == value) {
      set_button_state(f, *on);
      return;
    }
  }
  // A choice of check boxes may have none checked.
  if (f.holder.isCheckbox()) set_button_state(f, "/Off");
}

// A choice field's option: the value stored, the label shown and its index
// (-1 for a value typed into an editable combo box).
struct Choice {
  std::string exported, label;
  int index = -1;
};

// The option of a choice field given by its label or export value; nothing
// when the field does not offer it.
std::optional<Choice> choice_value(QPDFFormFieldObjectHelper& field, const std::string& value) {
  Handle opt = field.getInheritableFieldValue("/Opt");
  const int n = opt.isArray() ? opt.getArrayNItems() : 0;
  for (int i = 0; i < n; ++i) {
    Handle item = opt.getArrayItem(i);
    std::string exported, label;
    if (item.isString()) {
      exported = label = item.getUTF8Value();
    } else if (item.isArray() && item.getArrayNItems() == 2 && item.getArrayItem(0).isString() &&
               item.getArrayItem(1).isString()) {
      exported = item.getArrayItem(0).getUTF8Value();
      label = item.getArrayItem(1).getUTF8Value();
    } else {
      continue;
    }
    if (value == label || value == exported) return Choice{exported, label, i};
  }
  const int flags = field.getFlags();
  if ((flags & kCombo) && (flags & kEdit)) return Choice{value, value, -1};
  return std::nullopt;
}

// The font name of a default appearance ("/Helv 0 Tf 0 g": "/Helv").
std::string appearance_font(const std::string& da) {
  std::istringstream in(da);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  for (size_t i = 2; i < tokens.size(); ++i)
    if (tokens[i] == "Tf" && tokens[i - 2].size() > 1 && tokens[i - 2][0] == '/') return tokens[i - 2];
  return {};
}

Handle font_in(Handle resources, const std::string& name) {
  if (!resources.isDictionary()) return Handle::newNull();
  Handle fonts = resources.getKey("/Font");
  return fonts.isDictionary() ? fonts.getKey(name) : Handle::newNull();
}

// How a widget's value gets drawn.
enum class Drawing {
  Libqpdf,  // libqpdf's appearance writer, in the field's font
  Own,      // an appearance written here, in `font` with `codes`
  System,   // an appearance written here, in installed fonts embedded as subsets
};
struct Draw {
  Drawing how = Drawing::System;
  Handle font;
  std::string font_name, codes;  // for System, `codes` is the value itself
};

// A standard font every viewer has, for a field whose own font is missing or
// cannot show the value.
Handle standard_font(QPDF& pdf) {
  Handle font = Handle::newDictionary();
  font.replaceKey("/Type", Handle::newName("/Font"));
  font.replaceKey("/Subtype", Handle::newName("/Type1"));
  font.replaceKey("/BaseFont", Handle::newName("/Helvetica"));
  font.replaceKey("/Encoding", Handle::newName("/WinAnsiEncoding"));
  return pdf.makeIndirectObject(font);
}

// A field value's lines: forms break lines with CR, LF or both.
std::vector<std::string> value_lines(const std::string& value) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += value[i];
    }
  }
  return lines;
}

// How `value` can be drawn in the widget: libqpdf's writer takes simple fonts
// with a named encoding (or none) that holds every letter; a font whose
// encoding is a dictionary (a base encoding with /Differences) is drawn here
// when it holds them; where the font is missing or cannot, Helvetica.
Draw how_to_draw(QPDF& pdf, QPDFFormFieldObjectHelper& widget_field, Handle normal, const std::string& value,
                 Handle& helvetica) {
  Draw d;
  // Comb fields and values of several lines are laid out here, never by
  // libqpdf's writer, which draws one line.
  const bool own_layout =
      (widget_field.getFlags() & kComb) || value.find_first_of("\r\n") != std::string::npos;
  // The codes of each line, joined by "\n" (a code no line holds).
  const auto encode_lines = [&](const auto& encode) -> std::optional<std::string> {
    std::string codes;
    for (const auto& line : value_lines(value)) {
      auto c = encode(line);
      if (!c || c->find('\n') != std::string::npos) return std::nullopt;
      codes += *c + "\n";
    }
    if (!codes.empty()) codes.pop_back();
    return codes;
  };
  const std::string name = appearance_font(widget_field.getDefaultAppearance());
  Handle font = name.empty() ? Handle::newNull()
                             : font_in(normal.isStream() ? normal.getDict().getKey("/Resources") : Handle::newNull(), name);
  if (!name.empty() && !font.isDictionary()) font = font_in(widget_field.getDefaultResources(), name);
  std::string encoded;
  if (font.isDictionary() && !font.getKey("/Subtype").isNameAndEquals("/Type0")) {
    Handle encoding = font.getKey("/Encoding");
    const auto named = [&](const std::string& text) -> std::optional<std::string> {
      std::string out;
      const bool ok = encoding.isNameAndEquals("/WinAnsiEncoding") ? QUtil::utf8_to_win_ansi(text, out)
                      : encoding.isNameAndEquals("/MacRomanEncoding") ? QUtil::utf8_to_mac_roman(text, out)
                                                                     : QUtil::utf8_to_ascii(text, out);
      if (!ok) return std::nullopt;
      return out;
    };
    if (encoding.isDictionary()) {
      const FontText shown(font);
      if (auto codes = encode_lines([&](const std::string& t) { return shown.codes_for(code_points(t)); })) {
        d = {Drawing::Own, font, name, *codes};
        return d;
      }
    } else if (own_layout) {
      if (auto codes = encode_lines(named)) {
        d = {Drawing::Own, font, name, *codes};
        return d;
      }
    } else if (named(value)) {
      d.how = Drawing::Libqpdf;
      return d;
    }
  }
  auto win_ansi = encode_lines([](const std::string& t) -> std::optional<std::string> {
    std::string out;
    if (!QUtil::utf8_to_win_ansi(t, out)) return std::nullopt;
    return out;
  });
  if (!win_ansi) {
    d.codes = value;
    return d;
  }
  encoded = *win_ansi;
  if (helvetica.isNull()) helvetica = standard_font(pdf);
  // Named apart from the form's own fonts.
  d = {Drawing::Own, helvetica, "/VelkHelv", encoded};
  return d;
}

// The font size and the rest of a default appearance ("/Helv 0 Tf 0 g":
// 0 and "0 g").
std::pair<double, std::string> appearance_size_and_color(const std::string& da) {
  std::istringstream in(da);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  double size = 0;
  std::string rest;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i + 2 < tokens.size() && tokens[i + 2] == "Tf" && !tokens[i].empty() && tokens[i][0] == '/') {
      size = std::atof(tokens[i + 1].c_str());
      i += 2;
      continue;
    }
    rest += tokens[i] + " ";
  }
  return {size, rest};
}

using Piece = LinePiece;

// A line's letters as comb cells take them, left to right as they are
// seen (each the piece of the line it is, in the lettering's own units),
// and whether they fill the cells from the right (a line written right to
// left).
struct CombLetters {
  std::vector<Piece> cells;
  std::vector<std::string> letters;
  bool from_right = false;
};

// What the appearance writer needs of the font a value is shown in: the
// width of a line, or of a piece of it, and the operators that show it, at
// a size. A piece is shown as it looks within its line (a letter joined to
// its neighbours).
struct Lettering {
  std::function<double(std::string_view, double, Piece)> width;
  std::function<std::string(std::string_view, double, Piece)> show;
  std::function<std::vector<std::string>(std::string_view)> letters;  // in the order written
  std::function<CombLetters(std::string_view)> comb;
};

// The piece of a line of one-byte codes.
std::string_view piece_of(std::string_view codes, Piece piece) {
  return piece.from >= codes.size() ? std::string_view() : codes.substr(piece.from, piece.to - piece.from);
}

// A simple font's codes: one byte a letter, widths from the font's own;
// a standard font named without widths (Helvetica, Times, Courier) has the
// widths every viewer draws it with; any other, half an em a letter.
Lettering simple_font_lettering(Handle font) {
  Handle widths = font.getKey("/Widths");
  const long long first = font.getKey("/FirstChar").isInteger() ? font.getKey("/FirstChar").getIntValue() : 0;
  Handle base = font.getKey("/BaseFont");
  const std::string standard = !widths.isArray() && base.isName() ? base.getName() : "";
  Lettering l;
  l.width = [widths, first, standard, shown = FontText(font)](std::string_view line, double size, Piece piece) mutable {
    const std::string_view codes = piece_of(line, piece);
    double units = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
      const long long k = (long long)(unsigned char)codes[i] - first;
      const bool known = widths.isArray() && k >= 0 && k < widths.getArrayNItems() && widths.getArrayItem(int(k)).isNumber();
      std::optional<int> width;
      if (!known && !standard.empty()) {
        const auto read = shown.read(codes.substr(i, 1));
        if (!read.empty() && read.front().text.size() == 1) width = standard_font_width(standard, read.front().text[0]);
      }
      units += known ? widths.getArrayItem(int(k)).getNumericValue() : width.value_or(500);
    }
    return units / 1000 * size;
  };
  l.show = [](std::string_view line, double, Piece piece) {
    return Handle::newString(std::string(piece_of(line, piece))).unparse() + " Tj\n";
  };
  l.letters = [](std::string_view codes) {
    std::vector<std::string> out;
    for (char c : codes) out.emplace_back(1, c);
    return out;
  };
  l.comb = [](std::string_view codes) {
    CombLetters c;
    for (size_t i = 0; i < codes.size(); ++i) {
      c.cells.push_back({i, i + 1});
      c.letters.emplace_back(1, codes[i]);
    }
    return c;
  };
  return l;
}

// UTF-8 text in installed fonts, shaped; a comb cell takes a letter with
// the marks that go on it, in the form it takes in its word (Arabic
// letters joined as in the word, each in its own cell).
Lettering system_font_lettering(SubsetFonts& fonts, Handle resources) {
  Lettering l;
  l.width = [&fonts](std::string_view line, double size, Piece piece) { return fonts.width(line, size, piece); };
  l.show = [&fonts, resources](std::string_view line, double size, Piece piece) {
    return fonts.show(line, size, resources, piece);
  };
  l.letters = [](std::string_view line) {
    std::vector<std::string> out;
    for (char32_t c : code_points(line)) {
      if (out.empty() || !is_combining_mark(c)) out.emplace_back();
      append_utf8(out.back(), c);
    }
    return out;
  };
  // Hebrew and Arabic are seen from the right, digits and Latin words among
  // them still left to right.
  l.comb = [](std::string_view line) {
    const std::u32string text = code_points(line);
    CombLetters c;
    const auto order = visual_order(text, &c.from_right);
    std::vector<size_t> seen_at(text.size());
    for (size_t k = 0; k < order.size(); ++k) seen_at[order[k]] = k;
    struct Cell {
      size_t seen;  // where it is seen
      Piece piece;
      std::string letter;  // with its marks
    };
    std::vector<Cell> cells;
    for (size_t i = 0; i < text.size(); ++i) {
      if (cells.empty() || !is_combining_mark(text[i])) cells.push_back({seen_at[i], {i, i}, {}});
      cells.back().piece.to = i + 1;
      append_utf8(cells.back().letter, text[i]);
    }
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.seen < b.seen; });
    for (auto& cell : cells) {
      c.cells.push_back(cell.piece);
      c.letters.push_back(std::move(cell.letter));
    }
    return c;
  };
  return l;
}

// The widget's normal appearance showing `d.codes` in `d.font` (or, drawn
// in installed fonts, the value itself) as the field's text (/Tx marked):
// one line placed as its quadding says; in a comb field one letter a cell;
// in a field of several lines, each line of the value wrapped at spaces to
// the field's width, from the top.
void write_own_appearance(QPDF& pdf, QPDFFormFieldObjectHelper& widget_field, Handle widget, const Draw& d,
                          SubsetFonts& system_fonts) {
  Handle rect = widget.getKey("/Rect");
  const auto r = rect.isRectangle() ? rect.getArrayAsRectangle() : QPDFObjectHandle::Rectangle(0, 0, 100, 20);
  const double w = std::abs(r.urx - r.llx), h = std::abs(r.ury - r.lly);
  const double left = std::min(r.llx, r.urx), bottom = std::min(r.lly, r.ury);
  auto [size, color] = appearance_size_and_color(widget_field.getDefaultAppearance());
  const int flags = widget_field.getFlags();
  Handle max_length = widget_field.getInheritableFieldValue("/MaxLen");
  // A comb field shows one line, whatever the value holds: a line break
  // leaves its cell empty.
  const bool comb =
      (flags & kComb) && !(flags & kMultiline) && max_length.isInteger() && max_length.getIntValue() > 0;
  const bool several = !comb && ((flags & kMultiline) || d.codes.find('\n') != std::string::npos);
  if (size <= 0) size = several ? std::clamp(h * 0.65, 4.0, 10.0) : std::clamp(h * 0.65, 4.0, 12.0);
  Handle fonts = Handle::newDictionary();
  const Lettering lettering =
      d.how == Drawing::System ? system_font_lettering(system_fonts, fonts) : simple_font_lettering(d.font);
  const auto width_of = [&](std::string_view line) { return lettering.width(line, size, {}); };
  const auto show = [&](std::string_view line) { return lettering.show(line, size, {}); };
  const double margin = 2;
  const int quadding = widget_field.getQuadding();
  const auto placed = [&](double text_w) {
    return quadding == 1 ? (w - text_w) / 2 : quadding == 2 ? w - margin - text_w : margin;
  };
  std::string text;
  if (comb) {
    const int cells = int(max_length.getIntValue());
    const double cell = w / double(cells), y = (h - size) / 2 + 0.22 * size;
    std::string one_line;
    for (size_t i = 0; i < d.codes.size(); ++i) {
      if (d.codes[i] == '\r' && i + 1 < d.codes.size() && d.codes[i + 1] == '\n') continue;
      one_line += d.codes[i] == '\r' || d.codes[i] == '\n' ? ' ' : d.codes[i];
    }
    // Drawn left to right, as text is in PDFs, whichever way it reads.
    const CombLetters c = lettering.comb(one_line);
    const int first = c.from_right ? std::max(0, cells - int(c.letters.size())) : 0;
    for (size_t i = 0; i < c.letters.size(); ++i) {
      if (c.letters[i] == " ") continue;
      const double x = cell * double(first + int(i)) + (cell - lettering.width(one_line, size, c.cells[i])) / 2;
      text += fmt::format("1 0 0 1 {:.2f} {:.2f} Tm\n{}", x, y, lettering.show(one_line, size, c.cells[i]));
    }
  } else if (several) {
    // Each line broken at the last space that keeps it within the width;
    // a stretch without one that fits (a long word, or Chinese and Japanese,
    // written without spaces) at the last letter that does.
    std::vector<std::string> shown;
    const double room = w - 2 * margin;
    size_t start = 0;
    while (start <= d.codes.size()) {
      size_t end = d.codes.find('\n', start);
      if (end == std::string::npos) end = d.codes.size();
      std::string line = d.codes.substr(start, end - start);
      while (width_of(line) > room) {
        size_t cut = line.rfind(' ');
        while (cut != std::string::npos && cut > 0 && width_of(std::string_view(line).substr(0, cut)) > room)
          cut = line.rfind(' ', cut - 1);
        if (cut != std::string::npos && cut > 0) {
          shown.push_back(line.substr(0, cut));
          line.erase(0, cut + 1);
          continue;
        }
        std::string fits;
        for (const auto& letter : lettering.letters(line)) {
          if (!fits.empty() && width_of(fits + letter) > room) break;
          fits += letter;
        }
        if (fits.empty() || fits.size() >= line.size()) break;
        shown.push_back(fits);
        line.erase(0, fits.size());
      }
      shown.push_back(line);
      start = end + 1;
    }
    const double leading = size * 1.15;
    double y = h - margin - size * 0.8;
    for (const auto& line : shown) {
      text += fmt::format("1 0 0 1 {:.2f} {:.2f} Tm\n{}", placed(width_of(line)), y, show(line));
      y -= leading;
    }
  } else {
    text = fmt::format("{:.2f} {:.2f} Td\n{}", placed(width_of(d.codes)), (h - size) / 2 + 0.22 * size, show(d.codes));
  }
  // Installed fonts are selected by the text itself, run by run.
  const std::string font_choice = d.how == Drawing::System ? "" : fmt::format("{} {:.2f} Tf\n", d.font_name, size);
  if (d.how != Drawing::System) fonts.replaceKey(d.font_name, d.font);
  // The appearance's box is the widget's own, drawn at the page's places:
  // printed into the page it needs no move, so readers that place a span's
  // text at its glyphs as the appearance has them (PDFium does, ignoring the
  // move) place it where it shows. The move to the box's corner stays
  // inside the marked text, which libqpdf's writer redraws from the box.
  const std::string content =
      fmt::format("/Tx BMC\nq\n1 0 0 1 {} {} cm\n1 1 {:.2f} {:.2f} re W n\nBT\n{}{}{}ET\nQ\nEMC\n", left, bottom, w - 2,
                  h - 2, color, font_choice, text);
  Handle ap = Handle::newStream(&pdf, content);
  Handle dict = ap.getDict();
  dict.replaceKey("/Type", Handle::newName("/XObject"));
  dict.replaceKey("/Subtype", Handle::newName("/Form"));
  dict.replaceKey("/BBox", rect.isRectangle() ? Handle::newFromRectangle(QPDFObjectHandle::Rectangle(left, bottom, left + w, bottom + h))
                                              : Handle::newArray(QPDFObjectHandle::Rectangle(0, 0, w, h)));
  Handle resources = Handle::newDictionary();
  resources.replaceKey("/Font", fonts);
  dict.replaceKey("/Resources", resources);
  Handle appearances = Handle::newDictionary();
  appearances.replaceKey("/N", ap);
  widget.replaceKey("/AP", appearances);
}

// Whether an appearance stream holds the field's text as marked content
// ("/Tx BMC ... EMC"), which libqpdf replaces; any other would keep showing
// what it drew.
bool holds_marked_text(Handle normal) {
  std::string data;
  try {
    auto buffer = normal.getStreamData(qpdf_dl_generalized);
    data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception&) {
    return false;
  }
  for (size_t at = data.find("/Tx"); at != std::string::npos; at = data.find("/Tx", at + 3)) {
    size_t k = at + 3;
    while (k < data.size() && std::isspace(static_cast<unsigned char>(data[k]))) ++k;
    if (data.compare(k, 3, "BMC") == 0) return true;
  }
  return false;
}

// Draws the value of a text or choice field on each of its widgets (dated
// `now`, unless empty); a value that no installed font can draw is refused.
Status show_value(QPDF& pdf, const std::string& name, Field& f, const std::string& value, const std::string& now,
                  std::set<QPDFObjGen>& drawn, Handle& helvetica, SubsetFonts& system_fonts) {
  for (auto& widget : f.widgets) {
    Handle w = widget.getObjectHandle();
    if (!now.empty()) w.replaceKey("/M", Handle::newString(now));
    // The widget read as a field: its own /DA and /Q where it has them.
    QPDFFormFieldObjectHelper as_field(w);
    Handle ap = w.getKey("/AP");
    Handle normal = ap.isDictionary() ? ap.getKey("/N") : Handle::newNull();
    const Draw d = how_to_draw(pdf, as_field, normal, value, helvetica);
    if (d.how == Drawing::System) {
      if (const auto missing = system_fonts.prepare(value)) {
        std::string letter;
        append_utf8(letter, *missing);
        // The value is the person's to change, not a fault of the file.
        return AppError::invalid_options(fmt::format("the field \u201c{}\u201d: no installed font can draw \u201c{}\u201d (U+{:04X})",
                                                      name, letter, uint32_t(*missing)));
      }
    }
    if (d.how != Drawing::Libqpdf) {
      write_own_appearance(pdf, as_field, w, d, system_fonts);
      continue;
    }
    if (normal.isStream() && !drawn.insert(normal.getObjGen()).second) continue;  // shared, redrawn already
    if (!normal.isStream() || !holds_marked_text(normal)) w.replaceKey("/AP", Handle::newDictionary());
    as_field.generateAppearance(widget);
  }
  return {};
}

// Whether libqpdf's writer draws a list box on each of its widgets: it lists
// every option, so the field's font must hold every label.
bool libqpdf_draws_every_option(QPDF& pdf, Field& f, Handle& helvetica) {
  Handle opt = f.holder.getInheritableFieldValue("/Opt");
  for (auto& widget : f.widgets) {
    Handle w = widget.getObjectHandle();
    QPDFFormFieldObjectHelper as_field(w);
    Handle ap = w.getKey("/AP");
    Handle normal = ap.isDictionary() ? ap.getKey("/N") : Handle::newNull();
    for (int i = 0, n = opt.isArray() ? opt.getArrayNItems() : 0; i < n; ++i) {
      Handle item = opt.getArrayItem(i);
      if (item.isArray() && item.getArrayNItems() == 2) item = item.getArrayItem(1);
      if (!item.isString()) return false;
      if (how_to_draw(pdf, as_field, normal, item.getUTF8Value(), helvetica).how != Drawing::Libqpdf) return false;
    }
  }
  return true;
}

// A form that asks viewers to draw every field (/NeedAppearances) has them
// redraw the values just drawn too, in the field's font, which may lack
// their letters (a stray glyph or an empty box shows instead). So the other
// text and choice fields are drawn here from their values, as such a
// viewer would, and the request is dropped once every widget has an
// appearance. It stays where a field is still the viewer's to draw: a list
// box whose options libqpdf cannot all draw, a password, a value no
// installed font draws, a widget without one.
void redraw_for_viewers(QPDF& pdf, QPDFAcroFormDocumentHelper& form, std::vector<std::pair<std::string, Field>>& fields,
                        const std::map<std::string, std::string>& values, std::set<QPDFObjGen>& drawn, Handle& helvetica,
                        SubsetFonts& system_fonts) {
  constexpr int kPassword = 1 << 13;
  bool all_drawn = true;
  for (auto& [name, field] : fields) {
    QPDFFormFieldObjectHelper& holder = field.holder;
    const bool filled = !name.empty() && values.contains(name);
    const bool list = holder.isChoice() && !(holder.getFlags() & kCombo);
    Handle v = holder.getInheritableFieldValue("/V");
    const std::string value = v.isString() ? v.getUTF8Value() : "";
    bool redraw = !filled && (holder.isText() || holder.isChoice());
    if (redraw && (holder.getFlags() & kPassword)) {
      all_drawn = false;
      continue;
    }
    if (redraw && list) {
      // Nothing chosen: the list stands as its own appearance shows it
      // (libqpdf's writer would add an empty chosen line). One chosen:
      // libqpdf's writer lists every option, so its font must hold them.
      if (value.empty() && !v.isArray()) {
        redraw = false;
      } else if (!v.isString() || !choice_value(holder, value) || !libqpdf_draws_every_option(pdf, field, helvetica)) {
        all_drawn = false;
        continue;
      }
    }
    if (redraw) {
      std::string shown = value;
      if (holder.isChoice())
        if (const auto chosen = choice_value(holder, value)) shown = chosen->label;
      const bool relabel = shown != value;  // libqpdf draws the value it finds
      if (relabel) holder.setV(shown, false);
      const bool ok = bool(show_value(pdf, name, field, shown, {}, drawn, helvetica, system_fonts));
      if (relabel) holder.setV(value, false);
      if (!ok) {
        all_drawn = false;
        continue;
      }
    }
    for (auto& widget : field.widgets) {
      Handle ap = widget.getObjectHandle().getKey("/AP");
      if (!ap.isDictionary() || ap.getKey("/N").isNull()) all_drawn = false;
    }
  }
  if (all_drawn) form.setNeedAppearances(false);
}

}  // namespace

Status qpdf_set_form_values(const fs::path& input, const std::map<std::string, std::string>& values,
                            const fs::path& output) {
  Status set;
  VELK_TRY(qpdf_guarded([&] {
    QPDF pdf;
    qpdf_open_quietly(pdf, input);
    set = qpdf_set_form_values(pdf, values);
    if (!set) return;
    QPDFWriter writer(pdf, output.c_str());
    writer.write();
  }));
  return set;
}

Status qpdf_set_form_values(QPDF& pdf, const std::map<std::string, std::string>& values) {
  QPDFAcroFormDocumentHelper form(pdf);
  if (values.empty() || !form.hasAcroForm()) return {};
  auto fields = named_fields(form);
  // A value a field cannot hold whole is refused before anything changes.
  for (auto& [name, field] : fields) {
    const auto value = values.find(name);
    if (value == values.end() || name.empty() || !field.holder.isText()) continue;
    Handle max = field.holder.getInheritableFieldValue("/MaxLen");
    const size_t length = char_count(value->second);
    if (max.isInteger() && max.getIntValue() >= 0 && length > size_t(max.getIntValue()))
      return AppError::invalid_options(fmt::format("the field “{}” takes at most {} characters; the value given has {}",
                                                   name, max.getIntValue(), length));
  }
  const std::string now = pdf_date_now();
  std::set<QPDFObjGen> drawn;
  Handle helvetica = Handle::newNull();  // made when a value needs it
  SubsetFonts system_fonts(pdf);
  for (auto& [name, field] : fields) {
    const auto value = values.find(name);
    if (value == values.end() || name.empty()) continue;
    QPDFFormFieldObjectHelper& holder = field.holder;
    if (holder.isCheckbox() || holder.isRadioButton()) {
      clear_widget_values(field);
      set_buttons(field, value->second);
    } else if (holder.isText()) {
      clear_widget_values(field);
      holder.setV(value->second, false);
      // Rich text keeps its plain text in /V, which readers fall back on.
      if (holder.getFlags() & kRichText) holder.setFieldAttribute("/RV", value->second);
      VELK_TRY(show_value(pdf, name, field, value->second, now, drawn, helvetica, system_fonts));
    } else if (holder.isChoice()) {
      const auto chosen = choice_value(holder, value->second);
      if (!chosen) continue;  // not one of its options
      clear_widget_values(field);
      // The widgets show the label (libqpdf draws the value it finds), the
      // field keeps the export value.
      holder.setV(chosen->label, false);
      VELK_TRY(show_value(pdf, name, field, chosen->label, now, drawn, helvetica, system_fonts));
      holder.setV(chosen->exported, false);
      Handle h = holder.getObjectHandle();
      if (!(holder.getFlags() & kCombo) && chosen->index >= 0)
        h.replaceKey("/I", Handle::newArray({Handle::newInteger(chosen->index)}));
      else
        h.removeKey("/I");
    }
  }
  if (form.getNeedAppearances()) redraw_for_viewers(pdf, form, fields, values, drawn, helvetica, system_fonts);
  return system_fonts.finish();
}

}  // namespace velk
