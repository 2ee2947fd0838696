#include "app/asset_scope.h"

#include <algorithm>

namespace velk {
namespace fs = std::filesystem;

namespace {
// Resolves what exists and normalises the rest, so an entry added before its
// folder is made still matches once the folder appears.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  auto r = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) return {};
  // A missing folder keeps its trailing separator as an empty last component,
  // which would shift the component-wise comparison by one.
  if (!r.has_filename()) r = r.parent_path();
  return r;
}

// Whether `inner` starts with every component of `outer`.
bool has_prefix(const fs::path& outer, const fs::path& inner, size_t* extra) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  *extra = static_cast<size_t>(std::distance(i, inner.end()));
  return true;
}
}  // namespace

void AssetScope::allow_file(const fs::path& file) {
  auto p = resolved(file);
  if (p.empty()) return;
  std::lock_guard lock(mu_);
  entries_.push_back({std::move(p), false, false});
}

void AssetScope::allow_directory(const fs::path& dir, bool recursive) {
  auto p = resolved(dir);
  if (p.empty()) return;
  std::lock_guard lock(mu_);
  entries_.push_back({std::move(p), true, recursive});
}

fs::path AssetScope::resolve(const fs::path& requested) const {
  if (!requested.is_absolute()) return {};
  std::error_code ec;
  // realpath: links and ".." are resolved before the scope is consulted.
  fs::path real = fs::canonical(requested, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  std::lock_guard lock(mu_);
  for (const auto& e : entries_) {
    if (!e.directory) {
      if (e.path == real) return real;
      continue;
    }
    size_t extra = 0;
    if (has_prefix(e.path, real, &extra) && extra >= 1 && (e.recursive || extra == 1)) return real;
  }
  return {};
}

}  // namespace velk
