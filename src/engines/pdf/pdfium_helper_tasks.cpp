/*
 * Reads a helper's key=value command line into a map and runs the body registered under the task
 * name. Every typed getter goes through text, so a missing key always yields a "missing argument"
 * message. Path lists travel as a count word plus numbered words: path_list_args writes them and
 * paths reads them back. shard() gathers the shard index, the shard count and whether pages arrive
 * through a queue.
 */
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
    // The split is at the first "=", so "a=b=c" gives key "a" with value "b=c"; a repeated key
    // keeps its last value.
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
  // The digits must run to the end and fit 32 bits: "12" gives 12, while "12x", "" or "4294967296"
  // are refused.
  if (t.empty() || *end != 0 || v > 0xFFFFFFFFull) return AppError::message(fmt::format("bad argument: {}", key));
  return uint32_t(v);
}

Result<float> HelperArgs::f32(const std::string& key) const {
  VELK_TRY_ASSIGN(t, text(key));
  char* end = nullptr;
  const float v = std::strtof(t.c_str(), &end);
  // Any character left after the number is refused: "1.5" is accepted, "1.5pt" is not.
  if (t.empty() || *end != 0) return AppError::message(fmt::format("bad argument: {}", key));
  return v;
}

Result<std::vector<std::filesystem::path>> HelperArgs::paths(const std::string& key) const {
  VELK_TRY_ASSIGN(count, u32(key));
  std::vector<std::filesystem::path> out;
  for (uint32_t k = 0; k < count; ++k) {
    // For key "in" with "in=2", this reads "in0" and "in1"; any missing word fails the whole list.
    VELK_TRY_ASSIGN(p, path(fmt::format("{}{}", key, k)));
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> path_list_args(const std::string& key,
                                                                const std::vector<std::filesystem::path>& paths) {
  std::vector<std::pair<std::string, std::string>> words{{key, std::to_string(paths.size())}};
  // For two paths under "in" this yields ("in","2"), ("in0",…), ("in1",…), the shape paths()
  // expects.
  for (size_t k = 0; k < paths.size(); ++k) words.emplace_back(fmt::format("{}{}", key, k), paths[k].string());
  return words;
}

Shard HelperArgs::shard() const {
  Shard s;
  // A missing or malformed word leaves Shard's default, and "shards=0" is raised to 1.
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
      {"qpdf_split", qpdf_split_body},
      {"qpdf_merge_outline", qpdf_merge_outline_body},
      {"pdfa_join", pdfa_join_body},
  };
  // The name must match exactly; the first matching entry runs.
  for (const auto& e : kTasks)
    if (e.name == name) return e.body(args, out);
  return AppError::message(fmt::format("unknown task: {}", name));
}

}  // namespace velk
