// Many jobs, random cancels and permit changes at once. Run it under
// ThreadSanitizer too (a build with -DVELK_SANITIZE=thread); set
// VELK_STRESS_JOBS for a longer run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/json.h"
#include "jobs/job_events.h"
#include "jobs/job_queue.h"

namespace velk {
namespace {
using json = velk::Json;
using State = JobStatus::State;

TEST(JobQueueStress, EveryJobEndsOnceAndPermitsHold) {
  const char* env = std::getenv("VELK_STRESS_JOBS");
  const int jobs = env ? std::atoi(env) : 300;
  test::EventLog log;
  auto q = JobQueue::create(log.sink());

  // Taken by permit changes, cancels, and engines starting and ending, so an
  // engine's count of running engines is compared with a stable permit total.
  std::mutex world;
  std::set<const JobContext*> active;
  std::atomic<int> over_limit{0};
  std::atomic<int> max_active{0};

  JobRunner runner = [&](JobContext& ctx) -> Result<JobOutputs> {
    {
      std::lock_guard lock(world);
      active.insert(&ctx);
      size_t live = 0;
      for (auto* c : active) live += c->cancelled() ? 0 : 1;
      if (live > q->permit_stats().circulating) ++over_limit;
      max_active = std::max<int>(max_active, int(live));
    }
    std::minstd_rand rng(std::hash<std::string>{}(ctx.id()));
    for (int step = 0; step < 3; ++step) {
      ctx.progress(float(step) / 3);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    }
    Result<JobOutputs> r = JobOutputs{ctx.output_dir() / "x"};
    if (ctx.cancelled()) r = AppError::cancelled();
    else if (rng() % 5 == 0) r = AppError::message("engine failed");
    std::lock_guard lock(world);
    active.erase(&ctx);
    return r;
  };

  std::vector<std::string> ids;
  std::mutex ids_mu;
  std::atomic<bool> adding{true};
  std::thread permits([&] {
    std::minstd_rand rng(7);
    while (adding) {
      {
        std::lock_guard lock(world);
        q->set_permits(1 + rng() % 5);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 1000));
    }
  });
  std::thread canceller([&] {
    std::minstd_rand rng(11);
    while (adding) {
      std::string id;
      {
        std::lock_guard lock(ids_mu);
        if (!ids.empty()) id = ids[rng() % ids.size()];
      }
      if (!id.empty()) {
        std::lock_guard lock(world);
        q->cancel_job(id);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 400));
    }
  });
  for (int i = 0; i < jobs; ++i) {
    auto id = q->add_job("docs", {"/in"}, "/out", json::object(), runner);
    std::lock_guard lock(ids_mu);
    ids.push_back(id);
    if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ASSERT_TRUE(log.wait_for([&](const auto& ev) {
    size_t finals = 0;
    for (const auto& e : ev) finals += e.kind == JobEvent::Kind::Status && e.status.is_final();
    return finals >= size_t(jobs);
  }));
  adding = false;
  permits.join();
  canceller.join();
  q->set_permits(2);

  // Exactly one final event per job, nothing after it, and "running" only
  // as the first event.
  std::map<std::string, std::vector<JobEvent>> per_job;
  for (const auto& e : log.events()) per_job[e.id].push_back(e);
  ASSERT_EQ(per_job.size(), size_t(jobs));
  for (const auto& [id, events] : per_job) {
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().kind == JobEvent::Kind::Status && events.back().status.is_final()) << id;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_FALSE(events[i].kind == JobEvent::Kind::Status && events[i].status.is_final()) << id;
      if (events[i].kind == JobEvent::Kind::Status) {
        EXPECT_EQ(events[i].status.state, State::Running) << id;
        EXPECT_EQ(i, 0u) << id;
      }
    }
  }
  for (const auto& info : q->list_jobs()) EXPECT_TRUE(info.status.is_final());
  EXPECT_EQ(over_limit, 0);
  EXPECT_GE(max_active, 1);

  // Every permit comes home: once pending shrinks are served, the total is
  // the last setting and none is held.
  test::eventually([&] {
    auto s = q->permit_stats();
    return s.circulating == 2 && s.waiting == 0 && s.held == 0;
  });
  const auto s = q->permit_stats();
  EXPECT_EQ(s.circulating, 2u);
  EXPECT_EQ(s.available, 2u);
  EXPECT_EQ(s.held, 0u);
  EXPECT_EQ(s.waiting, 0u);
}

}  // namespace
}  // namespace velk
