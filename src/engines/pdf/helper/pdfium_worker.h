#pragma once
// PDFium and libqpdf work runs in helper processes of our own ("velk-pdfium"
// beside the program): a file that makes an engine loop or crash costs that
// helper only. A cancel or a task running past its time limit kills the
// helper's process group; every page-by-page task can be split across
// several helpers, each taking the next page from a shared queue and
// rendering it from its own copy of the document. A task's helpers share
// one memory limit, the engines' own: side by side they hold no more than
// one helper may. One stopped for what it held beside the others leaves its
// page to a helper that runs alone once they have ended; one killed past the
// limit alone fails the task with the plain memory sentence.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/result.h"
#include "engines/pdf/helper/pdfium_frames.h"
#include "sandbox/confinement.h"
#include "sandbox/engine_memory_watch.h"

namespace velk {

// A task by name with its arguments as key=value words (values are bytes,
// so any path passes unchanged).
struct WorkerTask {
  std::string name;
  std::vector<std::pair<std::string, std::string>> args;
  // Tasks that report no pages (the libqpdf ones) take a limit on the whole
  // run in place of the per-page one, and their own error for a helper that
  // dies.
  std::optional<std::chrono::milliseconds> limit = std::nullopt;
  std::optional<AppError> stuck = std::nullopt;
  // Every helper starts at once rather than once the first has counted the
  // pages: the others then need not wait for its start-up. Helpers a short
  // document has no pages for end at once; for tasks a person waits on.
  bool start_all = false;
  // Pages a further helper must have at least: where a page costs far less
  // than a helper's start (reading text), a short document keeps to one.
  int least_pages_per_helper = 1;
  // Files the helper reads that its arguments do not name (pictures named
  // inside a request), and folders or files it writes that they do not.
  std::vector<std::filesystem::path> reads = {};
  std::vector<std::filesystem::path> writes = {};
  // The limit the helpers share with other engines of the job running at the
  // same time (the OCR's Tesseract runs); none: the helpers' own.
  const SharedEngineMemory* shared_memory = nullptr;
};

// What a helper may touch, from its task's declaration (HelperTask::paths in
// pdfium_helper_tasks.h): each path argument read or written as declared,
// and the task's own lists. An argument naming a path that the task does not
// declare, or a task not in the table, is refused.
Result<Confinement> helper_confinement(const WorkerTask& task);

struct WorkerCallbacks {
  // The document's page count, once, before any page is reported.
  std::function<Status(int pages)> on_count;
  // Pages finished over all helpers.
  std::function<void(int done, int pages)> on_progress;
  // Items in the order they arrive (pages of different helpers interleave).
  std::function<Status(const WorkerItem&)> on_item;
  // Asked a few times a second; true kills the helpers and gives Cancelled.
  std::function<bool()> cancelled;
  // For a task that takes a list from its parent once the pages are counted
  // (one helper): its standard input holds these bytes, then ends.
  std::function<Result<std::string>(int pages)> input;
};

// Up to `max_shards` helpers share the pages (1: one helper does it all).
// The answer is each started helper's 'R' JSON, by shard.
Result<std::vector<velk::Json>> run_pdfium_worker(const WorkerTask& task, const WorkerCallbacks& cb,
                                                  int max_shards = 1);

// How many helpers a page-by-page task of `pages` pages uses at most.
int pdfium_parallelism();

// The time a helper may take: a base plus an allowance per page (the whole
// document's pages, known once the helper reports them).
std::chrono::milliseconds pdfium_time_limit(int pages);

// A whole-task limit, scaled like the per-page one.
std::chrono::milliseconds helper_time_limit(std::chrono::seconds limit);

// The error of a helper that ran past its time limit: says so, naming
// neither the file's state nor the engine.
AppError time_limit_error(std::chrono::milliseconds limit);

// The error of a helper that died.
AppError pdfium_stuck_error();

// The error of an answer that does not fit its task.
AppError damaged_answer_error();

}  // namespace velk
