// The jobs' memory budget: one job's limit, large jobs taking turns for the
// places the budget holds, and a cancelled wait.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stop_token>
#include <thread>

#include "sandbox/memory_budget.h"

namespace velk::test {

namespace {
constexpr uint64_t kMB = 1'000'000;
}

TEST(MemoryBudget, RefusesPastTheJobLimitInPlainWords) {
  struct Case {
    uint64_t budget;
    uint64_t first, second;
    bool second_fits;
  };
  const std::vector<Case> cases = {
      {uint64_t(8) << 30, 1000 * kMB, 400 * kMB, false},  // past the 1280 MiB (1342 MB) of one job
      {uint64_t(8) << 30, 1000 * kMB, 100 * kMB, true},
      {400 * kMB, 300 * kMB, 200 * kMB, false},  // a small budget is also the job's limit
  };
  for (const Case& c : cases) {
    MemoryPool pool(c.budget);
    JobMemory job(pool, {});
    ASSERT_TRUE(job.charge(c.first));
    auto second = job.charge(c.second);
    EXPECT_EQ(bool(second), c.second_fits);
    if (!second) {
      EXPECT_NE(second.error().text().find("needs more memory than one job may use"), std::string::npos)
          << second.error().text();
      EXPECT_EQ(job.held(), c.first);  // a refused charge counts nothing
    }
  }
}

TEST(MemoryBudget, LargeJobsWaitForAPlaceAndSmallOnesDoNot) {
  MemoryPool pool(kJobMemoryLimit + kJobMemoryLimit / 2);  // room for one large job
  ASSERT_EQ(pool.places(), 1u);
  auto first = std::make_unique<JobMemory>(pool, std::stop_token{});
  ASSERT_TRUE(first->charge(500 * kMB));

  // A small job goes on beside it.
  JobMemory small(pool, {});
  EXPECT_TRUE(small.charge(10 * kMB));

  // A second large job waits until the first gives its memory back.
  std::atomic<int> order{0};
  int released_at = 0, granted_at = 0;
  auto second = std::async(std::launch::async, [&] {
    JobMemory job(pool, {});
    auto r = job.charge(500 * kMB);
    granted_at = ++order;
    return bool(r);
  });
  released_at = ++order;  // the second job's charge cannot have been granted yet
  first->release(500 * kMB);
  EXPECT_TRUE(second.get());
  EXPECT_EQ(released_at, 1);
  EXPECT_EQ(granted_at, 2);

  // A waiting job that is cancelled gives up with Cancelled.
  ASSERT_TRUE(first->charge(500 * kMB));
  std::stop_source stop;
  std::promise<void> started;
  auto cancelled = std::async(std::launch::async, [&] {
    JobMemory job(pool, stop.get_token());
    started.set_value();
    return job.charge(500 * kMB);
  });
  started.get_future().wait();
  stop.request_stop();
  auto r = cancelled.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Cancelled);
  first.reset();  // its place comes back with the account
  JobMemory last(pool, {});
  EXPECT_TRUE(last.charge(500 * kMB));
}

}  // namespace velk::test
