#pragma once
// The app preferences ("app.json"): how many jobs run at once, whether
// H.264 may be encoded by the graphics hardware, and the memory the jobs
// may hold together.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "jobs/options_decoder.h"

namespace velk {

class AppContext;
class JobQueue;

struct AppPrefs {
  std::optional<size_t> parallel_jobs;  // null: automatic
  bool hardware_encoding = true;
  std::optional<uint64_t> memory_limit_mb = std::nullopt;  // null: half the machine's memory
  bool operator==(const AppPrefs&) const = default;
};

inline const auto& describe(opts::Tag<AppPrefs>) {
  static const auto d = opts::record<AppPrefs>("AppPrefs", opts::field("parallelJobs", &AppPrefs::parallel_jobs),
                                               opts::field("hardwareEncoding", &AppPrefs::hardware_encoding, opts::with_default),
                                               opts::field("memoryLimitMb", &AppPrefs::memory_limit_mb, opts::with_default));
  return d;
}

// {"parallelJobs": ..., "hardwareEncoding": ..., "memoryLimitMb": ...}
velk::Json app_prefs_json(const AppPrefs& p);
// The file's text: two-space indent, keys in that order, no final line break.
std::string app_prefs_text(const AppPrefs& p);
// Decodes the file's text; a key given twice is refused.
Result<AppPrefs> parse_app_prefs_text(const std::string& text);

// <roaming data>/app.json, or nothing when that folder is unknown.
std::optional<std::filesystem::path> app_prefs_path();
// The stored preferences, or the defaults when the file is missing or bad.
AppPrefs load_app_prefs();
// Writes the file through a temporary file in the same folder renamed over
// the old one, so a crash mid-write leaves the previous preferences.
Status write_app_prefs(const std::filesystem::path& file, const AppPrefs& p);

// The application-wide preferences, behind a read-write lock held only while
// the record is copied or replaced.
class Prefs {
 public:
  explicit Prefs(AppPrefs p = {}) : prefs_(p) {}
  AppPrefs get() const {
    std::shared_lock lock(mu_);
    return prefs_;
  }
  void set(const AppPrefs& p) {
    std::unique_lock lock(mu_);
    prefs_ = p;
  }

 private:
  mutable std::shared_mutex mu_;
  AppPrefs prefs_;
};

// Half the logical processors, at least 1 and at most 4.
size_t automatic_parallel_jobs(size_t logical_processors);
size_t automatic_parallel_jobs();
// The stored choice held between 1 and the automatic count.
size_t effective_parallel_jobs(const AppPrefs& p, size_t automatic);

struct EffectivePrefs {
  bool hardware_encoding = true;
  size_t parallel_jobs = 1;
};
EffectivePrefs effective_prefs(const Prefs& prefs);
EffectivePrefs effective_prefs(const AppContext& app);

// The jobs' memory budget in bytes: the stored megabytes, or half the
// machine's memory.
uint64_t effective_memory_budget(const AppPrefs& p);

// Brings the queue's permits to the effective count and the program's
// memory pool to the effective budget.
void set_parallelism(const Prefs& prefs, JobQueue& queue);
void set_parallelism(const AppContext& app);

// set_app_prefs: checks the range, writes the file, then replaces the record
// and applies the count. Answers the stored record.
Result<AppPrefs> replace_app_prefs(const AppContext& app, const AppPrefs& p);

}  // namespace velk
