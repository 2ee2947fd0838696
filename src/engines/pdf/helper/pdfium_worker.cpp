#include "engines/pdf/helper/pdfium_worker.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/app_dirs.h"
#include "core/executor.h"
#include "engines/pdf/helper/page_queue.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_shards.h"
#include "sandbox/child_process.h"
#include "sandbox/engine_limits.h"
#include "sandbox/engine_memory_watch.h"
#include "sandbox/engine_table.h"
#include "sandbox/sanitizer_echo.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kHelperName = "velk-pdfium";

// Helpers running in the whole program. A task always starts its first
// helper; further ones start only while fewer than the cores are running,
// so parallel jobs share the machine instead of each taking all of it.
class HelperSlots {
 public:
  static HelperSlots& instance() {
    // Never destroyed: a job's helper may still end while the process does.
    static HelperSlots& s = *new HelperSlots;
    return s;
  }
  void take() {
    std::lock_guard lock(mu_);
    ++running_;
  }
  bool try_take() {
    std::lock_guard lock(mu_);
    if (running_ >= limit_) return false;
    ++running_;
    return true;
  }
  void give() {
    std::lock_guard lock(mu_);
    --running_;
  }

 private:
  HelperSlots() : limit_(unsigned(std::max(2, usable_cores()))) {}
  std::mutex mu_;
  unsigned running_ = 0;
  unsigned limit_;
};

Result<fs::path> helper_program() {
  // Our own program comes from our own folder first; the engine folders are
  // searched after it.
  const fs::path beside = executable_dir() / kHelperName;
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return locate_sidecar(kHelperName);
}

double time_scale() {
  // For tests that must see a stuck helper stopped without waiting minutes.
  const char* v = std::getenv("VELK_PDFIUM_TIME_SCALE");
  if (!v || !*v) return 1.0;
  char* end = nullptr;
  const double s = std::strtod(v, &end);
  return end && *end == 0 && s > 0 ? s : 1.0;
}

struct Helper {
  int shard = 0;
  std::optional<ChildProcess> child;
  FrameReader reader;
  Clock::time_point started;
  std::optional<velk::Json> answer;
  std::string err_tail;
  bool slot = false;
  int page = -1;                   // the page it is on, from its 'T' frame
  int walked = -1;                 // the last page it finished, not yet known whole
  std::vector<WorkerFrame> held;   // the items of those pages so far

  ~Helper() {
    child.reset();  // kills and reaps the group
    if (slot) HelperSlots::instance().give();
  }
};

}  // namespace

int pdfium_parallelism() {
  // Six helpers keep a document of large scans within about 300 MB in all
  // (each holds one decoded picture, ~45 MB for 12 megapixels); the memory
  // watch holds them within one helper's limit together whatever they meet.
  return std::clamp(usable_cores(), 1, 6);
}

