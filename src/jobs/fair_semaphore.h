#pragma once
// A counting semaphore that serves waiters strictly first come, first served:
// a request for several permits at once (the permit shrink) queues like any
// other and blocks those behind it. Nothing waits on a thread: a granted
// request's callback is called, outside the lock.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace velk {

class FairSemaphore {
 public:
  struct Request;
  using Granted = std::function<void()>;

  explicit FairSemaphore(size_t permits) : available_(permits), circulating_(permits) {}

  // Queues a request for `n` permits. `on_grant` is called once, when they
  // are taken for the request (inline when they are free now).
  std::shared_ptr<Request> acquire(size_t n, Granted on_grant);
  bool granted(const Request& r) const;
  // Takes a request out of the queue: true when it had not been served yet;
  // false when its permits were already granted (the caller holds them).
  bool withdraw(const std::shared_ptr<Request>& r);
  // Gives back permits held by a granted request.
  void release(size_t n);
  // New permits.
  void add(size_t n);
  // Permits held by a granted request leave circulation for good.
  void forget(size_t n);

  struct Stats {
    size_t available = 0;    // free permits
    size_t held = 0;         // granted and not yet released or forgotten
    size_t circulating = 0;  // every permit not forgotten
    size_t waiting = 0;      // queued requests
  };
  Stats stats() const;

 private:
  void serve(std::deque<std::shared_ptr<Request>>& ready);
  static void notify(std::deque<std::shared_ptr<Request>>& ready);

  mutable std::mutex mu_;
  std::deque<std::shared_ptr<Request>> queue_;
  size_t available_;
  size_t held_ = 0;
  size_t circulating_;
};

}  // namespace velk
