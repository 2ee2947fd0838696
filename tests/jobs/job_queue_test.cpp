// The job queue: order under the permits, cancellation, progress, outcomes,
// pruning, permit changes, and the record's copy of the options.
#include "jobs/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <thread>

#include "core/json.h"
#include "jobs/job_events.h"

namespace velk {
namespace {
using json = velk::Json;
namespace fs = std::filesystem;
using State = JobStatus::State;
using test::EventLog;
using test::Gate;

// A fake engine that waits for its gate, then answers `r`.
JobRunner wait_then(std::shared_ptr<Gate> gate, Result<JobOutputs> r) {
  return [gate, r](JobContext&) {
    gate->wait();
    return r;
  };
}

TEST(JobQueue, OnePermitRunsJobsOneAfterAnother) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  auto ga = std::make_shared<Gate>(), gb = std::make_shared<Gate>(), gc = std::make_shared<Gate>();
  auto a = q->add_job("docs", {"/a"}, "/o", json::object(), wait_then(ga, JobOutputs{"/o/a"}));
  auto b = q->add_job("docs", {"/b"}, "/o", json::object(), wait_then(gb, JobOutputs{"/o/b"}));
  auto c = q->add_job("docs", {"/c"}, "/o", json::object(), wait_then(gc, JobOutputs{"/o/c"}));
  ASSERT_TRUE(log.wait_state(a, State::Running));
  EXPECT_EQ(log.events().size(), 1u);  // created jobs send nothing
  ga->open();
  gb->open();
  gc->open();
  ASSERT_TRUE(log.wait_final(c));
  const auto ev = log.events();
  ASSERT_EQ(ev.size(), 6u);
  const std::pair<std::string, State> expected[] = {{a, State::Running}, {a, State::Done}, {b, State::Running},
                                                   {b, State::Done},    {c, State::Running}, {c, State::Done}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ev[i].id, expected[i].first) << i;
    EXPECT_EQ(ev[i].status.state, expected[i].second) << i;
  }
  EXPECT_EQ(ev[1].payload(), json::parse(R"({"id": ")" + a + R"(", "status": {"state": "done", "outputs": ["/o/a"]}})"));
  EXPECT_EQ(ev[0].payload()["status"], json::parse(R"({"state": "running", "progress": 0.0})"));
  for (const auto& info : q->list_jobs()) EXPECT_EQ(info.status.state, State::Done);
}

TEST(JobQueue, CancellingAWaitingJobNeverRunsIt) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  auto gate = std::make_shared<Gate>();
  std::atomic<int> waiting_calls{0};
  auto a = q->add_job("docs", {"/a"}, "/o", json::object(), wait_then(gate, JobOutputs{}));
  auto b = q->add_job("docs", {"/b"}, "/o", json::object(), [&](JobContext&) -> Result<JobOutputs> {
    ++waiting_calls;
    return JobOutputs{};
  });
  ASSERT_TRUE(log.wait_state(a, State::Running));
  EXPECT_TRUE(q->cancel_job(b));
  ASSERT_TRUE(log.wait_state(b, State::Cancelled));
  EXPECT_FALSE(q->cancel_job(b));
  gate->open();
  ASSERT_TRUE(log.wait_final(a));
  EXPECT_EQ(waiting_calls, 0);
  ASSERT_EQ(log.of(b).size(), 1u);
  EXPECT_EQ(log.of(b)[0].payload()["status"], json::parse(R"({"state": "cancelled"})"));
  // The withdrawn request took nothing: the one permit comes home.
  EXPECT_TRUE(test::eventually([&] { return q->permit_stats().available == 1; }));
}

