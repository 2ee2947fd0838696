#include "jobs/job_queue.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <condition_variable>
#include <optional>
#include <random>

#include "core/executor.h"
#include "core/json.h"
#include "core/uuid.h"
#include "jobs/worker_crash.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

// ---- records and events -------------------------------------------------------

json progress_json(float fraction) {
  if (!std::isfinite(fraction)) return nullptr;
  // The float's shortest decimal, read back as a double, prints the same way.
  return std::stod(fmt::format("{}", fraction));
}

json JobStatus::to_json() const {
  switch (state) {
    case State::Queued: return json{{"state", "queued"}};
    case State::Running: return json{{"state", "running"}, {"progress", progress_json(progress)}};
    case State::Done: {
      json out = json::array();
      for (const auto& p : outputs) out.push_back(path_display(p));
      json done{{"state", "done"}, {"outputs", std::move(out)}};
      if (unreadable > 0) done["unreadable"] = unreadable;
      if (!notes.empty()) done["notes"] = notes;
      return done;
    }
    case State::Failed: return json{{"state", "failed"}, {"error", error}};
    case State::Cancelled: return json{{"state", "cancelled"}};
  }
  return nullptr;
}

json JobInfo::to_json() const {
  json in = json::array();
  for (const auto& p : inputs) in.push_back(path_display(p));
  return json{{"id", id},
              {"tool", tool},
              {"inputs", std::move(in)},
              {"outputDir", path_display(output_dir)},
              {"options", options},
              {"status", status.to_json()}};
}

json JobEvent::payload() const {
  if (kind == Kind::Progress) return json{{"id", id}, {"progress", progress_json(progress)}};
  return json{{"id", id}, {"status", status.to_json()}};
}

// ---- one job's task -------------------------------------------------------------

namespace {
// Which of two ready sides wins: a fresh coin at every wake-up.
bool coin() {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return (rng() & 1) != 0;
}

}  // namespace

struct JobTask;

class JobBatchGroup {
 public:
  explicit JobBatchGroup(JobBatching batching) : batching_(std::move(batching)) {}
  bool joins(const std::vector<fs::path>& inputs) const { return !batching_.joins || batching_.joins(inputs); }
  void add(const std::shared_ptr<JobTask>& task) {
    std::lock_guard lock(mu_);
    waiting_.push_back(task);
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    closed_cv_.notify_all();
  }
  // The owner's batch, run on its blocking thread: its share of the waiting
  // jobs are taken out of the permit queue and done with it.
  void run_batch(const std::shared_ptr<JobTask>& owner, const std::shared_ptr<JobContext>& owner_ctx);

 private:
  JobBatching batching_;
  std::mutex mu_;
  std::vector<std::weak_ptr<JobTask>> waiting_;  // joined jobs not yet started, in order
  size_t owners_ = 0;                            // batches running
  bool closed_ = false;                          // all of the submission's jobs are added
  std::condition_variable closed_cv_;
};

void JobQueue::close_group(JobBatchGroup& group) { group.close(); }

std::shared_ptr<JobBatchGroup> JobQueue::batch_group(JobBatching batching) {
  return std::make_shared<JobBatchGroup>(std::move(batching));
}

// From spawn to final state. Nothing blocks a thread while the job waits: the
// semaphore's grant, the token's cancellation and the engine's end each wake
// the task, which then looks at what is ready.
struct JobTask : std::enable_shared_from_this<JobTask> {
  struct Wake {
    std::weak_ptr<JobTask> task;
    void operator()() const {
      if (auto t = task.lock()) t->wake();
    }
  };

  std::shared_ptr<JobQueue> queue;
  JobInfo info;  // the task's own copy
  JobSettings settings;
  JobRunner runner;
  std::stop_source stop;

  std::mutex mu;
  enum class Phase { WaitingPermit, Running, Finished } phase = Phase::WaitingPermit;
  std::shared_ptr<FairSemaphore::Request> request;
  std::optional<std::stop_callback<Wake>> on_stop;
  std::optional<Result<JobOutputs>> result;
  // What the run told beside its outputs (JobContext::add_unreadable, add_note).
  std::shared_ptr<const JobReport> report;
  std::atomic<bool> scheduled{false};
  // A job that joins its submission's batch group.
  std::shared_ptr<JobBatchGroup> group;
  // Left the permit queue: run, adopted by another's batch, or cancelled.
  std::atomic<bool> started{false};
  // Done in another job's batch: it holds no permit of its own.
  bool adopted = false;
  // A batch's owner keeps its permit until the whole batch is done, even
  // when its own job ended before the others.
  bool work_running = false;
  bool release_after_work = false;

