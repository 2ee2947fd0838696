/*
 * Lists a PDF's fillable fields by reading them in a PDFium worker process and parsing its answer
 * back. read_form_fields_task asks the worker for "form_fields", which runs form_fields_body; that
 * opens the PDF in process, walks each page's widget annotations, and lets read_widget give each
 * widget's kind, value and options. Widgets sharing a field name merge into one FormField at the
 * place of the first one met. Check boxes of one name with differing export values are then recast
 * as a radio choice. The list travels as a JSON array and is parsed back field by field.
 */
#include "engines/pdf/edit/form_fields.h"

#include <algorithm>
#include <unordered_map>

#include "core/json.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"

namespace velk {

// A missing value is written as JSON null, which read_form_fields_task reads back as an empty
// optional.
velk::Json to_json(const FormField& f) {
  return {{"name", f.name},
          {"kind", f.kind},
          {"value", f.value ? velk::Json(*f.value) : velk::Json(nullptr)},
          {"options", f.options},
          {"page", f.page}};
}

namespace {

// The widget's appearance state ("AS"), without a leading "/".
std::optional<std::string> appearance_state(const pdfium::Api& api, pdfium::Annotation a) {
  // Nothing unless "AS" is present as a name or string; a name such as "/Off" comes back as "Off".
  if (!api.FPDFAnnot_HasKey(a, "AS")) return std::nullopt;
  const int type = api.FPDFAnnot_GetValueType(a, "AS");
  if (type != pdfium::kObjectName && type != pdfium::kObjectString) return std::nullopt;
  std::string s = read_pdfium_string([&](pdfium::WChar* b, unsigned long n) { return api.FPDFAnnot_GetStringValue(a, "AS", b, n); });
  if (!s.empty() && s.front() == '/') s.erase(0, 1);
  return s;
}

struct Widget {
  std::string kind;
  std::optional<std::string> value;
  std::vector<std::string> options;  // all labels for a choice, at most one otherwise
  std::string exported;              // a check box's export value
};

// Nothing for push buttons, signatures and unknown types, so such widgets add no field.
std::optional<Widget> read_widget(const pdfium::Api& api, pdfium::FormHandle form, pdfium::Annotation a) {
  auto field_value = [&] {
    return read_pdfium_string([&](pdfium::WChar* b, unsigned long n) { return api.FPDFAnnot_GetFormFieldValue(form, a, b, n); });
  };
  auto export_value = [&] {
    return read_pdfium_string(
        [&](pdfium::WChar* b, unsigned long n) { return api.FPDFAnnot_GetFormFieldExportValue(form, a, b, n); });
  };
  Widget w;
  switch (api.FPDFAnnot_GetFormFieldType(form, a)) {
    case pdfium::kFieldCheckBox:
    case pdfium::kFieldXfaCheckBox: {
      w.kind = "checkbox";
      // PDFium compares "AS" with the on state named in the widget's normal
      // appearance ("Yes", "On" or any other name).
      const bool on_by_appearance = api.FPDFAnnot_IsChecked(form, a) != 0;
      // With an "AS", the box is on when it reads "Yes" or PDFium finds the on state; without one,
      // the field's value "Yes" also counts. For example, "AS" of "Off" with PDFium reporting it
      // unchecked gives "false".
      bool checked;
      if (auto as = appearance_state(api, a)) {
        checked = *as == "Yes" || on_by_appearance;
      } else {
        checked = on_by_appearance || field_value() == "Yes";
      }
      w.value = checked ? "true" : "false";
      w.exported = export_value();
      break;
    }
    case pdfium::kFieldRadioButton: {
      w.kind = "radio";
      const std::string v = field_value();
      const std::string own = export_value();
      const auto as = appearance_state(api, a);
      // A checked widget's value is its own export value, or the field's value when it has none;
      // an unchecked one still takes the field's value when that equals its appearance state.
      if (api.FPDFAnnot_IsChecked(form, a)) {
        w.value = own.empty() ? v : own;
      } else if (!v.empty() && as && v == *as) {
        w.value = v;
      }
      // Each widget offers its own choice, so the editor can switch between them.
      if (!own.empty()) {
        w.options.push_back(own);
      } else if (!v.empty()) {
        w.options.push_back(v);
      }
      break;
    }
    case pdfium::kFieldComboBox:
    case pdfium::kFieldListBox:
    case pdfium::kFieldXfaComboBox:
    case pdfium::kFieldXfaListBox: {
      w.kind = "choice";
      // The first selected label becomes the value; a negative count leaves no options.
      const int n = api.FPDFAnnot_GetOptionCount(form, a);
      for (int i = 0; i < n; ++i) {
        std::string label = read_pdfium_string(
            [&](pdfium::WChar* b, unsigned long len) { return api.FPDFAnnot_GetOptionLabel(form, a, i, b, len); });
        if (!w.value && api.FPDFAnnot_IsOptionSelected(form, a, i)) w.value = label;
        w.options.push_back(std::move(label));
      }
      break;
    }
    case pdfium::kFieldTextField:
    case pdfium::kFieldXfaTextField: {
      w.kind = "text";
      const int flags = api.FPDFAnnot_GetFormFieldFlags(form, a);
      std::string v;
      // Rich text read from the widget; a field above it holds its plain text.
      if (flags >= 0 && (flags & kRichTextFlag))
        v = read_pdfium_string([&](pdfium::WChar* b, unsigned long n) { return api.FPDFAnnot_GetStringValue(a, "RV", b, n); });
      // An empty "RV", or no rich text, falls back to the field's plain value; an empty value
      // stays unset.
      if (v.empty()) v = field_value();
      if (!v.empty()) w.value = std::move(v);
      break;
    }
    default:
      return std::nullopt;  // push buttons, signatures, unknown kinds
  }
  return w;
}

}  // namespace

namespace {
Result<std::vector<FormField>> read_fields_in_process(const std::filesystem::path& pdf) {
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(pdf));
  std::vector<FormField> fields;
  std::unordered_map<std::string, size_t> by_name;
  // Check boxes by field: each widget's export value, and which are on.
  std::unordered_map<size_t, std::vector<std::pair<std::string, bool>>> boxes;
  // Without a form handle the list is empty and no page is opened.
  if (!doc.form()) return fields;
  const auto& api = doc.api();
  const pdfium::FormHandle form = doc.form();
  const int n = doc.page_count();
  for (int i = 0; i < n; ++i) {
    VELK_TRY_ASSIGN(page, doc.page(i));
    const int annots = api.FPDFPage_GetAnnotCount(page.handle());
    for (int k = 0; k < annots; ++k) {
      pdfium::Annotation a = api.FPDFPage_GetAnnot(page.handle(), k);
      if (!a) continue;
      const int sub = api.FPDFAnnot_GetSubtype(a);
      if (sub == pdfium::kAnnotWidget || sub == pdfium::kAnnotXfaWidget) {
        std::string name =
            read_pdfium_string([&](pdfium::WChar* b, unsigned long len) { return api.FPDFAnnot_GetFormFieldName(form, a, b, len); });
        std::optional<Widget> w;
        // A nameless widget yields no field, yet it still reaches the close below.
        if (!name.empty()) w = read_widget(api, form, a);
        if (w) {
          auto found = by_name.find(name);
          // The index the field has or is about to take, so a new field's check-box record is
          // keyed before it is pushed.
          const size_t at = found == by_name.end() ? fields.size() : found->second;
          if (w->kind == "checkbox") boxes[at].emplace_back(w->exported, w->value == "true");
          if (found == by_name.end()) {
            by_name.emplace(name, fields.size());
            fields.push_back(FormField{std::move(name), w->kind, w->value, w->options, i + 1});
          } else {
            // Later widgets add options not yet listed, except choices, whose widgets each repeat
            // the whole list; the value comes from the first widget that has one.
            FormField* it = &fields[found->second];
            for (auto& o : w->options)
              if (w->kind != "choice" && std::find(it->options.begin(), it->options.end(), o) == it->options.end())
                it->options.push_back(o);
            if (!it->value && w->value) it->value = w->value;
          }
        }
      }
      // Every annotation opened above is closed, widget or not.
      api.FPDFPage_CloseAnnot(a);
    }
  }
  // Check boxes sharing a name with different export values are a choice
  // between them, read as the one that is on.
  for (auto& [at, widgets] : boxes) {
    // Boxes "Red" and "Blue" with "Blue" on become a radio with options [Red, Blue] and value
    // "Blue"; none on leaves no value. Two boxes both exporting "Yes" give one export and stay a
    // check box.
    FormField& f = fields[at];
    std::vector<std::string> exports;
    std::optional<std::string> on;
    for (const auto& [exported, checked] : widgets) {
      if (exported.empty()) continue;
      if (std::find(exports.begin(), exports.end(), exported) == exports.end()) exports.push_back(exported);
      if (checked && !on) on = exported;
    }
    if (f.kind != "checkbox" || exports.size() < 2) continue;
    f.kind = "radio";
    f.options = exports;
    f.value = on;
  }
  return fields;
}

}  // namespace