TEST(JobQueue, CancellingARunningJobEndsItOnceAndIgnoresTheLateResult) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  auto gate = std::make_shared<Gate>();
  auto engine_done = std::make_shared<Gate>();
  std::atomic<bool> engine_saw_cancel{false};
  auto a = q->add_job("docs", {"/a"}, "/o", json::object(), [=, &engine_saw_cancel](JobContext& ctx) -> Result<JobOutputs> {
    gate->wait();
    engine_saw_cancel = ctx.cancelled();
    ctx.progress(0.9);  // a late report after the final state
    engine_done->open();
    return JobOutputs{"/o/late"};
  });
  auto b = q->add_job("docs", {"/b"}, "/o", json::object(), [](JobContext&) { return Result<JobOutputs>(JobOutputs{}); });
  ASSERT_TRUE(log.wait_state(a, State::Running));
  EXPECT_TRUE(q->cancel_job(a));
  ASSERT_TRUE(log.wait_state(a, State::Cancelled));
  EXPECT_FALSE(q->cancel_job(a));
  // The permit came back with the final event: the next job runs while the
  // cancelled engine is still busy.
  ASSERT_TRUE(log.wait_final(b));
  gate->open();
  engine_done->wait();
  EXPECT_TRUE(engine_saw_cancel);
  // Give the late result time to arrive, then look again.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto events = log.of(a);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].status.state, State::Cancelled);
  for (const auto& info : q->list_jobs()) {
    if (info.id == a) {
      EXPECT_EQ(info.status.state, State::Cancelled);
    }
  }
}

// An engine stops on its cancel check and answers Cancelled at about the
// moment the job's task wakes for the cancellation: whichever of the two the
// task sees first, the job ends cancelled, never failed with "Cancelled".
TEST(JobQueue, ACancelledJobEndsCancelledWhicheverArrivesFirst) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  q->set_permits(8);
  std::vector<std::string> ids;
  for (int i = 0; i < 64; ++i)
    ids.push_back(q->add_job("docs", {"/a"}, "/o", json::object(), [q](JobContext& ctx) -> Result<JobOutputs> {
      q->cancel_job(ctx.id());  // the person's cancel, while the engine runs
      return ctx.cancelled() ? Result<JobOutputs>(AppError::cancelled()) : JobOutputs{};
    }));
  for (const auto& id : ids) {
    ASSERT_TRUE(log.wait_final(id));
    const auto last = log.of(id).back().status;
    EXPECT_EQ(last.state, State::Cancelled) << last.error;
  }
  q->shutdown();
}

// Before the process ends, the queue stops: the running job is cancelled and
// its engine's thread has returned when shutdown does; the waiting job never
// runs; a job added afterwards ends cancelled without running.
TEST(JobQueue, ShutdownCancelsAndJoinsEveryJob) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  auto started = std::make_shared<Gate>();
  auto returned = std::make_shared<std::atomic<bool>>(false);
  auto runs = std::make_shared<std::atomic<int>>(0);
  const auto running = q->add_job("docs", {"/a"}, "/o", json::object(), [=](JobContext& ctx) -> Result<JobOutputs> {
    ++*runs;
    Gate cancelled;
    std::stop_callback on_cancel(ctx.stop_token(), [&] { cancelled.open(); });
    started->open();
    cancelled.wait();
    // An engine ends its step after the cancel: shutdown waits for it.
    for (int i = 0; i < 10000; ++i) std::this_thread::yield();
    returned->store(true);
    return AppError::cancelled();
  });
  const JobRunner counted = [runs](JobContext&) -> Result<JobOutputs> {
    ++*runs;
    return JobOutputs{};
  };
  const auto waiting = q->add_job("docs", {"/b"}, "/o", json::object(), counted);
  started->wait();
  q->shutdown();
  EXPECT_TRUE(returned->load()) << "shutdown returned while a job's engine still ran";
  const auto late = q->add_job("docs", {"/c"}, "/o", json::object(), counted);
  EXPECT_EQ(runs->load(), 1);
  const auto jobs = q->list_jobs();
  ASSERT_EQ(jobs.size(), 3u);
  for (const auto& info : jobs) EXPECT_EQ(info.status.state, State::Cancelled) << info.inputs.front();
  EXPECT_EQ(jobs[2].id, late);
  EXPECT_FALSE(q->cancel_job(running) || q->cancel_job(waiting) || q->cancel_job(late));
}

