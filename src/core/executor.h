#pragma once
// The async runtime: a pool for command tasks and a growable pool for
// blocking work. Threads are made on demand and leave after a minute idle
// (VELK_POOL_IDLE_SECONDS in tests).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <type_traits>

namespace velk {

// The cores this process may run on (fewer than the machine's when it is
// confined to some of them); at least 1.
int usable_cores();

class ThreadPool {
 public:
  explicit ThreadPool(size_t max_threads);
  ~ThreadPool();  // waits for queued work to finish
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);

 private:
  void worker();
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  size_t max_threads_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  size_t wakeups_ = 0;
  bool stopping_ = false;
};

class Executor {
 public:
  // The process's runtime; created on first use, lives until exit.
  static Executor& instance();

  // A task of the runtime (command bodies, job tasks). Tasks may wait, so the
  // pool grows with them.
  void spawn(std::function<void()> task) { tasks_.post(std::move(task)); }
  // Long or blocking work (engines, file walks, child processes).
  void spawn_blocking(std::function<void()> work) { blocking_.post(std::move(work)); }

  template <class F>
  auto run_blocking(F f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    struct Job {
      std::optional<F> fn;
      std::promise<R> answer;
    };
    auto job = std::make_shared<Job>();
    job->fn.emplace(std::move(f));
    auto fut = job->answer.get_future();
    spawn_blocking([job] {
      // The callable, and all it holds (a work folder, say), is released
      // before the answer is given, so a waiter never sees it still alive.
      try {
        if constexpr (std::is_void_v<R>) {
          (*job->fn)();
          job->fn.reset();
          job->answer.set_value();
        } else {
          R r = (*job->fn)();
          job->fn.reset();
          job->answer.set_value(std::move(r));
        }
      } catch (...) {
        job->fn.reset();
        job->answer.set_exception(std::current_exception());
      }
    });
    return fut;
  }

 private:
  Executor() : tasks_(1024), blocking_(512) {}
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace velk
