#include "models/model_store.h"
#include "downloads/https_download.h"
#include "downloads/part_file.h"
#include "core/run_record.h"
#include "core/json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

bool ModelProgressThrottle::due(uint64_t done, uint64_t total, Clock::time_point now) {
  // A steady clock never runs backwards, but count a negative span as zero anyway.
  auto elapsed = now > last_ ? now - last_ : Clock::duration::zero();
  if (elapsed >= std::chrono::milliseconds(100) || done == total) {
    last_ = now;
    return true;
  }
  return false;
}

ModelStore::ModelStore(std::vector<ModelEntry> table, FolderFn folder, DownloadTuning tuning)
    : table_(std::move(table)), folder_(std::move(folder)), tuning_(std::move(tuning)) {}

const ModelEntry* ModelStore::find(std::string_view id) const {
  for (const auto& e : table_)
    if (e.id == id) return &e;
  return nullptr;
}

std::optional<fs::path> ModelStore::installed_path(const ModelEntry& e) const {
  auto dir = folder_();
  if (!dir) return std::nullopt;
  fs::path p = *dir / e.file_name;
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) != e.bytes) return std::nullopt;
  return p;
}

json ModelStore::status() const {
  json out = json::array();
  for (const auto& e : table_)
    out.push_back({{"id", e.id}, {"bytes", e.bytes}, {"installed", installed_path(e).has_value()}});
  return out;
}

Status ModelStore::remove(const ModelEntry& e) const {
  auto dir = folder_();
  if (!dir) return dir.error();
  fs::path p = *dir / e.file_name;
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return AppError::io(errno);
  return {};
}

namespace {

AppError download_failed(const std::string& why) { return AppError::message("could not download the model: " + why); }

AppError damaged() {
  return AppError::message("the model download was damaged (checksum mismatch); please try again");
}

bool starts_with_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}


// Part files being written by a download of this process: a second download
// of the same model must not write into the first one's file.
class ActiveParts {
 public:
  bool claim(const std::string& p) {
    std::lock_guard lock(mu_);
    return paths_.insert(p).second;
  }
  void release(const std::string& p) {
    std::lock_guard lock(mu_);
    paths_.erase(p);
  }

 private:
  std::mutex mu_;
  std::set<std::string> paths_;
};

ActiveParts& active_parts() {
  // Never destroyed: a download's thread may still end while the process does.
  static ActiveParts& parts = *new ActiveParts;
  return parts;
}

class PartClaim {
 public:
  explicit PartClaim(std::string p) : path_(std::move(p)), held_(active_parts().claim(path_)) {}
  ~PartClaim() {
    if (held_) active_parts().release(path_);
  }
  PartClaim(const PartClaim&) = delete;
  PartClaim& operator=(const PartClaim&) = delete;
  bool held() const { return held_; }

 private:
  std::string path_;
  bool held_;
};

}  // namespace

Status ModelStore::download(const ModelEntry& e, const ModelProgressFn& progress, std::atomic<bool>& cancel) const {
  VELK_TRY_ASSIGN(dir, folder_());
  const fs::path part_path = dir / (e.file_name + ".part");
  PartClaim claim(part_path.native());
  // Refused before the flag is lowered, so a pending cancel still reaches the running one.
  if (!claim.held()) return AppError::message("this model is already being downloaded");
  cancel = false;
  if (installed_path(e)) return {};

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return AppError::io(ec);

  if (e.url.empty()) return download_failed("no download address is configured for this model");
  if (!starts_with_https(e.url)) return download_failed("only https addresses are allowed");
  if (!is_hex_digest(e.sha256)) return download_failed("no checksum is configured for this model");

  // Noted before it exists, so a run killed mid-download leaves nothing
  // that the next start does not remove; forgotten once it is gone or installed.
  struct NotedPart {
    fs::path path;
    explicit NotedPart(fs::path p) : path(std::move(p)) { note_download_part(path); }
    ~NotedPart() { forget_leftover(path); }
  } noted(part_path);
  PartFile part(part_path);
  DownloadRules rules;
  rules.ca_file = tuning_.ca_file;
  rules.max_redirects = 10;
  rules.connect_timeout_seconds = tuning_.connect_timeout_seconds;
  rules.low_speed_bytes = tuning_.low_speed_bytes;
  rules.low_speed_seconds = tuning_.low_speed_seconds;
  rules.max_bytes = e.bytes;
  rules.too_large = "the model download is larger than expected; it was not kept";
  rules.cancel = &cancel;
  rules.transport_failure = [](std::string why, bool timed_out) {
    if (timed_out && why.find("timed out") == std::string::npos) why = "the transfer stalled and timed out";
    return download_failed(why);
  };
  ModelProgressThrottle throttle;
  DownloadEvents events;
  events.on_piece = [&](uint64_t done, uint64_t) {
    if (progress && throttle.due(done, e.bytes)) progress(done, e.bytes);
  };
  // A failure drops the part file with `part`.
  VELK_TRY_ASSIGN(got, https_download(e.url, part, rules, events));
  if (got.bytes != e.bytes || got.sha256 != e.sha256) return damaged();

  fs::rename(part_path, dir / e.file_name, ec);
  if (ec) {
    part.keep();  // verified; the next download replaces it
    return AppError::io(ec);
  }
  part.keep();
  return {};
}

}  // namespace velk