TEST(JobQueue, ProgressIsClampedAndNotANumberIsNull) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  auto gate = std::make_shared<Gate>();
  auto a = q->add_job("docs", {"/a"}, "/o", json::object(), [gate](JobContext& ctx) -> Result<JobOutputs> {
    ctx.progress(-0.5);
    ctx.progress(7);
    ctx.progress(0.1);
    ctx.progress(std::nan(""));
    gate->wait();
    return JobOutputs{};
  });
  ASSERT_TRUE(log.wait_for([&](const auto& ev) { return ev.size() == 5; }));
  const auto ev = log.events();
  EXPECT_EQ(ev[1].payload().dump(), R"({"id":")" + a + R"(","progress":0.0})");
  EXPECT_EQ(ev[2].payload().dump(), R"({"id":")" + a + R"(","progress":1.0})");
  EXPECT_EQ(ev[3].payload().dump(), R"({"id":")" + a + R"(","progress":0.1})");
  EXPECT_EQ(ev[4].payload().dump(), R"({"id":")" + a + R"(","progress":null})");
  auto jobs = q->list_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].to_json()["status"].dump(), R"({"state":"running","progress":null})");
  gate->open();
  ASSERT_TRUE(log.wait_final(a));
  // A report after the final state changes nothing and sends nothing.
  const size_t before = log.events().size();
  q->job_progress(a, 0.5f);
  EXPECT_EQ(log.events().size(), before);
  EXPECT_EQ(q->list_jobs()[0].status.state, State::Done);
}

TEST(JobQueue, EngineOutcomesBecomeFinalStates) {
  struct Case {
    JobRunner runner;
    json status;
  };
  const Case cases[] = {
      {[](JobContext&) -> Result<JobOutputs> { return JobOutputs{"/o/x (merged).pdf", "/o/y.pdf"}; },
       json::parse(R"({"state": "done", "outputs": ["/o/x (merged).pdf", "/o/y.pdf"]})")},
      {[](JobContext&) -> Result<JobOutputs> { return AppError::invalid_options("missing field `level`"); },
       json::parse(R"({"state": "failed", "error": "Invalid options: missing field `level`"})")},
      // An engine that stopped on its cancel check ends cancelled, not failed.
      {[](JobContext&) -> Result<JobOutputs> { return AppError::cancelled(); },
       json::parse(R"({"state": "cancelled"})")},
      {[](JobContext&) -> Result<JobOutputs> { throw std::runtime_error("boom"); },
       json::parse(R"({"state": "failed", "error": "worker crashed: boom"})")},
      {nullptr, json::parse(R"({"state": "failed", "error": "no engine for this job"})")},
      // Characters the engine could not read are the done job's to tell,
      // however many times it counted them; a failure says only its error.
      {[](JobContext& ctx) -> Result<JobOutputs> {
         ctx.add_unreadable(2);
         ctx.add_unreadable(0);
         ctx.add_unreadable(1);
         return JobOutputs{"/o/x.xlsx"};
       },
       json::parse(R"({"state": "done", "outputs": ["/o/x.xlsx"], "unreadable": 3})")},
      {[](JobContext& ctx) -> Result<JobOutputs> {
         ctx.add_unreadable(4);
         return AppError::message("the sheet is too large");
       },
       json::parse(R"({"state": "failed", "error": "the sheet is too large"})")},
      // Notes go with a done job in the order told, each once; a failed or
      // cancelled one shows only its outcome.
      {[](JobContext& ctx) -> Result<JobOutputs> {
         ctx.add_note("\"Smith\" was not found");
         ctx.add_note("3 attached files were left out");
         ctx.add_note("\"Smith\" was not found");
         ctx.add_unreadable(1);
         return JobOutputs{"/o/x (redacted).pdf"};
       },
       json::parse(R"({"state": "done", "outputs": ["/o/x (redacted).pdf"], "unreadable": 1,
                       "notes": ["\"Smith\" was not found", "3 attached files were left out"]})")},
      {[](JobContext& ctx) -> Result<JobOutputs> {
         ctx.add_note("page 2 could not be read");
         return AppError::message("Tesseract failed");
       },
       json::parse(R"({"state": "failed", "error": "Tesseract failed"})")},
      {[](JobContext& ctx) -> Result<JobOutputs> {
         ctx.add_note("page 2 could not be read");
         return AppError::cancelled();
       },
       json::parse(R"({"state": "cancelled"})")},
  };
  EventLog log;
  auto q = JobQueue::create(log.sink());
  q->set_permits(3);
  for (const auto& c : cases) {
    auto id = q->add_job("docs", {"/a"}, "/o", json::object(), c.runner);
    ASSERT_TRUE(log.wait_final(id));
    EXPECT_EQ(log.of(id).back().payload()["status"], c.status);
  }
}

