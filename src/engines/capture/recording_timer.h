#pragma once
// The recording clock: runs while a segment runs, stands still while paused.
// Shared by the session, the sound writers and the tick; its lock comes
// before a sound writer's.
#include <chrono>
#include <mutex>
#include <optional>

namespace velk {

class RecordingTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // The lock of the sound writers, which read the time and write under it.
  std::mutex& mutex() { return mu_; }

  // The *_locked forms expect mutex() held.
  Clock::duration elapsed_locked(Clock::time_point now) const {
    return since_ ? accumulated_ + (now - *since_) : accumulated_;
  }
  bool running_locked() const { return since_.has_value(); }

  // Starts the clock when it stands (a segment's first frame).
  void start(Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mu_);
    if (!since_) since_ = now;
  }
  // Folds the running part into the accumulated time (pause, stop).
  void stop(Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mu_);
    if (since_) accumulated_ += now - *since_, since_.reset();
  }
  double seconds(Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mu_);
    return std::chrono::duration<double>(elapsed_locked(now)).count();
  }

 private:
  mutable std::mutex mu_;
  Clock::duration accumulated_{};
  std::optional<Clock::time_point> since_;
};

}  // namespace velk
