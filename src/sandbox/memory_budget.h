#pragma once
// The memory the program's jobs may hold for large buffers (decoded
// pictures and their intermediate copies). Each job has an account with a
// fixed limit; a job whose account grows past a small allowance must first
// hold one of the program's large-job places, of which there are as many as
// the program's budget holds job limits. So big pictures wait for each other
// rather than exhaust memory, and a job that holds a place never waits again
// (no two jobs can wait on each other).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "core/result.h"

namespace velk {

// What one job may hold at most.
inline constexpr uint64_t kJobMemoryLimit = uint64_t(1280) << 20;
// What any job may hold without a large-job place.
inline constexpr uint64_t kSmallJobMemory = uint64_t(128) << 20;

// The physical memory of the machine (0 when it cannot be read).
uint64_t machine_memory_bytes();
// Half the machine's memory, the program's budget unless the settings say otherwise.
uint64_t default_memory_budget();

class MemoryPool {
 public:
  explicit MemoryPool(uint64_t budget) { set_budget(budget); }
  // A smaller budget takes effect as places are given back.
  void set_budget(uint64_t budget);
  uint64_t budget() const;
  // Each job's limit: kJobMemoryLimit, or the whole budget when it is smaller.
  uint64_t job_limit() const;
  size_t places() const;

  // Waits for a large-job place; false when `stop` was requested first.
  bool take_place(std::stop_token stop);
  void give_place();

 private:
  mutable std::mutex mu_;
  std::condition_variable_any freed_;
  uint64_t budget_ = 0;
  size_t places_ = 1;
  size_t taken_ = 0;
};

// The program's pool, its budget set from the preferences.
MemoryPool& program_memory();

class JobMemory {
 public:
  JobMemory(MemoryPool& pool, std::stop_token stop) : pool_(pool), limit_(pool.job_limit()), stop_(std::move(stop)) {}
  ~JobMemory() { release(held_); }
  JobMemory(const JobMemory&) = delete;
  JobMemory& operator=(const JobMemory&) = delete;

  // Counts `bytes` more before they are allocated, waiting for a large-job
  // place when the account outgrows the small allowance. Refused with a
  // plain sentence past the job's limit; Cancelled when the job is
  // cancelled while it waits.
  Status charge(uint64_t bytes);
  // Refused as `charge` would be, without counting anything.
  Status check(uint64_t bytes) const;
  void release(uint64_t bytes);
  uint64_t held() const { return held_; }
  uint64_t limit() const { return limit_; }

 private:
  MemoryPool& pool_;
  uint64_t limit_;
  std::stop_token stop_;
  uint64_t held_ = 0;
  bool place_ = false;
};

// Makes `account` the account of the job running on this thread, for code
// that cannot be handed it (the picture decoders), until the scope ends.
class JobMemoryScope {
 public:
  explicit JobMemoryScope(JobMemory& account);
  ~JobMemoryScope();
  JobMemoryScope(const JobMemoryScope&) = delete;
  JobMemoryScope& operator=(const JobMemoryScope&) = delete;

 private:
  JobMemory* previous_;
};

// The account of the job on this thread, or null outside a job.
JobMemory* current_job_memory();
// Charges the current job's account (nothing outside a job).
Status charge_job_memory(uint64_t bytes);

// Gives back, when it ends, what the current job's account was charged on
// this thread since it began: what one picture, or one page of a picture
// file, needed is free for the next.
class JobChargesScope {
 public:
  JobChargesScope() : account_(current_job_memory()), start_(account_ ? account_->held() : 0) {}
  ~JobChargesScope() { release(); }
  // Gives back what was charged so far; the scope goes on counting from here.
  void release() {
    if (account_ && account_->held() > start_) account_->release(account_->held() - start_);
  }
  JobChargesScope(const JobChargesScope&) = delete;
  JobChargesScope& operator=(const JobChargesScope&) = delete;

 private:
  JobMemory* account_;
  uint64_t start_;
};

}  // namespace velk