  // The semaphore's request owns the waiting task; the stop callback, which
  // the task owns, only refers to it.
  void start() {
    std::lock_guard lock(mu);
    request = queue->semaphore_.acquire(1, [self = shared_from_this()] { self->wake(); });
    on_stop.emplace(stop.get_token(), Wake{weak_from_this()});
  }

  void wake() {
    if (scheduled.exchange(true)) return;
    Executor::instance().spawn([self = shared_from_this()] { self->step(); });
  }

  void step() {
    std::lock_guard lock(mu);
    scheduled = false;
    if (phase == Phase::WaitingPermit) wait_permit();
    else if (phase == Phase::Running) wait_result();
  }

  void wait_permit() {
    if (!request) return;  // still starting
    const bool permit = queue->semaphore_.granted(*request);
    const bool cancel = stop.stop_requested();
    if (!permit && !cancel) return;
    // A queue shutting down starts no runner.
    if (cancel && (!permit || coin() || queue->shutting_down())) {
      started = true;
      const bool held = !queue->semaphore_.withdraw(request);
      finish(JobStatus::cancelled(), held);
      return;
    }
    started = true;
    phase = Phase::Running;
    queue->set_job_status(info.id, JobStatus::running(0));
    auto ctx = make_context();
    queue->work_began();
    if (group) {
      work_running = true;
      Executor::instance().spawn_blocking([self = shared_from_this(), ctx]() mutable {
        self->group->run_batch(self, ctx);
        ctx.reset();
        {
          std::lock_guard lock(self->mu);
          self->work_running = false;
          if (self->release_after_work) self->queue->semaphore_.release(1);
        }
        leave_thread(std::move(self));
      });
      return;
    }
    Executor::instance().spawn_blocking([self = shared_from_this(), ctx, run = runner]() mutable {
      std::optional<Result<JobOutputs>> r;
      try {
        r.emplace(run ? run(*ctx) : Result<JobOutputs>(AppError::message("no engine for this job")));
      } catch (...) {
        r.emplace(worker_crashed_error(std::current_exception()));
      }
      ctx.reset();
      {
        std::lock_guard lock(self->mu);
        self->result = std::move(r);
      }
      self->wake();
      run = nullptr;
      leave_thread(std::move(self));
    });
  }

  // The last step of a runner's thread: it lets go of the job before it
  // tells the queue, so nothing of the job is touched once shutdown returns.
  static void leave_thread(std::shared_ptr<JobTask> self) {
    const auto queue = self->queue;
    self.reset();
    queue->work_ended();
  }

  std::shared_ptr<JobContext> make_context() {
    auto ctx = std::make_shared<JobContext>(
        info.id, std::move(info.inputs), std::move(info.output_dir), settings,
        [q = queue, id = info.id](double f) { q->job_progress(id, static_cast<float>(f)); }, stop.get_token());
    report = ctx->report();
    return ctx;
  }

  // Taken into another job's batch while it waits for a permit: null when it
  // got one meanwhile, or was cancelled.
  std::shared_ptr<JobContext> adopt() {
    std::lock_guard lock(mu);
    if (phase != Phase::WaitingPermit || !request || stop.stop_requested()) return nullptr;
    if (!queue->semaphore_.withdraw(request)) return nullptr;
    started = true;
    adopted = true;
    phase = Phase::Running;
    // Its row still says it waits: it runs once the batch reaches its file
    // (its first progress report), not while the batch works on the others.
    return make_context();
  }

  // The outcome a batch gives this job.
  void set_result(Result<JobOutputs> r) {
    {
      std::lock_guard lock(mu);
      if (phase != Phase::Running) return;
      result.emplace(std::move(r));
    }
    wake();
  }

  void wait_result() {
    const bool done = result.has_value();
    const bool cancel = stop.stop_requested();
    if (!done && !cancel) return;
    if (done && (!cancel || coin())) {
      // An engine that stopped on its cancel check was cancelled, whichever
      // of its answer and the cancellation this wake-up saw first.
      if (result->ok())
        finish(JobStatus::done(std::move(*result).value(), report ? report->unreadable() : 0,
                               report ? report->notes() : std::vector<std::string>{}),
               !adopted);
      else if (result->error().kind() == AppError::Kind::Cancelled) finish(JobStatus::cancelled(), !adopted);
      else finish(JobStatus::failed(result->error().text()), !adopted);
    } else {
      finish(JobStatus::cancelled(), !adopted);
    }
  }

  // The final event goes out before the permit is given back, so the next
  // job's "running" follows it.
  void finish(JobStatus status, bool holds_permit) {
    phase = Phase::Finished;
    // A batch's job that ends without a report of its own still ran.
    if (adopted && status.state != JobStatus::State::Cancelled) queue->start_if_queued(info.id);
    queue->set_job_status(info.id, std::move(status));
    if (holds_permit && work_running) release_after_work = true;
    else if (holds_permit) queue->semaphore_.release(1);
    runner = nullptr;
    result.reset();
    request.reset();
    on_stop.reset();
    queue->work_ended();
  }
};

