#include "core/published_outputs.h"

#include <unistd.h>

namespace velk {

PublishedOutputs::~PublishedOutputs() {
  if (cancelled_ && cancelled_()) return;
  for (const auto& p : paths_) ::unlink(p.c_str());
}

Result<std::filesystem::path> PublishedOutputs::publish(TempFile temp, const std::filesystem::path& dir,
                                                        const OutputStem& name, const std::string& ext) {
  VELK_TRY_ASSIGN(path, move_to_unique_output(std::move(temp), dir, name, ext));
  paths_.push_back(path);
  return path;
}

std::vector<std::filesystem::path> PublishedOutputs::keep() && {
  auto out = std::move(paths_);
  paths_.clear();
  return out;
}

}  // namespace velk
