// Blocking work relayed to a waiting job: progress, throws, and a stop that
// ends the wait while the work runs on (it would hang if the wait did not end).
#include "jobs/progress_relay.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <vector>

namespace velk {
namespace {

TEST(RelayProgress, ScalesFractionsAndTurnsThrowsIntoWorkerCrashed) {
  std::vector<double> seen;
  auto r = relay_progress<int>(
      [](const ProgressFn& send) -> Result<int> {
        send(0.5);
        send(1.0);
        return 7;
      },
      [&](double f) { seen.push_back(f); }, 0.5, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 7);
  for (double f : seen) EXPECT_TRUE(f == 0.25 || f == 0.5);  // queued ones may be dropped at the end
  auto crashed = relay_progress<int>([](const ProgressFn&) -> Result<int> { throw std::runtime_error("boom"); },
                                     {}, 1.0, {});
  ASSERT_FALSE(crashed.ok());
  EXPECT_EQ(crashed.error().text(), "worker crashed: boom");
  EXPECT_EQ(worker_crashed_error(std::make_exception_ptr(42)).text(), "worker crashed: unknown failure");
}

TEST(RelayProgress, StopEndsTheWaitWhileTheWorkRunsOn) {
  std::stop_source stop;
  stop.request_stop();
  std::promise<void> release;
  std::promise<void> finished;
  auto released = release.get_future().share();
  const Status r = run_guarded_blocking(
      [released, &finished]() -> Status {
        released.wait();
        finished.set_value();
        return {};
      },
      stop.get_token());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Cancelled);
  release.set_value();
  finished.get_future().wait();  // the abandoned work still runs to its end
}

}  // namespace
}  // namespace velk