void JobBatchGroup::run_batch(const std::shared_ptr<JobTask>& owner, const std::shared_ptr<JobContext>& owner_ctx) {
  std::vector<std::shared_ptr<JobTask>> tasks{owner};
  std::vector<std::shared_ptr<JobContext>> contexts{owner_ctx};
  {
    // One batch forms at a time, each from what the others left.
    std::unique_lock lock(mu_);
    closed_cv_.wait(lock, [&] { return closed_; });
    const size_t owners_before = owners_++;
    std::erase_if(waiting_, [](const std::weak_ptr<JobTask>& w) {
      auto t = w.lock();
      return !t || t->started;
    });
    // The waiting jobs are shared among the slots: those granted a permit
    // will start batches of their own, and so may the slots that no batch
    // holds yet.
    size_t granted = 0;
    std::vector<std::shared_ptr<JobTask>> takeable;
    for (const auto& w : waiting_) {
      auto t = w.lock();
      if (!t || t == owner) continue;
      std::shared_ptr<FairSemaphore::Request> request;
      {
        std::lock_guard task_lock(t->mu);
        request = t->request;
      }
      if (request && owner->queue->semaphore_.granted(*request)) ++granted;
      else takeable.push_back(std::move(t));
    }
    const size_t permits = owner->queue->permits();
    const size_t slots = std::max(granted + 1, permits > owners_before ? permits - owners_before : size_t(1));
    const size_t share =
        std::min((takeable.size() + granted + 1 + slots - 1) / slots, std::max<size_t>(batching_.most, 1));
    for (auto& t : takeable) {
      if (tasks.size() >= share) break;
      if (auto ctx = t->adopt()) {
        tasks.push_back(t);
        contexts.push_back(std::move(ctx));
      }
    }
  }
  std::vector<BatchMember> members;
  auto finished = std::make_shared<std::vector<std::atomic<bool>>>(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i)
    members.push_back(BatchMember{contexts[i].get(), [task = tasks[i], finished, i](Result<JobOutputs> r) {
                                    if (!(*finished)[i].exchange(true)) task->set_result(std::move(r));
                                  }});
  try {
    batching_.run(members);
  } catch (...) {
    const auto crash = std::current_exception();
    for (auto& m : members) m.finish(worker_crashed_error(crash));
  }
  // A member the batch forgot ends as failed, never waiting for ever.
  for (auto& m : members) m.finish(AppError::message("this job was left unfinished"));
  std::lock_guard lock(mu_);
  --owners_;
}

// ---- the queue ------------------------------------------------------------------

std::shared_ptr<JobQueue> JobQueue::create(JobEventSink sink) {
  return std::shared_ptr<JobQueue>(new JobQueue(std::move(sink)));
}

std::string JobQueue::add_job(std::string tool, std::vector<fs::path> inputs, fs::path output_dir,
                              json shown_options, JobRunner runner, JobSettings settings,
                              std::shared_ptr<JobBatchGroup> group) {
  auto task = std::make_shared<JobTask>();
  task->queue = shared_from_this();
  task->info = JobInfo{uuid_v4(), std::move(tool), std::move(inputs), std::move(output_dir), std::move(shown_options),
                       JobStatus::queued()};
  task->settings = settings;
  task->runner = std::move(runner);
  if (group && group->joins(task->info.inputs)) {
    group->add(task);
    task->group = std::move(group);
  }
  const std::string id = task->info.id;

  JobInfo record = task->info;
  // Held while the record goes in, so shutdown's cancellation finds it.
  std::unique_lock live(live_mu_);
  const bool closed = shutting_down_.load();
  if (closed) record.status = JobStatus::cancelled();
  else ++live_;
  {
    std::lock_guard lock(map_mu_);
    if (jobs_.size() >= kPruneAt && seen_ended_ > 0) {
      std::erase_if(jobs_, [](const auto& kv) { return kv.second.seen_ended; });
      seen_ended_ = 0;
    }
    jobs_.insert_or_assign(id, Job{std::move(record), task->stop, next_seq_++});
  }
  live.unlock();
  if (!closed) task->start();
  return id;
}

void JobQueue::work_began() {
  std::lock_guard lock(live_mu_);
  ++live_;
}

void JobQueue::work_ended() {
  std::lock_guard lock(live_mu_);
  if (--live_ == 0) live_cv_.notify_all();
}

