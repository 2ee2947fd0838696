#pragma once
// The outputs a job has published so far. A job that fails after some of
// them are in place (a later page on a full disk, the second of two files)
// takes them back: a failed job leaves nothing. They are removed when this
// is dropped, unless the job kept them or was cancelled: what a cancel finds
// published stays, as the person saw it appear.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/file_stamp.h"
#include "core/output_name.h"
#include "core/result.h"
#include "core/temp_file.h"

namespace velk {

class PublishedOutputs {
 public:
  // `cancelled` tells, when this is dropped, whether the job was cancelled.
  explicit PublishedOutputs(std::function<bool()> cancelled = {}) : cancelled_(std::move(cancelled)) {}
  PublishedOutputs(PublishedOutputs&& o) noexcept : paths_(std::move(o.paths_)), cancelled_(std::move(o.cancelled_)) {
    o.paths_.clear();
  }
  PublishedOutputs& operator=(PublishedOutputs&&) = delete;
  PublishedOutputs(const PublishedOutputs&) = delete;
  ~PublishedOutputs();

  // Moves the part file to its name as move_to_unique_output does, and holds it.
  Result<std::filesystem::path> publish(TempFile temp, const std::filesystem::path& dir, const OutputStem& name,
                                        const std::string& ext);
  // Holds an output an earlier step published.
  void hold(std::filesystem::path published) { paths_.push_back(std::move(published)); }

  const std::vector<std::filesystem::path>& paths() const { return paths_; }
  size_t size() const { return paths_.size(); }

  // The job succeeded: its outputs stay, in the order they were published.
  std::vector<std::filesystem::path> keep() &&;

 private:
  std::vector<std::filesystem::path> paths_;
  std::function<bool()> cancelled_;
};

// What a job made from inputs stamped before it read them: kept while each
// input is as stamped; else every output is deleted and the job fails
// naming the first input that changed. Outputs are not yet final until
// this check (an engine may read its input to the last moment). A job that
// failed while an input changed fails naming the change, its likely cause.
Result<std::vector<std::filesystem::path>> keep_if_unchanged(std::span<const ReadStamp> inputs,
                                                             Result<std::vector<std::filesystem::path>> made);

}  // namespace velk
