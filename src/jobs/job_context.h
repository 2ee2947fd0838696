#pragma once
// What an engine run receives for one job: the job's record, a progress
// function and a cancel check. The run gives the output paths or an AppError.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

enum class Tool { Video, Image, Docs, Pdf, Compress, Recorder, Screenshot };

// Built by enqueue_jobs from the app preferences at submission.
struct JobSettings {
  bool hardware_encoding = true;
};

using JobOutputs = std::vector<std::filesystem::path>;

class JobContext {
 public:
  JobContext(std::string id, Tool tool, std::vector<std::filesystem::path> inputs, std::filesystem::path output_dir,
             velk::Json options, JobSettings settings, std::function<void(double)> progress,
             std::stop_token stop)
      : id_(std::move(id)),
        tool_(tool),
        inputs_(std::move(inputs)),
        output_dir_(std::move(output_dir)),
        options_(std::move(options)),
        settings_(settings),
        progress_(std::move(progress)),
        stop_(std::move(stop)) {}

  const std::string& id() const { return id_; }
  Tool tool() const { return tool_; }
  const std::vector<std::filesystem::path>& inputs() const { return inputs_; }
  const std::filesystem::path& output_dir() const { return output_dir_; }
  // The tool's options exactly as the page sent them (passwords included).
  const velk::Json& options() const { return options_; }
  const JobSettings& settings() const { return settings_; }

  // A fraction 0..1 (clamped by the queue; NaN is sent as null).
  void progress(double fraction) const {
    if (progress_) progress_(fraction);
  }
  bool cancelled() const { return stop_.stop_requested(); }
  // Cancelled when the job was cancelled, else nothing.
  Status check_cancel() const {
    if (cancelled()) return AppError::cancelled();
    return {};
  }
  // Handed to sidecar runs so a cancelled job kills its children.
  std::stop_token stop_token() const { return stop_; }

 private:
  std::string id_;
  Tool tool_;
  std::vector<std::filesystem::path> inputs_;
  std::filesystem::path output_dir_;
  velk::Json options_;
  JobSettings settings_;
  std::function<void(double)> progress_;
  std::stop_token stop_;
};

// A tool's engine: called once per job on the blocking pool.
using JobRunner = std::function<Result<JobOutputs>(JobContext&)>;

}  // namespace velk