Status form_fields_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(fields, read_fields_in_process(pdf));
  auto list = velk::Json::array();
  for (const auto& f : fields) list.push_back(to_json(f));
  // Invalid UTF-8 in a name or label is replaced rather than throwing during the dump.
  out.answer(list.dump(-1, ' ', false, velk::Json::error_handler_t::replace));
  return {};
}

Result<std::vector<FormField>> read_form_fields_task(const std::filesystem::path& pdf) {
  VELK_TRY_ASSIGN(answers, run_pdfium_worker({"form_fields", {{"path", pdf.string()}}}, {}));
  std::vector<FormField> fields;
  // The first answer must be the array form_fields_body sends.
  if (answers.empty() || !answers[0].is_array()) return damaged_answer_error();
  // A missing key or a wrong type throws from at or get, and is reported as a damaged answer
  // instead of a partial list.
  try {
    for (const auto& j : answers[0]) {
      FormField f;
      f.name = j.at("name").get<std::string>();
      f.kind = j.at("kind").get<std::string>();
      if (!j.at("value").is_null()) f.value = j.at("value").get<std::string>();
      f.options = j.at("options").get<std::vector<std::string>>();
      f.page = j.at("page").get<int>();
      fields.push_back(std::move(f));
    }
  } catch (const std::exception&) {
    return damaged_answer_error();
  }
  return fields;
}

}  // namespace velk
