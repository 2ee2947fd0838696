// 1,000 trivial jobs through the job queue beside the same 1,000 calls handed
// straight to the blocking pool, in one run. Prints the median of 5 runs of
// each and the queue's overhead per job.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/executor.h"
#include "jobs/job_queue.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kJobs = 1000;

// Reports progress once and returns empty outputs, so the timings measure the scheduling around a
// job rather than any work inside it.
velk::Result<velk::JobOutputs> trivial(velk::JobContext& ctx) {
  ctx.progress(0.5);
  return velk::JobOutputs{};
}

double bare_ms() {
  const auto t0 = Clock::now();
  std::vector<std::future<void>> done;
  done.reserve(kJobs);
  for (int i = 0; i < kJobs; ++i)
    done.push_back(velk::Executor::instance().run_blocking([] {
      // A context with empty arguments and a no-op progress callback lets `trivial` run outside
      // the queue.
      velk::JobContext ctx("id", {}, {}, {}, [](double) {}, {});
      (void)trivial(ctx);
    }));
  for (auto& f : done) f.get();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double queue_ms(size_t permits) {
  std::mutex mu;
  std::condition_variable cv;
  int finals = 0;
  // Counts only final status events; `finals` is shared with the wait below, so it is touched only
  // under `mu`.
  auto q = velk::JobQueue::create([&](const velk::JobEvent& e) {
    if (e.kind != velk::JobEvent::Kind::Status || !e.status.is_final()) return;
    std::lock_guard lock(mu);
    if (++finals == kJobs) cv.notify_all();
  });
  // Set before any job is added, so every job runs under this limit.
  q->set_permits(permits);
  const velk::JobRunner runner = trivial;
  const auto t0 = Clock::now();
  for (int i = 0; i < kJobs; ++i) q->add_job("docs", {"/in/file.pdf"}, "/out", nlohmann::json::object(), runner);
  std::unique_lock lock(mu);
  // The predicate form also covers jobs that all finish before the wait begins.
  cv.wait(lock, [&] { return finals == kJobs; });
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

template <class F>
double median(F f) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(f());
  std::sort(runs.begin(), runs.end());
  // The middle of five sorted runs.
  return runs[2];
}

}  // namespace

int main() {
  bare_ms();  // warm the pools
  const double bare = median(bare_ms);
  std::printf("%d trivial calls on the blocking pool: %.1f ms\n", kJobs, bare);
  for (size_t permits : {1, 4}) {
    const double queued = median([&] { return queue_ms(permits); });
    // Overhead per job, e.g. queued 60 ms and bare 20 ms gives 40 ms × 1000 / 1000 jobs = 40 us.
    std::printf("%d jobs through the queue, %zu permit(s): %.1f ms  ratio %.2f  overhead %.1f us/job\n", kJobs,
                permits, queued, queued / bare, (queued - bare) * 1000.0 / kJobs);
  }
}
