/*
 * Parses the helper's key=value command line and binds it to one task of a fixed table.
 * run_helper_task finds the task by name and stores it in the HelperArgs before calling the body,
 * so HelperArgs::path can refuse any key that the task's path declarations do not cover. The typed
 * getters u32, f32, paths, shard and memory_limit all read the same map. A path list is written as
 * a count word and then numbered keys, which path_list_args produces and paths reads back.
 */
#include "engines/pdf/helper/pdfium_helper_tasks.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "sandbox/engine_table.h"

namespace velk {

// Words before `first` are skipped. A repeated key keeps its last value, and only the first '='
// splits, so a value may be empty or contain '='.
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

// A plain entry matches only its exact key. A list entry also matches its key followed by digits
// only: for "part", "part0" and "part12" match but "partx" does not. The first matching entry
// wins.
const HelperPathArg* declared_path(std::span<const HelperPathArg> paths, std::string_view key) {
  for (const auto& a : paths) {
    if (a.key == key) return &a;
    if (!a.list || !key.starts_with(a.key) || key.size() == a.key.size()) continue;
    const std::string_view index = key.substr(a.key.size());
    if (std::ranges::all_of(index, [](char c) { return c >= '0' && c <= '9'; })) return &a;
  }
  return nullptr;
}

Result<std::filesystem::path> HelperArgs::path(const std::string& key) const {
  // Until run_helper_task sets task_, no key is declared, so every path request is refused.
  const HelperPathArg* declared = task_ ? declared_path(task_->paths, key) : nullptr;
  // A list's count is no path.
  if (!declared || (declared->list && declared->key == key)) return AppError::message(fmt::format("the task does not declare the path argument {}", key));
  VELK_TRY_ASSIGN(t, text(key));
  return std::filesystem::path(t);
}

Result<uint32_t> HelperArgs::u32(const std::string& key) const {
  VELK_TRY_ASSIGN(t, text(key));
  char* end = nullptr;
  // The whole text must be decimal. A negative such as "-1" wraps to a huge value under strtoull
  // and is then refused by the range check.
  const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
  if (t.empty() || *end != 0 || v > 0xFFFFFFFFull) return AppError::message(fmt::format("bad argument: {}", key));
  return uint32_t(v);
}

Result<float> HelperArgs::f32(const std::string& key) const {
  VELK_TRY_ASSIGN(t, text(key));
  char* end = nullptr;
  // Any form strtof accepts is taken, including exponents, inf and nan; only empty text and
  // trailing characters are refused.
  const float v = std::strtof(t.c_str(), &end);
  if (t.empty() || *end != 0) return AppError::message(fmt::format("bad argument: {}", key));
  return v;
}

// A missing, malformed or zero "memory" value falls back to the engine table's bound for the PDF
// helper instead of failing.
uint64_t HelperArgs::memory_limit() const {
  if (auto m = values_.find("memory"); m != values_.end()) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(m->second.c_str(), &end, 10);
    if (!m->second.empty() && *end == 0 && v > 0) return uint64_t(v);
  }
  return engine_bounds(Engine::PdfHelper, {}).memory_bytes;
}

uint64_t HelperArgs::picture_budget() const { return memory_limit() / 2; }

AppError HelperArgs::memory_error() const { return memory_limit_error(ChildLimits{.memory_bytes = memory_limit()}); }

