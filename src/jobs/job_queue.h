#pragma once
// The application-wide job queue: one record per job, a fair semaphore that
// limits how many jobs run at once, a task per job from queued to exactly
// one final state, and the job events in the order the records changed.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "jobs/fair_semaphore.h"
#include "jobs/job_batch.h"
#include "jobs/job_context.h"

namespace velk {

struct JobStatus {
  enum class State { Queued, Running, Done, Failed, Cancelled };
  State state = State::Queued;
  float progress = 0;                         // Running
  std::vector<std::filesystem::path> outputs;  // Done
  std::string error;                           // Failed
  uint64_t unreadable = 0;  // Done: characters of the input that could not be read
  std::vector<std::string> notes;  // Done: plain sentences shown under the outputs (JobContext::add_note)

  static JobStatus queued() { return {}; }
  static JobStatus running(float progress) {
    JobStatus s;
    s.state = State::Running;
    s.progress = progress;
    return s;
  }
  static JobStatus done(std::vector<std::filesystem::path> outputs, uint64_t unreadable = 0,
                        std::vector<std::string> notes = {}) {
    JobStatus s;
    s.state = State::Done;
    s.outputs = std::move(outputs);
    s.unreadable = unreadable;
    s.notes = std::move(notes);
    return s;
  }
  static JobStatus failed(std::string error) {
    JobStatus s;
    s.state = State::Failed;
    s.error = std::move(error);
    return s;
  }
  static JobStatus cancelled() {
    JobStatus s;
    s.state = State::Cancelled;
    return s;
  }

  bool is_final() const { return state >= State::Done; }
  // {"state": ..., and "progress" | "outputs" (and "unreadable" when some
  // characters could not be read, "notes" when the run told any) | "error"}.
  velk::Json to_json() const;
};

// A fraction as the page receives it: the shortest decimal of the 32-bit
// float (0 as 0.0), null when it is not finite.
velk::Json progress_json(float fraction);

struct JobInfo {
  std::string id;
  std::string tool;  // the tool's name, as the job list shows it
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output_dir;
  velk::Json options;  // as the job list shows them (the tool masked its secrets)
  JobStatus status;
  velk::Json to_json() const;
};

struct JobEvent {
  enum class Kind { Progress, Status };
  Kind kind = Kind::Status;
  std::string id;
  float progress = 0;
  JobStatus status;
  const char* name() const { return kind == Kind::Progress ? "job://progress" : "job://status"; }
  velk::Json payload() const;
};

using JobEventSink = std::function<void(const JobEvent&)>;

// The jobs of one submission that may share their engine's starts (see
// jobs/job_batch.h); made by JobQueue::batch_group.
class JobBatchGroup;

class JobQueue : public std::enable_shared_from_this<JobQueue> {
 public:
  // One permit until the preferences are applied.
  static std::shared_ptr<JobQueue> create(JobEventSink sink);

  // Records the job as queued and starts its task; answers the new id. The
  // tool's name and shown options are kept for the job list only; the runner
  // alone does the work.
  std::string add_job(std::string tool, std::vector<std::filesystem::path> inputs, std::filesystem::path output_dir,
                      velk::Json shown_options, JobRunner runner, JobSettings settings = {},
                      std::shared_ptr<JobBatchGroup> group = nullptr);
  // A group for the jobs of one submission: a job of it that joins (see
  // JobBatching::joins) and gets a slot takes its share of the group's
  // waiting jobs along into one batch.
  static std::shared_ptr<JobBatchGroup> batch_group(JobBatching batching);
  // Says the submission's jobs are all added: until then no batch forms, so
  // the first job to get a slot does not start alone.
  static void close_group(JobBatchGroup& group);
  // Records the status (if the job is known) and sends it.
  void set_job_status(const std::string& id, JobStatus status);
  // Records running with the fraction held to 0..1 (NaN kept) and sends it,
  // as the status "running" when the job was still queued (a batch's job
  // whose turn has come); a job already in a final state (or pruned) stays
  // as it is and nothing is sent.
  void job_progress(const std::string& id, float fraction);
  // True when the job was queued or running; its task then records the outcome.
  bool cancel_job(const std::string& id);
  void cancel_all();
  // In the order the jobs were added. A job listed in a final state has been
  // seen to its end: from then on it may be pruned.
  std::vector<JobInfo> list_jobs();
  size_t job_count() const;
  // Returns once every event recorded so far has left through the sink. A
  // final state seen in list_jobs may still have its event on the way.
  void wait_events_sent();
  // Stops the queue for good, before the process ends: every job still
  // queued or running is cancelled, a job added later ends cancelled without
  // running, and no event is sent any more (nobody listens). Returns once
  // every job has its final record and every runner it started has
  // returned, so no job's thread runs while the process winds down.
  void shutdown();

  // Brings the permits to `target` (at least 1). More permits are added at
  // once; fewer are taken out of circulation as running jobs give theirs back.
  void set_permits(size_t target);
  size_t permits() const;
  FairSemaphore::Stats permit_stats() const { return semaphore_.stats(); }

  // When a new job finds this many records, the records that were listed in
  // a final state are dropped. A job is kept until a list has shown its end,
  // however many jobs come after it: whoever shows the jobs has its outcome.
  static constexpr size_t kPruneAt = 500;

 private:
  struct Job {
    JobInfo info;
    std::stop_source stop;
    uint64_t seq = 0;  // the order jobs were added, for list_jobs
    bool seen_ended = false;  // listed in a final state: it may be pruned
  };
  friend struct JobTask;
  friend class JobBatchGroup;

  explicit JobQueue(JobEventSink sink) : sink_(std::move(sink)), semaphore_(1) {}
  void spawn_permit_shrink(size_t n);
  // Records and sends running at 0 when the job is still queued.
  void start_if_queued(const std::string& id);
  // Events are queued under the map's lock and delivered after it, in order.
  void push_event_locked(JobEvent e);
  void deliver_events();
  // Work that keeps shutdown waiting: a job's task until its final record, a
  // runner's thread until it returns.
  void work_began();
  void work_ended();
  bool shutting_down() const { return shutting_down_.load(); }

  JobEventSink sink_;
  FairSemaphore semaphore_;

  mutable std::mutex map_mu_;
  std::unordered_map<std::string, Job> jobs_;
  uint64_t next_seq_ = 0;
  size_t seen_ended_ = 0;  // records that may be pruned

  mutable std::mutex permits_mu_;
  size_t permits_ = 1;

  std::mutex events_mu_;
  std::condition_variable events_sent_;
  std::vector<JobEvent> events_;
  bool delivering_ = false;

  // Taken before the map's lock, never after it.
  std::mutex live_mu_;
  std::condition_variable live_cv_;
  size_t live_ = 0;
  std::atomic<bool> shutting_down_{false};
};

}  // namespace velk
