#pragma once
// Blocking work run on the pool while a job's task waits for it: its progress
// is relayed, a throw becomes "worker crashed: ...", a stop ends the wait.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/executor.h"
#include "core/result.h"
#include "jobs/worker_crash.h"

namespace velk {

using ProgressFn = std::function<void(double)>;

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