void JobQueue::shutdown() {
  {
    std::lock_guard lock(live_mu_);
    shutting_down_ = true;
  }
  cancel_all();
  std::unique_lock lock(live_mu_);
  live_cv_.wait(lock, [&] { return live_ == 0; });
}

void JobQueue::set_job_status(const std::string& id, JobStatus status) {
  {
    std::lock_guard lock(map_mu_);
    if (auto it = jobs_.find(id); it != jobs_.end()) it->second.info.status = status;
    push_event_locked(JobEvent{JobEvent::Kind::Status, id, 0, std::move(status)});
  }
  deliver_events();
}

void JobQueue::job_progress(const std::string& id, float fraction) {
  if (fraction < 0) fraction = 0;
  else if (fraction > 1) fraction = 1;
  {
    std::lock_guard lock(map_mu_);
    // A late report from an engine that has not yet seen its cancellation:
    // the job is final (records leave the map only then) and stays so.
    auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second.info.status.is_final()) return;
    const bool starts = it->second.info.status.state == JobStatus::State::Queued;
    it->second.info.status = JobStatus::running(fraction);
    // A job's first event says it runs: a batch's job is still queued until
    // its own work begins.
    if (starts) push_event_locked(JobEvent{JobEvent::Kind::Status, id, 0, it->second.info.status});
    else push_event_locked(JobEvent{JobEvent::Kind::Progress, id, fraction, {}});
  }
  deliver_events();
}

void JobQueue::start_if_queued(const std::string& id) {
  {
    std::lock_guard lock(map_mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second.info.status.state != JobStatus::State::Queued) return;
    it->second.info.status = JobStatus::running(0);
    push_event_locked(JobEvent{JobEvent::Kind::Status, id, 0, it->second.info.status});
  }
  deliver_events();
}

bool JobQueue::cancel_job(const std::string& id) {
  std::stop_source stop;
  {
    std::lock_guard lock(map_mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second.info.status.is_final()) return false;
    stop = it->second.stop;
  }
  // Stop callbacks (the task's wake-up, engines' child processes) run here,
  // outside the map's lock.
  stop.request_stop();
  return true;
}

void JobQueue::cancel_all() {
  std::vector<std::stop_source> stops;
  {
    std::lock_guard lock(map_mu_);
    for (auto& [id, job] : jobs_)
      if (!job.info.status.is_final()) stops.push_back(job.stop);
  }
  for (auto& s : stops) s.request_stop();
}

std::vector<JobInfo> JobQueue::list_jobs() {
  std::lock_guard lock(map_mu_);
  std::vector<Job*> added;
  added.reserve(jobs_.size());
  for (auto& [id, job] : jobs_) added.push_back(&job);
  std::sort(added.begin(), added.end(), [](const Job* a, const Job* b) { return a->seq < b->seq; });
  std::vector<JobInfo> out;
  out.reserve(added.size());
  for (Job* job : added) {
    out.push_back(job->info);
    // A final state never changes again (see job_progress).
    if (!job->seen_ended && job->info.status.is_final()) {
      job->seen_ended = true;
      ++seen_ended_;
    }
  }
  return out;
}

size_t JobQueue::job_count() const {
  std::lock_guard lock(map_mu_);
  return jobs_.size();
}

void JobQueue::set_permits(size_t target) {
  if (target < 1) target = 1;
  std::lock_guard lock(permits_mu_);
  if (target == permits_) return;
  if (target > permits_) semaphore_.add(target - permits_);
  else spawn_permit_shrink(permits_ - target);
  permits_ = target;
}

size_t JobQueue::permits() const {
  std::lock_guard lock(permits_mu_);
  return permits_;
}

void JobQueue::spawn_permit_shrink(size_t n) {
  // The request queues behind the jobs already waiting; once served, its
  // permits are kept for good.
  semaphore_.acquire(n, [self = weak_from_this(), n] {
    if (auto q = self.lock()) q->semaphore_.forget(n);
  });
}

void JobQueue::push_event_locked(JobEvent e) {
  std::lock_guard lock(events_mu_);
  events_.push_back(std::move(e));
}

void JobQueue::deliver_events() {
  std::unique_lock lock(events_mu_);
  if (delivering_) return;  // the thread delivering now sends ours too, in order
  delivering_ = true;
  while (!events_.empty()) {
    std::vector<JobEvent> batch;
    batch.swap(events_);
    lock.unlock();
    for (const auto& e : batch)
      if (sink_ && !shutting_down_) sink_(e);
    lock.lock();
  }
  delivering_ = false;
  events_sent_.notify_all();
}

void JobQueue::wait_events_sent() {
  deliver_events();
  std::unique_lock lock(events_mu_);
  events_sent_.wait(lock, [&] { return events_.empty() && !delivering_; });
}

}  // namespace velk
