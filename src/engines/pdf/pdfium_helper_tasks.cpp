#include "engines/pdf/pdfium_helper_tasks.h"

#include <cstdlib>
#include <fmt/format.h>

namespace velk {

Result<HelperArgs> HelperArgs::parse(int argc, char** argv, int first) {
  HelperArgs a;
  for (int i = first; i < argc; ++i) {
    std::string_view word(argv[i]);
    const auto eq = word.find('=');
    if (eq == std::string_view::npos) return AppError::message(fmt::format("unknown argument: {}", word));
    a.values_[std::string(word.substr(0, eq))] = std::string(word.substr(eq + 1));
  }
  return a;
}

Result<std::string> HelperArgs::text(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return AppError::message(fmt::format("missing argument: {}", key));
  return it->second;
}

Result<std::filesystem::path> HelperArgs::path(const std::string& key) const {
  VELK_TRY_ASSIGN(t, text(key));
  return std::filesystem::path(t);
}

Result<uint32_t> HelperArgs::u32(const std::string& key) const {
  VELK_TRY_ASSIGN(t, text(key));
  char* end = nullptr;
  const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
  if (t.empty() || *end != 0 || v > 0xFFFFFFFFull) return AppError::message(fmt::format("bad argument: {}", key));
  return uint32_t(v);
}

Result<float> HelperArgs::f32(const std::string& key) const {
  VELK_TRY_ASSIGN(t, text(key));
  char* end = nullptr;
  const float v = std::strtof(t.c_str(), &end);
  if (t.empty() || *end != 0) return AppError::message(fmt::format("bad argument: {}", key));
  return v;
}

Shard HelperArgs::shard() const {
  Shard s;
  if (auto i = u32("shard")) s.index = int(*i);
  if (auto k = u32("shards")) s.max = std::max(1, int(*k));
  // The parent hands the page queue over as standard input.
  if (auto q = u32("queue"); q && *q == 1) s.queue_fd = 0;
  return s;
}

Status run_helper_task(std::string_view name, const HelperArgs& args, FrameWriter& out) {
  struct Entry {
    std::string_view name;
    Status (*body)(const HelperArgs&, FrameWriter&);
  };
  static constexpr Entry kTasks[] = {
      {"thumbnails", thumbnails_body},       {"form_fields", form_fields_body},
      {"page_images", page_images_body},     {"crop", crop_body},
      {"page_texts", page_texts_body},       {"page_chars", page_chars_body},
      {"has_text", has_text_body},           {"downsample_scan", downsample_scan_body},
      {"redact", redact_body},               {"stamp", stamp_body},
      {"fill", fill_body},                   {"pdfa_pages", pdfa_pages_body},
      {"qpdf_encrypt", qpdf_encrypt_body},   {"qpdf_recompress", qpdf_recompress_body},
      {"qpdf_masked_pictures", qpdf_masked_pictures_body},
      {"qpdf_replace_pictures", qpdf_replace_pictures_body},
      {"qpdf_split", qpdf_split_body},       {"text_and_sizes", text_and_sizes_body},
      {"pdfa_join", pdfa_join_body},
  };
  for (const auto& e : kTasks)
    if (e.name == name) return e.body(args, out);
  return AppError::message(fmt::format("unknown task: {}", name));
}

}  // namespace velk
