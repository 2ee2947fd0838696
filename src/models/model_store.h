#pragma once
// The store of downloadable models: which are installed, downloading one
// (HTTPS only, streamed to "<file>.part", size cap, SHA-256 check, progress,
// cancel) and removing one. The folder's contents are the whole state.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

// One row of the table: where the model lives and where it comes from.
struct ModelEntry {
  std::string id;         // "speechStandard", "faces", ...
  std::string file_name;  // name in the models folder
  uint64_t bytes = 0;     // exact size: the install test and the download cap
  std::string url;        // https address serving exactly that file
  std::string sha256;     // 64 lower-case hexadecimal digits
};

// Network settings of a download. A transfer that moves fewer than
// `low_speed_bytes` a second for `low_speed_seconds` is given up.
struct DownloadTuning {
  long connect_timeout_seconds = 30;
  long low_speed_bytes = 1;
  long low_speed_seconds = 60;
  // A certificate authority file used instead of the system's (test builds).
  std::filesystem::path ca_file;
};

// Throttle of one download's progress events: the first report and the final
// one (done == total) always pass, others at most one per 100 ms.
class ModelProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ModelProgressThrottle(Clock::time_point now = Clock::now()) : last_(now - std::chrono::seconds(1)) {}
  // True when this report is to be sent; it then becomes the last one sent.
  bool due(uint64_t done, uint64_t total, Clock::time_point now = Clock::now());

 private:
  Clock::time_point last_;
};

// Called with (bytes done, bytes in total) for each report that passes the throttle.
using ModelProgressFn = std::function<void(uint64_t done, uint64_t total)>;

class ModelStore {
 public:
  using FolderFn = std::function<Result<std::filesystem::path>()>;

  ModelStore(std::vector<ModelEntry> table, FolderFn folder, DownloadTuning tuning = {});

  // The program's own table (file names and sizes of the model table, addresses
  // and digests from the build settings) on the program's models folder.
  static std::shared_ptr<const ModelStore> standard();

  const std::vector<ModelEntry>& table() const { return table_; }
  const ModelEntry* find(std::string_view id) const;
  Result<std::filesystem::path> folder() const { return folder_(); }

  // The model's file when its length is exactly the table size; never fails.
  std::optional<std::filesystem::path> installed_path(const ModelEntry& e) const;
  // [{"id", "bytes", "installed"}, ...] in table order; never fails.
  velk::Json status() const;

  // Downloads and installs the model unless it is installed already. `cancel`
  // is lowered when the download starts and stops it whenever it is raised
  // (also while the transfer waits for data). A second download of a model
  // that is already downloading into the same folder is refused.
  Status download(const ModelEntry& e, const ModelProgressFn& progress, std::atomic<bool>& cancel) const;

  // Deletes the installed file; a missing file is success. A part file is left alone.
  Status remove(const ModelEntry& e) const;

 private:
  std::vector<ModelEntry> table_;
  FolderFn folder_;
  DownloadTuning tuning_;
};


}  // namespace velk
