#include "core/executor.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace velk {

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}
namespace {
// Idle workers leave after a minute; VELK_POOL_IDLE_SECONDS shortens it so
// tests can see a worker leave.
std::chrono::seconds idle_time() {
  static const std::chrono::seconds t = [] {
    const char* v = std::getenv("VELK_POOL_IDLE_SECONDS");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return std::chrono::seconds(n > 0 ? n : 60);
  }();
  return t;
}
}  // namespace

ThreadPool::ThreadPool(size_t max_threads) : max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  done_cv_.wait(lock, [&] { return threads_ == 0; });
}

void ThreadPool::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  // Each queued task gets its own idle worker or a new thread, so tasks that
  // wait on each other never starve.
  if (idle_ > wakeups_) {
    ++wakeups_;
    cv_.notify_one();
  } else if (threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { worker(); }).detach();
  }
}

void ThreadPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke = cv_.wait_for(lock, idle_time(), [&] { return wakeups_ > 0 || stopping_; });
      --idle_;
      if (wakeups_ > 0) --wakeups_;
      else if (!woke) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  --threads_;
  done_cv_.notify_all();
}

Executor& Executor::instance() {
  // Never destroyed: detached workers may still run while the process exits.
  static Executor* e = new Executor();
  return *e;
}

}  // namespace velk
