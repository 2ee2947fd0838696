#pragma once
// What an engine run receives for one job: its inputs and output folder, a
// progress function and a cancel check. The run gives the output paths or an
// AppError. The job's options are not here: the runner was bound to them,
// already decoded, when the job was planned.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace velk {

// Built by enqueue_jobs from the app preferences at submission.
struct JobSettings {
  bool hardware_encoding = true;
};

using JobOutputs = std::vector<std::filesystem::path>;

// What a run tells beside its outputs, kept for whoever records the job's
// outcome after the run: the characters it could not read, and notes.
class JobReport {
 public:
  void add_unreadable(uint64_t characters) { unreadable_ += characters; }
  uint64_t unreadable() const { return unreadable_.load(); }
  // A plain sentence; the same one twice is told once.
  void add_note(std::string sentence) {
    std::lock_guard lock(mu_);
    for (const auto& n : notes_)
      if (n == sentence) return;
    notes_.push_back(std::move(sentence));
  }
  std::vector<std::string> notes() const {
    std::lock_guard lock(mu_);
    return notes_;
  }

 private:
  std::atomic<uint64_t> unreadable_{0};
  mutable std::mutex mu_;
  std::vector<std::string> notes_;
};

class JobContext {
 public:
  JobContext(std::string id, std::vector<std::filesystem::path> inputs, std::filesystem::path output_dir,
             JobSettings settings, std::function<void(double)> progress, std::stop_token stop)
      : id_(std::move(id)),
        inputs_(std::move(inputs)),
        output_dir_(std::move(output_dir)),
        settings_(settings),
        progress_(std::move(progress)),
        stop_(std::move(stop)) {}

  const std::string& id() const { return id_; }
  const std::vector<std::filesystem::path>& inputs() const { return inputs_; }
  const std::filesystem::path& output_dir() const { return output_dir_; }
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

  // Characters of the input that could not be read, each written as U+FFFD:
  // a job that is done says how many, so a damaged text is not taken for a
  // whole one.
  void add_unreadable(uint64_t characters) const { report_->add_unreadable(characters); }
  uint64_t unreadable() const { return report_->unreadable(); }
  // A plain sentence a done job shows under its outputs: what the run left
  // out or could not do that the person should know ("1 attached file was
  // left out"). A job that fails shows only its error.
  void add_note(std::string sentence) const { report_->add_note(std::move(sentence)); }
  std::vector<std::string> notes() const { return report_->notes(); }
  // Both, for whoever records the job's outcome after the run.
  std::shared_ptr<const JobReport> report() const { return report_; }

 private:
  std::string id_;
  std::vector<std::filesystem::path> inputs_;
  std::filesystem::path output_dir_;
  JobSettings settings_;
  std::function<void(double)> progress_;
  std::stop_token stop_;
  std::shared_ptr<JobReport> report_ = std::make_shared<JobReport>();
};

// A tool's engine: called once per job on the blocking pool.
using JobRunner = std::function<Result<JobOutputs>(JobContext&)>;

}  // namespace velk
