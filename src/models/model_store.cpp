#include "models/model_store.h"
#include "core/https_client.h"
#include "core/part_file.h"
#include "core/sha256.h"
#include "core/json.h"

#include <curl/curl.h>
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
  static ActiveParts parts;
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

struct Transfer {
  const ModelEntry& entry;
  PartFile& part;
  Sha256& sha;
  const ModelProgressFn& progress;
  std::atomic<bool>& cancel;
  ModelProgressThrottle throttle;
  uint64_t count = 0;
  std::optional<AppError> failure;  // why a callback stopped the transfer
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t.cancel.load()) {
    t.failure = AppError::cancelled();
    return 0;
  }
  if (!t.part.created()) {
    if (auto r = t.part.create(); !r) {
      t.failure = r.error();
      return 0;
    }
  }
  if (t.count + len > t.entry.bytes) {
    t.failure = AppError::message("the model download is larger than expected; it was not kept");
    return 0;
  }
  t.count += len;
  t.sha.update(data, len);
  if (auto r = t.part.write(data, len); !r) {
    t.failure = r.error();
    return 0;
  }
  if (t.progress && t.throttle.due(t.count, t.entry.bytes)) t.progress(t.count, t.entry.bytes);
  return len;
}

// Called often during a transfer and about once a second while it waits, so a
// cancel also ends a transfer that has stalled.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel.load()) {
    t.failure = AppError::cancelled();
    return 1;
  }
  return 0;
}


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

  HttpsHandle curl(e.url, tuning_.ca_file, 10);
  if (!curl.get()) return download_failed("the network library could not start");
  PartFile part(part_path);
  Sha256 sha;
  Transfer t{e, part, sha, progress, cancel, ModelProgressThrottle{}, 0, std::nullopt};

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_tick);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, tuning_.connect_timeout_seconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, tuning_.low_speed_bytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, tuning_.low_speed_seconds);

  CURLcode rc = curl_easy_perform(h);
  if (t.failure) return *t.failure;  // the part file goes with `part`
  if (rc != CURLE_OK) {
    std::string why = curl.failure(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT && why.find("timed out") == std::string::npos)
      why = "the transfer stalled and timed out";
    return download_failed(why);
  }
  if (!part.created()) VELK_TRY(part.create());  // an empty body
  VELK_TRY(part.finish());
  const std::string digest = sha.hex();
  if (t.count != e.bytes || digest != e.sha256) return damaged();

  fs::rename(part_path, dir / e.file_name, ec);
  if (ec) {
    part.keep();  // verified; the next download replaces it
    return AppError::io(ec);
  }
  part.keep();
  return {};
}

}  // namespace velk
