#pragma once
// Test helpers for the job queue: an event log that can be waited on, and a
// gate that holds fake engines until the test opens it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job_queue.h"
#include "support/test_support.h"

namespace velk::test {

class EventLog {
 public:
  JobEventSink sink() {
    return [this](const JobEvent& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }
  std::vector<JobEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits until the predicate holds for the log (false after the hang limit).
  bool wait_for(const std::function<bool(const std::vector<JobEvent>&)>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kHangLimit, [&] { return pred(events_); });
  }
  // Index of the first status event of `id` in `state`, or -1.
  static int index_of(const std::vector<JobEvent>& log, const std::string& id, JobStatus::State state) {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].kind == JobEvent::Kind::Status && log[i].id == id && log[i].status.state == state) return int(i);
    return -1;
  }
  bool wait_state(const std::string& id, JobStatus::State state) {
    return wait_for([&](const auto& log) { return index_of(log, id, state) >= 0; });
  }
  bool wait_final(const std::string& id) {
    return wait_for([&](const auto& log) {
      for (const auto& e : log)
        if (e.id == id && e.kind == JobEvent::Kind::Status && e.status.is_final()) return true;
      return false;
    });
  }
  std::vector<JobEvent> of(const std::string& id) const {
    std::vector<JobEvent> out;
    for (const auto& e : events())
      if (e.id == id) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<JobEvent> events_;
};

class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace velk::test
