/*
 * Holds the outputs a job has published and deletes them when the holder is destroyed, unless they
 * were handed over by keep or the cancel check answers true. keep_if_unchanged runs after the job
 * and undoes its outputs when an input changed.
 */
#include "core/published_outputs.h"

#include <unistd.h>

namespace velk {

PublishedOutputs::~PublishedOutputs() {
  if (cancelled_ && cancelled_()) return;
  for (const auto& p : paths_) ::unlink(p.c_str());
}

Result<std::filesystem::path> PublishedOutputs::publish(TempFile temp, const std::filesystem::path& dir,
                                                        const OutputStem& name, const std::string& ext) {
  // On failure nothing is held, so nothing of it is deleted later.
  VELK_TRY_ASSIGN(path, move_to_unique_output(std::move(temp), dir, name, ext));
  paths_.push_back(path);
  return path;
}

std::vector<std::filesystem::path> PublishedOutputs::keep() && {
  auto out = std::move(paths_);
  // The holder is left empty, so its destructor deletes nothing.
  paths_.clear();
  return out;
}

Result<std::vector<std::filesystem::path>> keep_if_unchanged(std::span<const ReadStamp> inputs,
                                                             Result<std::vector<std::filesystem::path>> made) {
  if (!made) {
    for (const auto& in : inputs)
      if (AppError cause = in.explain(made.error()); cause != made.error()) return cause;
    return made;
  }
  for (const auto& in : inputs)
    if (auto same = in.unchanged(); !same.ok()) {
      // Every output is deleted before failing with the first changed input's error.
      for (const auto& p : *made) ::unlink(p.c_str());
      return same.error();
    }
  return made;
}

}  // namespace velk
