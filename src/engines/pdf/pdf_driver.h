#pragma once
// The body of every "pdf" job: runs the chosen operation's steps, publishes
// each output from a hidden temporary file and answers the published paths.
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/executor.h"
#include "core/temp_file.h"
#include "engines/pdf/pdf_options.h"
#include "jobs/job_context.h"

namespace velk {

using ProgressFn = std::function<void(double)>;

// What every operation's steps share.
struct PdfRun {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output_dir;
  std::string stem;  // of the first input; names the outputs
  ProgressFn progress;
  std::stop_token stop;

  const std::filesystem::path& first() const { return inputs.front(); }
  Status check_cancel() const {
    if (stop.stop_requested()) return AppError::cancelled();
    return {};
  }
  // The stop request as a helper task asks for it.
  std::function<bool()> cancelled() const {
    return [stop = stop] { return stop.stop_requested(); };
  }
};

// A PDF job: runs the operation on the job's inputs.
Result<JobOutputs> run_pdf_job(const PdfOptions& options, JobContext& ctx);

Result<JobOutputs> run_pdf_operation(const std::vector<std::filesystem::path>& inputs,
                                     const std::filesystem::path& output_dir, const PdfOptions& options,
                                     ProgressFn progress, std::stop_token stop);

// A hidden temporary output for `name` in `dir`; creates no file.
inline TempFile temp_output_path(const std::filesystem::path& dir, const std::string& name) {
  return TempFile(dir, name);
}

// "worker crashed: ..." for blocking work that threw instead of answering.
AppError worker_crashed_error(std::exception_ptr failure);

// Runs `work` on the blocking pool and relays the fractions it sends to
// `progress`, scaled by `factor`. Fractions still queued when the work ends
// are dropped. A stop request ends the wait with Cancelled; the work then
// runs to its end on its own and its result is discarded.
template <class T>
Result<T> relay_progress(std::function<Result<T>(const ProgressFn& sender)> work, const ProgressFn& progress,
                         double factor, std::stop_token stop) {
  struct Channel {
    std::mutex mu;
    std::condition_variable_any cv;
    std::deque<double> fractions;
    std::optional<Result<T>> result;
    bool listening = true;
  };
  auto ch = std::make_shared<Channel>();
  Executor::instance().spawn_blocking([ch, work = std::move(work)]() mutable {
    ProgressFn sender = [ch](double f) {
      std::lock_guard lock(ch->mu);
      if (!ch->listening) return;
      ch->fractions.push_back(f);
      ch->cv.notify_all();
    };
    std::optional<Result<T>> r;
    try {
      r.emplace(work(sender));
    } catch (...) {
      r.emplace(worker_crashed_error(std::current_exception()));
    }
    // What the work holds (work folders, temporary outputs) goes before the
    // waiting side hears the result.
    work = nullptr;
    std::lock_guard lock(ch->mu);
    ch->result.emplace(std::move(*r));
    ch->cv.notify_all();
  });
  std::unique_lock lock(ch->mu);
  for (;;) {
    ch->cv.wait(lock, stop, [&] { return ch->result.has_value() || !ch->fractions.empty(); });
    if (ch->result) return std::move(*ch->result);
    if (stop.stop_requested()) {
      ch->listening = false;
      return AppError::cancelled();
    }
    const double f = ch->fractions.front();
    ch->fractions.pop_front();
    lock.unlock();
    if (progress) progress(factor * f);
    lock.lock();
  }
}

// Blocking work without progress, guarded the same way.
inline Status run_guarded_blocking(std::function<Status()> work, std::stop_token stop) {
  auto r = relay_progress<bool>(
      [work = std::move(work)](const ProgressFn&) -> Result<bool> {
        VELK_TRY(work());
        return true;
      },
      {}, 1.0, stop);
  if (!r) return r.error();
  return {};
}

}  // namespace velk
