#pragma once
// The fillable form fields of a PDF, read for the page editor.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

struct FormField {
  std::string name;
  std::string kind;  // "text", "checkbox", "radio", "choice"
  std::optional<std::string> value;
  std::vector<std::string> options;
  int page = 1;  // page of the first widget, from 1
};

velk::Json to_json(const FormField& f);

// Text fields whose value is rich text keep its plain form in "RV" (field
// flag bit 26 counted from 1).
inline constexpr int kRichTextFlag = 1 << 25;

// Fields in the order their first widget is met; empty without a form.
Result<std::vector<FormField>> read_form_fields_task(const std::filesystem::path& pdf);

}  // namespace velk