// The count is read under the key itself, then each of key0 to key(count-1) goes through path and
// so through the task's declarations. The first missing or undeclared entry fails the whole list,
// and a count of 0 gives an empty list.
Result<std::vector<std::filesystem::path>> HelperArgs::paths(const std::string& key) const {
  VELK_TRY_ASSIGN(count, u32(key));
  std::vector<std::filesystem::path> out;
  for (uint32_t k = 0; k < count; ++k) {
    VELK_TRY_ASSIGN(p, path(fmt::format("{}{}", key, k)));
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> path_list_args(const std::string& key,
                                                                const std::vector<std::filesystem::path>& paths) {
  // The count word comes first: the paths a and b under "input" give input=2, input0=a, input1=b.
  std::vector<std::pair<std::string, std::string>> words{{key, std::to_string(paths.size())}};
  for (size_t k = 0; k < paths.size(); ++k) words.emplace_back(fmt::format("{}{}", key, k), paths[k].string());
  return words;
}

// Missing or bad shard arguments leave the defaults, index 0 of 1 with no queue, and a shards
// value of 0 is raised to 1.
Shard HelperArgs::shard() const {
  Shard s;
  if (auto i = u32("shard")) s.index = int(*i);
  if (auto k = u32("shards")) s.max = std::max(1, int(*k));
  // The parent hands the page queue over as standard input.
  if (auto q = u32("queue"); q && *q == 1) s.queue_fd = 0;
  return s;
}

namespace {

using enum PathUse;
// A key missing from its task's table cannot be opened through HelperArgs::path by that task's
// body.
constexpr HelperPathArg kReadsPath[] = {{"path", Reads}};
constexpr HelperPathArg kInputOutput[] = {{"input", Reads}, {"output", Writes}};
constexpr HelperPathArg kInputOutputWork[] = {{"input", Reads}, {"output", Writes}, {"work", Writes}};
constexpr HelperPathArg kDownsampleScan[] = {{"path", Reads}, {"scan", Reads}, {"folder", Writes}};
constexpr HelperPathArg kPdfaPages[] = {{"path", Reads}, {"folder", Writes}};
constexpr HelperPathArg kEncrypt[] = {{"input", Reads}, {"password", Reads}, {"output", Writes}};
constexpr HelperPathArg kRecompress[] = {{"input", Reads}, {"keep", Reads}, {"output", Writes}};
constexpr HelperPathArg kMaskedPictures[] = {{"input", Reads}, {"scan", Writes}};
constexpr HelperPathArg kReplacePictures[] = {{"input", Reads}, {"list", Reads}, {"output", Writes}};
// Split and the page count read their input only.
constexpr HelperPathArg kSplit[] = {{"input", Reads}};
// The parts and the source are read; only the joined document is written.
constexpr HelperPathArg kPdfaJoin[] = {{"part", Reads, true}, {"source", Reads}, {"output", Writes}};
constexpr HelperPathArg kMerge[] = {{"input", Reads, true}, {"output", Writes}};
// Tesseract's page PDFs, each rewritten where it is, and where their letters lie.
constexpr HelperPathArg kOcrTextLayer[] = {{"part", Writes, true}, {"letters", Reads, true}};

// find_helper_task returns the first entry whose name matches, so a repeated name would hide the
// later entry.
constexpr HelperTask kTasks[] = {
    {"thumbnails", thumbnails_body, kReadsPath},
    {"form_fields", form_fields_body, kReadsPath},
    {"page_images", page_images_body, kReadsPath},
    {"crop", crop_body, kInputOutput},
    {"page_texts", page_texts_body, kReadsPath},
    {"page_chars", page_chars_body, kReadsPath},
    {"page_tables", page_tables_body, kReadsPath},
    {"has_text", has_text_body, kReadsPath},
    {"downsample_scan", downsample_scan_body, kDownsampleScan},
    {"redact", redact_body, kInputOutputWork},
    {"stamp", stamp_body, kInputOutputWork},
    {"fill", fill_body, kInputOutputWork},
    {"pdfa_pages", pdfa_pages_body, kPdfaPages},
    {"qpdf_encrypt", qpdf_encrypt_body, kEncrypt},
    {"qpdf_recompress", qpdf_recompress_body, kRecompress},
    {"qpdf_masked_pictures", qpdf_masked_pictures_body, kMaskedPictures},
    {"qpdf_replace_pictures", qpdf_replace_pictures_body, kReplacePictures},
    {"qpdf_split", qpdf_split_body, kSplit},
    {"qpdf_merge", qpdf_merge_body, kMerge},
    {"ocr_text_layer", ocr_text_layer_body, kOcrTextLayer},
    {"qpdf_pages", qpdf_pages_body, kInputOutput},
    {"qpdf_page_count", qpdf_page_count_body, kSplit},
    {"pdfa_join", pdfa_join_body, kPdfaJoin},
    {"text_and_sizes", text_and_sizes_body, kReadsPath},
};

}  // namespace

std::span<const HelperTask> helper_tasks() { return kTasks; }

const HelperTask* find_helper_task(std::string_view name) {
  for (const auto& t : kTasks)
    if (t.name == name) return &t;
  return nullptr;
}

// args is taken by value, so task_ is set on this copy only.
Status run_helper_task(std::string_view name, HelperArgs args, FrameWriter& out) {
  const HelperTask* task = find_helper_task(name);
  if (!task) return AppError::message(fmt::format("unknown task: {}", name));
  args.task_ = task;
  return task->body(args, out);
}

}  // namespace velk
