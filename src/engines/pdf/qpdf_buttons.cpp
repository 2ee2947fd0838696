#include "engines/pdf/qpdf_buttons.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <set>
#include <vector>

#include "engines/pdf/qpdf_library.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
// A widget's on state: the name in its normal appearance other than /Off
// ("/Yes", "/On" or any other), or nothing.
std::optional<std::string> on_state(QPDFAnnotationObjectHelper& widget) {
  QPDFObjectHandle normal = widget.getObjectHandle().getKey("/AP").getKey("/N");
  if (!normal.isDictionary()) return std::nullopt;
  for (const auto& key : normal.getKeys())
    if (key != "/Off") return key;
  return std::nullopt;
}

// Sets the field's value and each widget's state to `chosen` where that is
// the widget's own on state, else to /Off.
void set_button_state(QPDFFormFieldObjectHelper& field, std::vector<QPDFAnnotationObjectHelper>& widgets,
                      const std::string& chosen) {
  field.setFieldAttribute("/V", QPDFObjectHandle::newName(chosen));
  for (auto& widget : widgets) {
    const auto on = on_state(widget);
    widget.getObjectHandle().replaceKey("/AS", QPDFObjectHandle::newName(on && *on == chosen ? chosen : "/Off"));
  }
}
}  // namespace

Status qpdf_set_button_states(const fs::path& input, const std::map<std::string, std::string>& values,
                              const fs::path& output) {
  return qpdf_guarded([&] {
    QPDF pdf;
    qpdf_open_quietly(pdf, input);
    qpdf_set_button_states(pdf, values);
    QPDFWriter writer(pdf, output.c_str());
    writer.write();
  });
}

void qpdf_set_button_states(QPDF& pdf, const std::map<std::string, std::string>& values) {
  QPDFAcroFormDocumentHelper form(pdf);
    std::set<QPDFObjGen> done;
    for (auto& terminal : form.getFormFields()) {
      const auto value = values.find(terminal.getFullyQualifiedName());
      if (value == values.end() || !(terminal.isCheckbox() || terminal.isRadioButton())) continue;
      // Widgets without a name of their own belong to the field above them,
      // which holds the value of the whole group.
      QPDFFormFieldObjectHelper field = terminal;
      while (!field.getObjectHandle().hasKey("/T") && !field.getParent().isNull()) field = field.getParent();
      if (!done.insert(field.getObjectHandle().getObjGen()).second) continue;
      std::vector<QPDFAnnotationObjectHelper> widgets;
      QPDFObjectHandle kids = field.getObjectHandle().getKey("/Kids");
      if (kids.isArray()) {
        for (auto& kid : kids.getArrayAsVector()) widgets.emplace_back(kid);
      } else {
        widgets.emplace_back(field.getObjectHandle());
      }
      if (field.isCheckbox()) {
        std::string on = "/Yes";
        for (auto& w : widgets)
          if (auto state = on_state(w)) {
            on = *state;
            break;
          }
        set_button_state(field, widgets, value->second == "true" ? on : "/Off");
        continue;
      }
      // A radio choice is known by its export value: the widget's /Opt entry
      // where the group has one, else its on state's name.
      QPDFObjectHandle opt = field.getInheritableFieldValue("/Opt");
      for (size_t k = 0; k < widgets.size(); ++k) {
        const auto on = on_state(widgets[k]);
        if (!on) continue;
        std::string exported = on->substr(1);
        if (opt.isArray() && int(k) < opt.getArrayNItems() && opt.getArrayItem(int(k)).isString())
          exported = opt.getArrayItem(int(k)).getUTF8Value();
        if (exported == value->second) {
          set_button_state(field, widgets, *on);
          break;
        }
      }
    }
}


}  // namespace velk