std::chrono::milliseconds pdfium_time_limit(int pages) {
  const double seconds = (60.0 + 10.0 * std::max(pages, 0)) * time_scale();
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::chrono::milliseconds helper_time_limit(std::chrono::seconds limit) {
  return std::chrono::milliseconds(static_cast<long long>(double(limit.count()) * time_scale() * 1000));
}

AppError time_limit_error(std::chrono::milliseconds limit) {
  const auto minutes = std::max<long long>(1, (limit.count() + 59999) / 60000);
  return AppError::message(fmt::format("The work took longer than {} minute{} allows, so it was stopped", minutes,
                                       minutes == 1 ? "" : "s"));
}

AppError pdfium_stuck_error() { return AppError::unsupported_file("PDFium could not process this file"); }

AppError damaged_answer_error() { return AppError::message("the PDF engine sent a damaged answer"); }

Result<Confinement> helper_confinement(const WorkerTask& task) {
  const HelperTask* declared = find_helper_task(task.name);
  if (!declared) return AppError::message(fmt::format("unknown task: {}", task.name));
  Confinement c;
  for (const auto& [key, value] : task.args) {
    const HelperPathArg* arg = declared_path(declared->paths, key);
    if (!arg || (arg->list && arg->key == key)) {
      // Rights come from the declaration only: a path it does not name is
      // a fault of the caller, not something to guess at.
      if (!value.empty() && value.front() == '/')
        return AppError::message(
            fmt::format("the helper task {} does not declare the path argument {}", task.name, key));
      continue;
    }
    if (arg->use == PathUse::Writes) {
      c.write(value);
    } else {
      c.input(value);  // what it writes is sized by what it reads
    }
  }
  for (const auto& p : task.reads) c.input(p);
  for (const auto& p : task.writes) c.write(p);
  return c;
}

Result<std::vector<velk::Json>> run_pdfium_worker(const WorkerTask& task, const WorkerCallbacks& cb,
                                                  int max_shards) {
  VELK_TRY_ASSIGN(program, helper_program());
  max_shards = std::max(1, max_shards);
  const AppError stuck = task.stuck ? *task.stuck : pdfium_stuck_error();
  VELK_TRY_ASSIGN(files, helper_confinement(task));
  // The helpers side by side hold no more together than one may alone.
  std::optional<SharedEngineMemory> own_share;
  const SharedEngineMemory* shared = task.shared_memory;
  const uint64_t row_limit = engine_bounds(Engine::PdfHelper, {}).memory_bytes;
  if (!shared) shared = &own_share.emplace(row_limit);
  const uint64_t job_limit = std::min(row_limit, shared->bytes());

  int pages = -1, done = 0;
  std::vector<bool> finished;  // by page, once counted
  bool paged = false;          // the helpers say which page they are on
  bool again = false;          // a helper was stopped for the memory its job shares
  std::vector<velk::Json> answers;

  // One round of up to `shards` helpers; `only`: the pages of a round after
  // the first, taken from a queue of their own.
  auto round = [&](int shards, const std::vector<int>* only) -> Status {
    // Several helpers take their pages from one queue, filled once the pages are counted.
    std::optional<PageQueue> queue;
    if (shards > 1 || cb.input || only) {
      VELK_TRY_ASSIGN(q, PageQueue::create());
      queue.emplace(std::move(q));
    }
    if (only) VELK_TRY(queue->fill(*only));
    auto command_for = [&](int shard) {
      ProcessCommand cmd(Engine::PdfHelper, program, {task.name});
      for (const auto& [k, v] : task.args) cmd.args.push_back(k + "=" + v);
      cmd.args.push_back(fmt::format("shard={}", shard));
      cmd.args.push_back(fmt::format("shards={}", shards));
      cmd.confine = files;
      cmd.shared_memory = shared;
      // The helper sizes what it decodes to the limit it runs under.
      cmd.args.push_back(fmt::format("memory={}", cmd.limits().memory_bytes));
      if (queue) {
        if (!cb.input) cmd.args.push_back("queue=1");
        cmd.stdin_fd = queue->read_fd();
      }
      return cmd;
    };

    std::vector<std::unique_ptr<Helper>> running;
    std::deque<int> waiting;  // shards not started yet

    // Starts a helper for `shard`; false when no slot is free (unless `must`).
    auto start = [&](int shard, bool must) -> Result<bool> {
      if (must) {
        HelperSlots::instance().take();
      } else if (!HelperSlots::instance().try_take()) {
        return false;
      }
      auto h = std::make_unique<Helper>();
      h->slot = true;  // given back by the helper's destructor, whatever happens next
      h->shard = shard;
      VELK_TRY_ASSIGN(child, ChildProcess::spawn(command_for(shard)));
      h->child.emplace(std::move(child));
      h->started = Clock::now();
      running.push_back(std::move(h));
      return true;
    };
    auto start_waiting = [&]() -> Status {
      while (!waiting.empty()) {
        // With nothing of ours running, the next shard starts regardless.
        VELK_TRY_ASSIGN(started_now, start(waiting.front(), running.empty()));
        if (!started_now) return {};
        waiting.pop_front();
      }
      return {};
    };
    auto deliver = [&](const WorkerFrame& f) -> Status {
      WorkerItem item;
      if (!parse_item(f.payload, item)) return damaged_answer_error();
      return cb.on_item ? cb.on_item(item) : Status{};
    };
    // The helper's last walked page is whole: its items go out, in order.
    auto close = [&](Helper& h) -> Status {
      if (h.walked < 0) return {};
      for (auto it = h.held.begin(); it != h.held.end();) {
        WorkerItem item;
        if (!parse_item(it->payload, item)) return damaged_answer_error();
        if (int64_t(item.index) != h.walked) {
          ++it;
          continue;
        }
        VELK_TRY(deliver(*it));
        it = h.held.erase(it);
      }
      finished[size_t(h.walked)] = true;
      h.walked = -1;
      return {};
    };

    VELK_TRY(start(0, true));
    if (task.start_all && !only)
      for (int s = 1; s < shards; ++s) waiting.push_back(s);
    std::vector<WorkerFrame> frames;
    char buf[1 << 16];
    while (!running.empty() || !waiting.empty()) {
      if (cb.cancelled && cb.cancelled()) return AppError::cancelled();
      const auto limit = task.limit ? *task.limit : pdfium_time_limit(pages < 0 ? 0 : pages);
      for (const auto& h : running)
        if (Clock::now() - h->started > limit) return time_limit_error(limit);
      VELK_TRY(start_waiting());

      std::vector<pollfd> fds;
      std::vector<std::pair<Helper*, bool>> owners;  // helper, is stdout
      if (queue && queue->pending_fd() >= 0) {
        fds.push_back({queue->pending_fd(), POLLOUT, 0});
        owners.push_back({nullptr, false});
      }
      for (const auto& h : running) {
        if (h->child->stdout_fd() >= 0) {
          fds.push_back({h->child->stdout_fd(), POLLIN, 0});
          owners.push_back({h.get(), true});
        }
        if (h->child->stderr_fd() >= 0) {
          fds.push_back({h->child->stderr_fd(), POLLIN, 0});
          owners.push_back({h.get(), false});
        }
      }
      if (!fds.empty()) {
        const int r = ::poll(fds.data(), fds.size(), 100);
        if (r < 0 && errno != EINTR) return AppError::io(errno);
      } else {
        ::usleep(10000);
      }
      for (size_t i = 0; i < fds.size(); ++i) {
        auto [h, is_out] = owners[i];
        if (!h) {
          if (fds[i].revents) VELK_TRY(queue->flush());
          continue;
        }
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
          if (is_out) h->child->close_stdout(); else h->child->close_stderr();
          continue;
        }
        if (!is_out) {
          echo_child_stderr(std::string_view(buf, size_t(n)));
          h->err_tail.append(buf, size_t(n));
          if (h->err_tail.size() > 4096) h->err_tail.erase(0, h->err_tail.size() - 4096);
          continue;
        }
        frames.clear();
        if (!h->reader.feed(std::string_view(buf, size_t(n)), frames))
          return answer_too_large_error("the PDF engine", size_t(kLargestFrame));
        for (auto& f : frames) {
          switch (f.type) {
            case 'N': {
              if (pages >= 0) break;  // counted already (or by the first round)
              pages = std::atoi(f.payload.c_str());
              finished.assign(size_t(std::max(pages, 0)), false);
              if (cb.on_count) VELK_TRY(cb.on_count(pages));
              if (cb.input) {
                VELK_TRY_ASSIGN(list, cb.input(pages));
                VELK_TRY(queue->fill_with(std::move(list)));
              } else if (queue) {
                VELK_TRY(queue->fill(pages));
              }
              const int least = std::max(1, task.least_pages_per_helper);
              const int used = std::min(shard_count(pages, shards), std::max(1, (pages + least - 1) / least));
              if (task.start_all)
                std::erase_if(waiting, [&](int s) { return s >= used; });  // no pages for them
              else
                for (int s = 1; s < used; ++s) waiting.push_back(s);
              break;
            }
            case 'T': {
              const int page = std::atoi(f.payload.c_str());
              if (page < 0 || page >= pages || h->page >= 0) return damaged_answer_error();
              h->page = page;
              paged = true;
              break;
            }
            case 'P':
              // A page's items count once it is whole, which is sure only
              // once the helper has finished the next page or answered:
              // helpers that encode a page while drawing the next send its
              // item then. A helper stopped before that leaves its page,
              // and the page is done again.
              VELK_TRY(close(*h));
              h->walked = h->page;
              h->page = -1;
              ++done;
              if (cb.on_progress && pages > 0) cb.on_progress(done, pages);
              break;
            case 'I':
              if (paged) {
                h->held.push_back(std::move(f));
              } else {
                VELK_TRY(deliver(f));
              }
              break;
            case 'R': {
              VELK_TRY(close(*h));
              for (const auto& held : h->held) VELK_TRY(deliver(held));
              h->held.clear();
              auto parsed = velk::Json::parse(f.payload, nullptr, false);
              if (parsed.is_discarded()) return damaged_answer_error();
              h->answer = std::move(parsed);
              break;
            }
            case 'E': return parse_failure(f.payload);
            default: return damaged_answer_error();
          }
        }
      }
      // Helpers whose output has ended are collected.
      for (auto it = running.begin(); it != running.end();) {
        Helper& h = **it;
        if (h.child->stdout_fd() >= 0 || h.child->stderr_fd() >= 0) {
          ++it;
          continue;
        }
        const int code = h.child->wait();
        if (h.child->over_memory_limit()) {
          // Stopped for what it held beside the others: its page, and any
          // the others leave, are done again alone once they have ended.
          if (!h.child->over_shared_memory() || !paged || cb.input || only)
            return memory_limit_error(ChildLimits{.memory_bytes = job_limit});
          again = true;
          it = running.erase(it);
          continue;
        }
        if (!h.answer) {
          // Killed by a signal (PDFium crashed) or ended without answering.
          if (code >= 128) return stuck;
          return AppError::message(sidecar_failure_message("the PDF engine", output_lines(h.err_tail)));
        }
        if (only) {
          answers.push_back(std::move(*h.answer));
        } else {
          if (answers.size() <= size_t(h.shard)) answers.resize(size_t(h.shard) + 1);
          answers[size_t(h.shard)] = std::move(*h.answer);
        }
        it = running.erase(it);
      }
    }
    return {};
  };

  VELK_TRY(round(max_shards, nullptr));
  if (again) {
    std::vector<int> left;
    for (int i = 0; i < pages; ++i)
      if (!finished[size_t(i)]) left.push_back(i);
    if (!left.empty()) VELK_TRY(round(1, &left));
  }
  return answers;
}

}  // namespace velk