// A record leaves only once a list has shown it ended: a big batch whose
// first jobs end (and fail) while the rest are still being added keeps every
// one of them for the page's list, and unfinished records are never dropped.
TEST(JobQueue, PruningDropsOnlyJobsListedAsEnded) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  q->set_permits(4);
  const auto quick = [](bool fails) {
    return [fails](JobContext&) -> Result<JobOutputs> {
      if (fails) return AppError::message("damaged file");
      return JobOutputs{};
    };
  };
  std::vector<std::string> batch;
  for (int i = 0; i < 1000; ++i) {
    batch.push_back(q->add_job("image", {"/a"}, "/o", json::object(), quick(i < 10)));
    // The first jobs end while the batch is still being added.
    if (i == 20) ASSERT_TRUE(log.wait_final(batch[0]));
  }
  for (const auto& id : batch) ASSERT_TRUE(log.wait_final(id));
  EXPECT_EQ(q->job_count(), 1000u);
  std::vector<std::string> listed;
  size_t failed = 0;
  for (const auto& info : q->list_jobs()) {
    listed.push_back(info.id);
    failed += info.status.state == State::Failed;
  }
  EXPECT_EQ(listed, batch);
  EXPECT_EQ(failed, 10u);

  // Listed as ended, the batch goes when the next job comes.
  q->set_permits(1);
  auto gate = std::make_shared<Gate>();
  std::vector<std::string> held{q->add_job("docs", {"/a"}, "/o", json::object(), wait_then(gate, JobOutputs{}))};
  EXPECT_EQ(q->job_count(), 1u);

  // 500 unfinished records are all kept, also once listed. Waiting jobs hold no thread.
  for (int i = 0; i < 499; ++i) held.push_back(q->add_job("docs", {"/a"}, "/o", json::object(), wait_then(gate, JobOutputs{})));
  q->list_jobs();
  held.push_back(q->add_job("docs", {"/a"}, "/o", json::object(), wait_then(gate, JobOutputs{})));
  EXPECT_EQ(q->job_count(), 501u);
  q->cancel_all();
  gate->open();
  for (const auto& id : held) ASSERT_TRUE(log.wait_final(id));
  EXPECT_FALSE(q->cancel_job(held.back()));
  // Ended, but last listed unfinished: kept until a list shows the end.
  auto last = q->add_job("docs", {"/a"}, "/o", json::object(), quick(false));
  ASSERT_TRUE(log.wait_final(last));
  EXPECT_EQ(q->job_count(), 502u);
  listed.clear();
  for (const auto& info : q->list_jobs()) listed.push_back(info.id);
  held.push_back(last);
  EXPECT_EQ(listed, held);
  last = q->add_job("docs", {"/a"}, "/o", json::object(), quick(false));
  EXPECT_EQ(q->job_count(), 1u);
  ASSERT_TRUE(log.wait_final(last));
}

