#include "app/asset_scope.h"

#include <algorithm>

namespace velk {
namespace fs = std::filesystem;

void AssetScope::allow_file(const fs::path& file) {
  // Resolves what exists and normalises the rest, so a file added before it
  // is written still matches once it appears.
  std::error_code ec;
  auto p = fs::weakly_canonical(fs::absolute(file, ec), ec);
  if (ec || p.empty()) return;
  std::lock_guard lock(mu_);
  files_.push_back(std::move(p));
}

fs::path AssetScope::resolve(const fs::path& requested) const {
  if (!requested.is_absolute()) return {};
  std::error_code ec;
  // realpath: links and ".." are resolved before the scope is consulted.
  fs::path real = fs::canonical(requested, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  std::lock_guard lock(mu_);
  return std::find(files_.begin(), files_.end(), real) != files_.end() ? real : fs::path();
}

}  // namespace velk
