/*
 * Decodes the preferences record from its file, refusing repeated keys, and keeps it in the shared
 * Prefs state. From it come the queue's permit count and the memory budget. replace_app_prefs
 * writes the file before touching memory, so a failed write changes nothing.
 */
#include "app/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "core/file_utils.h"
#include "core/app_dirs.h"
#include "core/json.h"
#include "core/json_text.h"
#include "sandbox/memory_budget.h"
#include "core/temp_file.h"
#include "jobs/job_queue.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

json app_prefs_json(const AppPrefs& p) {
  // Absent optionals become JSON null, so every key is always written.
  return json{{"parallelJobs", p.parallel_jobs ? json(*p.parallel_jobs) : json(nullptr)},
              {"hardwareEncoding", p.hardware_encoding},
              {"memoryLimitMb", p.memory_limit_mb ? json(*p.memory_limit_mb) : json(nullptr)}};
}

std::string app_prefs_text(const AppPrefs& p) { return app_prefs_json(p).dump(2); }

Result<AppPrefs> parse_app_prefs_text(const std::string& text) {
  // The JSON reader keeps the last of two equal keys silently; the record refuses them.
  auto parsed = parse_json_text(text);
  if (!parsed) return AppError::invalid_options("the settings file is not valid JSON");
  for (const auto& ptr : parsed->repeated_keys)
    if (ptr == "/parallelJobs" || ptr == "/hardwareEncoding" || ptr == "/memoryLimitMb") return AppError::invalid_options(duplicate_field(ptr.substr(1)));
  return opts::decode_options<AppPrefs>(parsed->value);
}

std::optional<fs::path> app_prefs_path() {
  fs::path dir = roaming_data_dir();
  if (dir.empty()) return std::nullopt;
  return dir / "app.json";
}

AppPrefs load_app_prefs() {
  auto path = app_prefs_path();
  // A missing folder, an unreadable file and a bad record all fall back to the defaults silently.
  if (!path) return {};
  auto text = read_whole_file(*path);
  if (!text) return {};
  auto p = parse_app_prefs_text(*text);
  return p ? *p : AppPrefs{};
}

Status write_app_prefs(const fs::path& file, const AppPrefs& p) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return AppError::io(ec);
  return replace_file(file, app_prefs_text(p));
}

size_t automatic_parallel_jobs(size_t logical_processors) {
  // For example, 12 processors give 6, held to 4. One processor, or the 0 that
  // hardware_concurrency may answer, gives 1.
  return std::clamp<size_t>(logical_processors / 2, 1, 4);
}

size_t automatic_parallel_jobs() { return automatic_parallel_jobs(std::thread::hardware_concurrency()); }

size_t effective_parallel_jobs(const AppPrefs& p, size_t automatic) {
  if (!p.parallel_jobs) return automatic;
  // A stored choice can lower the count but never raise it. With automatic 4, a stored 10 gives 4
  // and a stored 2 gives 2.
  return std::clamp<size_t>(*p.parallel_jobs, 1, automatic);
}

EffectivePrefs effective_prefs(const Prefs& prefs) {
  const AppPrefs p = prefs.get();
  return EffectivePrefs{p.hardware_encoding, effective_parallel_jobs(p, automatic_parallel_jobs())};
}

EffectivePrefs effective_prefs(const AppContext& app) {
  auto prefs = app.state<Prefs>();
  // Without a Prefs state, hardware encoding is allowed and the automatic count is used.
  return prefs ? effective_prefs(*prefs) : EffectivePrefs{true, automatic_parallel_jobs()};
}

uint64_t effective_memory_budget(const AppPrefs& p) {
  if (!p.memory_limit_mb) return default_memory_budget();
  // Megabytes here are decimal: 512 gives 512,000,000 bytes.
  return *p.memory_limit_mb * 1'000'000;
}

void set_parallelism(const Prefs& prefs, JobQueue& queue) {
  const size_t automatic = automatic_parallel_jobs();
  queue.set_permits(effective_parallel_jobs(prefs.get(), automatic));
  program_memory().set_budget(effective_memory_budget(prefs.get()));
}

void set_parallelism(const AppContext& app) {
  auto prefs = app.state<Prefs>();
  auto queue = app.state<JobQueue>();
  if (prefs && queue) set_parallelism(*prefs, *queue);
}

Result<AppPrefs> replace_app_prefs(const AppContext& app, const AppPrefs& p) {
  if (p.parallel_jobs && (*p.parallel_jobs < 1 || *p.parallel_jobs > 16))
    return AppError::invalid_options("parallel jobs must be between 1 and 16");
  // The upper bound keeps the multiplication by 1,000,000 in effective_memory_budget well inside
  // 64 bits.
  if (p.memory_limit_mb && (*p.memory_limit_mb < 256 || *p.memory_limit_mb > 1'000'000'000))
    return AppError::invalid_options("the memory limit must be at least 256 MB");
  auto path = app_prefs_path();
  if (!path) return AppError::message("no settings folder");
  VELK_TRY(write_app_prefs(*path, p));
  // Without a Prefs state the file still changes, but set_parallelism applies nothing.
  if (auto prefs = app.state<Prefs>()) prefs->set(p);
  set_parallelism(app);
  return p;
}

}  // namespace velk
