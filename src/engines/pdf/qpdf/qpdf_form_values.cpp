#include "engines/pdf/qpdf/qpdf_form_values.h"

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "engines/pdf/qpdf/qpdf_library.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

using Handle = QPDFObjectHandle;

// Field flags (counted from 1 in the PDF reference: bit n is 1 << (n - 1)).
constexpr int kCombo = 1 << 17;
constexpr int kEdit = 1 << 18;
constexpr int kRichText = 1 << 25;
constexpr int kComb = 1 << 24;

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

void set_buttons(Field& f, const std::string& value) {
  if (f.holder.isCheckbox()) {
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
  // where the group has one, else its on state's name.
  Handle opt = f.holder.getInheritableFieldValue("/Opt");
  for (size_t k = 0; k < f.widgets.size(); ++k) {
    const auto on = on_state(f.widgets[k]);
    if (!on) continue;
    std::string exported = on->substr(1);
    if (opt.isArray() && int(k) < opt.getArrayNItems() && opt.getArrayItem(int(k)).isString())
      exported = opt.getArrayItem(int(k)).getUTF8Value();
    if (exported == value) {
      set_button_state(f, *on);
      return;
    }
  }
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

// Whether libqpdf's appearance writer can show `value` in the widget's font:
// one line, in a simple font whose encoding holds every letter.
bool can_draw(QPDFFormFieldObjectHelper& widget_field, Handle normal, const std::string& value) {
  if ((widget_field.getFlags() & kComb) || value.find_first_of("\r\n") != std::string::npos) return false;
  const std::string name = appearance_font(widget_field.getDefaultAppearance());
  if (name.empty()) return false;
  Handle font = font_in(normal.isStream() ? normal.getDict().getKey("/Resources") : Handle::newNull(), name);
  if (!font.isDictionary()) font = font_in(widget_field.getDefaultResources(), name);
  if (!font.isDictionary() || font.getKey("/Subtype").isNameAndEquals("/Type0")) return false;
  std::string encoded;
  Handle encoding = font.getKey("/Encoding");
  if (encoding.isNameAndEquals("/WinAnsiEncoding")) return QUtil::utf8_to_win_ansi(value, encoded);
  if (encoding.isNameAndEquals("/MacRomanEncoding")) return QUtil::utf8_to_mac_roman(value, encoded);
  return QUtil::utf8_to_ascii(value, encoded);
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

// Draws the value of a text or choice field on each of its widgets; answers
// false where a viewer has to draw it.
bool show_value(Field& f, const std::string& value, const std::string& now, std::set<QPDFObjGen>& drawn) {
  bool all = true;
  for (auto& widget : f.widgets) {
    Handle w = widget.getObjectHandle();
    w.replaceKey("/M", Handle::newString(now));
    // The widget read as a field: its own /DA and /Q where it has them.
    QPDFFormFieldObjectHelper as_field(w);
    Handle ap = w.getKey("/AP");
    Handle normal = ap.isDictionary() ? ap.getKey("/N") : Handle::newNull();
    if (!can_draw(as_field, normal, value)) {
      // What it shows now is the old value: better nothing until it is drawn.
      w.removeKey("/AP");
      all = false;
      continue;
    }
    if (normal.isStream() && !drawn.insert(normal.getObjGen()).second) continue;  // shared, redrawn already
    if (!normal.isStream() || !holds_marked_text(normal)) w.replaceKey("/AP", Handle::newDictionary());
    as_field.generateAppearance(widget);
  }
  return all;
}

}  // namespace

Status qpdf_set_form_values(const fs::path& input, const std::map<std::string, std::string>& values,
                            const fs::path& output) {
  return qpdf_guarded([&] {
    QPDF pdf;
    qpdf_open_quietly(pdf, input);
    qpdf_set_form_values(pdf, values);
    QPDFWriter writer(pdf, output.c_str());
    writer.write();
  });
}

void qpdf_set_form_values(QPDF& pdf, const std::map<std::string, std::string>& values) {
  QPDFAcroFormDocumentHelper form(pdf);
  if (values.empty() || !form.hasAcroForm()) return;
  const std::string now = pdf_date_now();
  std::set<QPDFObjGen> drawn;
  bool viewers_draw = false;
  for (auto& [name, field] : named_fields(form)) {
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
      viewers_draw = !show_value(field, value->second, now, drawn) || viewers_draw;
    } else if (holder.isChoice()) {
      const auto chosen = choice_value(holder, value->second);
      if (!chosen) continue;  // not one of its options
      clear_widget_values(field);
      // The widgets show the label (libqpdf draws the value it finds), the
      // field keeps the export value.
      holder.setV(chosen->label, false);
      viewers_draw = !show_value(field, chosen->label, now, drawn) || viewers_draw;
      holder.setV(chosen->exported, false);
      Handle h = holder.getObjectHandle();
      if (!(holder.getFlags() & kCombo) && chosen->index >= 0)
        h.replaceKey("/I", Handle::newArray({Handle::newInteger(chosen->index)}));
      else
        h.removeKey("/I");
    }
  }
  if (viewers_draw) form.setNeedAppearances(true);
}

}  // namespace velk
