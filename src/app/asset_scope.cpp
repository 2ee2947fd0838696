/*
 * Keeps the normalised paths of files a view may load, some tied to a future for a write still in
 * progress, all under one mutex. allow_file adds a path. resolve turns an absolute request into
 * its real path only when that path is listed and any write tied to it has finished with a Status
 * that tests true. pending hands back the unfinished write for a path, so a caller can wait for
 * it.
 */
#include "app/asset_scope.h"

#include <algorithm>
#include <chrono>

namespace velk {
namespace fs = std::filesystem;

namespace {

// Resolves what exists and normalises the rest, so a file added before it is
// written still matches once it appears.
fs::path normal(const fs::path& file) {
  std::error_code ec;
  auto p = fs::weakly_canonical(fs::absolute(file, ec), ec);
  // An error gives an empty path, which both allow_file overloads drop.
  return ec ? fs::path() : p;
}

bool done(const std::shared_future<Status>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

}  // namespace

void AssetScope::allow_file(const fs::path& file) {
  auto p = normal(file);
  if (p.empty()) return;
  std::lock_guard lock(mu_);
  files_.push_back(std::move(p));
}

void AssetScope::allow_file(const fs::path& file, std::shared_future<Status> written) {
  if (!written.valid()) return allow_file(file);
  auto p = normal(file);
  if (p.empty()) return;
  std::lock_guard lock(mu_);
  // Finished writes are pruned whenever one is added, so this list does not grow with every file.
  std::erase_if(writing_, [](const auto& w) { return done(w.second); });
  writing_.emplace_back(p, std::move(written));
  files_.push_back(std::move(p));
}

fs::path AssetScope::resolve(const fs::path& requested) const {
  if (!requested.is_absolute()) return {};
  std::error_code ec;
  // realpath: links and ".." are resolved before the scope is consulted.
  fs::path real = fs::canonical(requested, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  std::lock_guard lock(mu_);
  for (const auto& [file, written] : writing_)
    if (file == real && (!done(written) || !written.get())) return {};
  return std::find(files_.begin(), files_.end(), real) != files_.end() ? real : fs::path();
}

std::optional<std::shared_future<Status>> AssetScope::pending(const fs::path& requested) const {
  if (!requested.is_absolute()) return std::nullopt;
  // Normalised rather than canonicalised, so a file not yet created still matches the form
  // allow_file stored.
  const fs::path p = normal(requested);
  std::lock_guard lock(mu_);
  for (const auto& [file, written] : writing_)
    if (file == p && !done(written)) return written;
  return std::nullopt;
}

}  // namespace velk