TEST(JobQueue, LoweringPermitsServesEarlierWaitersFirst) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  q->set_permits(4);
  std::vector<std::shared_ptr<Gate>> gates;
  std::vector<std::string> ids;
  auto add = [&] {
    gates.push_back(std::make_shared<Gate>());
    ids.push_back(q->add_job("docs", {"/a"}, "/o", json::object(), wait_then(gates.back(), JobOutputs{})));
  };
  for (int i = 0; i < 6; ++i) add();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(log.wait_state(ids[i], State::Running));
  q->set_permits(1);
  EXPECT_EQ(q->permits(), 1u);
  EXPECT_EQ(q->permit_stats().circulating, 4u);  // nothing running is interrupted

  gates[0]->open();
  ASSERT_TRUE(log.wait_state(ids[4], State::Running));
  gates[1]->open();
  ASSERT_TRUE(log.wait_state(ids[5], State::Running));
  add();  // job 6 queues behind the shrink
  gates[2]->open();
  gates[3]->open();
  gates[4]->open();
  ASSERT_TRUE(log.wait_final(ids[4]));
  EXPECT_TRUE(test::eventually([&] { return q->permit_stats().circulating == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(EventLog::index_of(log.events(), ids[6], State::Running), -1);
  add();  // job 7
  gates[5]->open();
  ASSERT_TRUE(log.wait_state(ids[6], State::Running));
  gates[7]->open();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(EventLog::index_of(log.events(), ids[7], State::Running), -1);  // one at a time now
  gates[6]->open();
  ASSERT_TRUE(log.wait_final(ids[7]));
  const auto ev = log.events();
  EXPECT_LT(EventLog::index_of(ev, ids[5], State::Done), EventLog::index_of(ev, ids[6], State::Running));
  EXPECT_LT(EventLog::index_of(ev, ids[6], State::Done), EventLog::index_of(ev, ids[7], State::Running));
  EXPECT_TRUE(test::eventually([&] { return q->permit_stats().available == 1; }));
  EXPECT_EQ(q->permit_stats().held, 0u);

  // Raising again adds permits at once.
  q->set_permits(3);
  EXPECT_EQ(q->permit_stats().available, 3u);
}

TEST(JobQueue, RecordsHaveTheirJsonForm) {
  JobInfo info{"0f8fad5b-d9cb-469f-a165-70867728950e", "pdf", {"/in/a.pdf", "/in/b.pdf"}, "/out",
               json::parse(R"({"op": "merge", "card": "x"})"), JobStatus::queued()};
  EXPECT_EQ(info.to_json(), json::parse(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "tool": "pdf",
      "inputs": ["/in/a.pdf", "/in/b.pdf"], "outputDir": "/out", "options": {"op": "merge", "card": "x"},
      "status": {"state": "queued"}})"));
  // The bytes the job list answers, key order included.
  EXPECT_EQ(info.to_json().dump(),
            R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","tool":"pdf","inputs":["/in/a.pdf","/in/b.pdf"],)"
            R"("outputDir":"/out","options":{"op":"merge","card":"x"},"status":{"state":"queued"}})");
  EXPECT_EQ(JobStatus::running(0.25f).to_json().dump(), R"({"state":"running","progress":0.25})");
  EXPECT_EQ(JobStatus::running(1.0f / 3).to_json().dump(), R"({"state":"running","progress":0.33333334})");
}

TEST(JobQueue, EventsOfListedFinalStatesCanBeAwaited) {
  // The record turns final before its event leaves; a waiter that saw the
  // final state in list_jobs must be able to wait for the event as well.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::vector<JobEvent> sent;
  auto q = JobQueue::create([&](const JobEvent& e) {
    std::unique_lock lock(mu);
    if (e.status.is_final()) cv.wait(lock, [&] { return release; });
    sent.push_back(e);
  });
  q->add_job("docs", {"/a"}, "/o", json::object(), [](JobContext&) -> Result<JobOutputs> { return JobOutputs{}; });
  for (int i = 0; i < 2000 && q->list_jobs().front().status.state != State::Done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(q->list_jobs().front().status.state, State::Done);

  auto waited = std::async(std::launch::async, [&] {
    q->wait_events_sent();
    std::lock_guard lock(mu);
    return sent.size();
  });
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(waited.get(), 2u);  // running, then done
}

TEST(JobQueue, UnknownIdsAnswerFalse) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  EXPECT_FALSE(q->cancel_job("0f8fad5b-d9cb-469f-a165-70867728950e"));
  // A status for an unknown job is still sent.
  q->set_job_status("0f8fad5b-d9cb-469f-a165-70867728950e", JobStatus::cancelled());
  EXPECT_EQ(log.events().size(), 1u);
  EXPECT_EQ(q->job_count(), 0u);
}

// Jobs of one group share their engine's starts: with two slots, eight
// waiting jobs go in two batches of four, each job with its own row and
// outcome; a job taken along stays queued until the batch reports work on
// it (a job finished without a report still says it ran); a job that does
// not join runs alone; cancelling a job of a batch ends that job alone, and
// the slot stays taken until the batch ends.
TEST(JobQueue, AGroupsJobsShareTheSlotsInBatches) {
  EventLog log;
  auto q = JobQueue::create(log.sink());
  q->set_permits(2);
  auto gate = std::make_shared<Gate>();
  std::mutex mu;
  std::vector<std::vector<std::string>> batches;
  JobBatching batching{
      [](const std::vector<fs::path>& inputs) { return inputs.front().filename() != "alone"; },
      [&, gate](std::span<BatchMember> members) {
        std::vector<std::string> names;
        for (auto& m : members) names.push_back(m.ctx->inputs().front().filename().string());
        {
          std::lock_guard lock(mu);
          batches.push_back(names);
        }
        gate->wait();
        for (auto& m : members) {
          if (m.ctx->cancelled()) continue;  // left unfinished: the queue ends it
          const std::string name = m.ctx->inputs().front().filename().string();
          if (name != "3") m.ctx->progress(0.5);
          if (name == "2") m.ctx->add_unreadable(7);
          m.finish(JobOutputs{"/o/" + name});
        }
      },
      4};
  auto group = JobQueue::batch_group(batching);
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i)
    ids.push_back(q->add_job("docs", {"/in/" + std::to_string(i)}, "/o", json::object(),
                             wait_then(gate, AppError::message("ran alone")), {}, group));
  const auto alone = q->add_job("docs", {"/in/alone"}, "/o", json::object(),
                                wait_then(gate, JobOutputs{"/o/alone"}), {}, group);
  JobQueue::close_group(*group);
  // Every grouped job is taken, though only two hold a slot; the two run,
  // the others wait for their turn.
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(mu);
    return batches.size() == 2;
  }));
  q->wait_events_sent();
  std::set<std::string> owners;
  for (const auto& id : ids)
    if (!log.of(id).empty()) owners.insert(id);
  EXPECT_EQ(owners.size(), 2u);
  for (const auto& job : q->list_jobs()) {
    if (job.id == alone) continue;
    EXPECT_EQ(job.status.state, owners.count(job.id) ? State::Running : State::Queued) << job.inputs.front();
  }
  EXPECT_EQ(log.of(alone).size(), 0u) << "the job that joins no batch waits for a slot";
  ASSERT_TRUE(q->cancel_job(ids[5]));
  ASSERT_TRUE(log.wait_final(ids[5]));
  EXPECT_EQ(log.of(alone).size(), 0u) << "a batch's slot was given back before the batch ended";
  gate->open();
  for (const auto& id : ids) ASSERT_TRUE(log.wait_final(id));
  ASSERT_TRUE(log.wait_final(alone));
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(batches.size(), 2u);
    std::set<std::string> all;
    for (const auto& b : batches) {
      EXPECT_EQ(b.size(), 4u);
      all.insert(b.begin(), b.end());
    }
    EXPECT_EQ(all.size(), 8u);
  }
  for (int i = 0; i < 8; ++i) {
    const auto events = log.of(ids[i]);
    const auto last = events.back().status;
    if (i == 5) {
      EXPECT_EQ(last.state, State::Cancelled);
      if (!owners.count(ids[i])) {
        EXPECT_EQ(events.size(), 1u) << "a job cancelled while it waited said it ran";
      }
      continue;
    }
    ASSERT_EQ(last.state, State::Done) << i << ": " << last.error;
    EXPECT_EQ(last.outputs, std::vector<fs::path>{"/o/" + std::to_string(i)});
    // Each member's count is its own.
    EXPECT_EQ(last.unreadable, i == 2 ? 7u : 0u) << i;
    // Its first event says it runs: at 0 for a slot's holder or a job
    // finished without a report, else at its first report.
    ASSERT_GE(events.size(), 2u) << i;
    EXPECT_EQ(events[0].kind, JobEvent::Kind::Status) << i;
    EXPECT_EQ(events[0].status.state, State::Running) << i;
    EXPECT_EQ(events[0].status.progress, owners.count(ids[i]) || i == 3 ? 0.0f : 0.5f) << i;
  }
  EXPECT_EQ(log.of(alone).back().status.outputs, std::vector<fs::path>{"/o/alone"});
  // Both slots were given back: two new jobs run at once.
  auto later = std::make_shared<Gate>();
  const auto x = q->add_job("docs", {"/x"}, "/o", json::object(), wait_then(later, JobOutputs{"/o/x"}));
  const auto y = q->add_job("docs", {"/y"}, "/o", json::object(), wait_then(later, JobOutputs{"/o/y"}));
  EXPECT_TRUE(log.wait_state(x, State::Running));
  EXPECT_TRUE(log.wait_state(y, State::Running));
  later->open();
  EXPECT_TRUE(log.wait_final(x) && log.wait_final(y));
}

}  // namespace
}  // namespace velk
