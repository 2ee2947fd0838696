#pragma once
// Jobs whose engine costs more to start than to use (LibreOffice takes a
// second or more to start and a fraction of that per document) share its
// starts: the job that gets a slot takes some of its submission's queued jobs
// along, and one run of the engine does them all. Each job keeps its own row,
// progress, cancellation and outcome. A job taken along stays queued, as it
// waits for its turn in the run; its first progress report makes it running.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "jobs/job_context.h"

namespace velk {

// One job of a batch: its context, and where its outcome goes (called once).
struct BatchMember {
  JobContext* ctx = nullptr;
  std::function<void(Result<JobOutputs>)> finish;
};

// How a tool runs several of its jobs at once.
struct JobBatching {
  // Whether the job with these inputs works through the shared engine; the
  // others run alone, with the tool's runner.
  std::function<bool(const std::vector<std::filesystem::path>& inputs)> joins;
  // Runs the members (the first holds the slot) and finishes every one of
  // them, each as soon as its outcome is known. A member's progress is
  // reported once work on its own file begins, not before.
  std::function<void(std::span<BatchMember> members)> run;
  // The most jobs one batch takes: a fault costs the batch a second start
  // for the rest of its jobs.
  size_t most = 16;
};

}  // namespace velk
