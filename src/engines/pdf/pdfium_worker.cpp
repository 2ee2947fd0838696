#include "engines/pdf/pdfium_worker.h"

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
#include "core/child_process.h"
#include "core/engine_limits.h"
#include "core/engine_table.h"
#include "core/executor.h"
#include "core/sidecar.h"
#include "engines/pdf/page_queue.h"
#include "engines/pdf/pdfium_helper_tasks.h"
#include "engines/pdf/pdfium_shards.h"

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
    static HelperSlots s;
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

  ~Helper() {
    child.reset();  // kills and reaps the group
    if (slot) HelperSlots::instance().give();
  }
};

}  // namespace

int pdfium_parallelism() {
  // Six helpers keep a document of large scans within about 300 MB in all
  // (each holds one decoded picture, ~45 MB for 12 megapixels).
  return std::clamp(usable_cores(), 1, 6);
}

std::chrono::milliseconds pdfium_time_limit(int pages) {
  const double seconds = (60.0 + 10.0 * std::max(pages, 0)) * time_scale();
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::chrono::milliseconds helper_time_limit(std::chrono::seconds limit) {
  return std::chrono::milliseconds(static_cast<long long>(double(limit.count()) * time_scale() * 1000));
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
      c.read(value);
    }
  }
  for (const auto& p : task.reads) c.read(p);
  for (const auto& p : task.writes) c.write(p);
  return c;
}

Result<std::vector<velk::Json>> run_pdfium_worker(const WorkerTask& task, const WorkerCallbacks& cb,
                                                  int max_shards) {
  VELK_TRY_ASSIGN(program, helper_program());
  max_shards = std::max(1, max_shards);
  const AppError stuck = task.stuck ? *task.stuck : pdfium_stuck_error();
  // Several helpers take their pages from one queue, filled once the pages are counted.
  std::optional<PageQueue> queue;
  if (max_shards > 1 || cb.input) {
    VELK_TRY_ASSIGN(q, PageQueue::create());
    queue.emplace(std::move(q));
  }
  VELK_TRY_ASSIGN(files, helper_confinement(task));
  auto command_for = [&](int shard) {
    ProcessCommand cmd(Engine::PdfHelper, program, {task.name});
    for (const auto& [k, v] : task.args) cmd.args.push_back(k + "=" + v);
    cmd.args.push_back(fmt::format("shard={}", shard));
    cmd.args.push_back(fmt::format("shards={}", max_shards));
    cmd.confine = files;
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
  int pages = -1, done = 0;
  std::vector<velk::Json> answers;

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

  VELK_TRY(start(0, true));
  if (task.start_all)
    for (int s = 1; s < max_shards; ++s) waiting.push_back(s);
  std::vector<WorkerFrame> frames;
  char buf[1 << 16];
  while (!running.empty() || !waiting.empty()) {
    if (cb.cancelled && cb.cancelled()) return AppError::cancelled();
    const auto limit = task.limit ? *task.limit : pdfium_time_limit(pages < 0 ? 0 : pages);
    for (const auto& h : running)
      if (Clock::now() - h->started > limit) return stuck;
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
        h->err_tail.append(buf, size_t(n));
        if (h->err_tail.size() > 4096) h->err_tail.erase(0, h->err_tail.size() - 4096);
        continue;
      }
      frames.clear();
      h->reader.feed(std::string_view(buf, size_t(n)), frames);
      for (auto& f : frames) {
        switch (f.type) {
          case 'N': {
            if (pages >= 0) break;
            pages = std::atoi(f.payload.c_str());
            if (cb.on_count) VELK_TRY(cb.on_count(pages));
            if (cb.input) {
              VELK_TRY_ASSIGN(list, cb.input(pages));
              VELK_TRY(queue->fill_with(std::move(list)));
            } else if (queue) {
              VELK_TRY(queue->fill(pages));
            }
            const int shards = shard_count(pages, max_shards);
            if (task.start_all)
              std::erase_if(waiting, [&](int s) { return s >= shards; });  // no pages for them
            else
              for (int s = 1; s < shards; ++s) waiting.push_back(s);
            break;
          }
          case 'P':
            ++done;
            if (cb.on_progress && pages > 0) cb.on_progress(done, pages);
            break;
          case 'I': {
            WorkerItem item;
            if (!parse_item(f.payload, item)) return damaged_answer_error();
            if (cb.on_item) VELK_TRY(cb.on_item(item));
            break;
          }
          case 'R': {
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
      if (h.child->over_memory_limit()) return memory_limit_error(engine_bounds(Engine::PdfHelper, {}));
      if (!h.answer) {
        // Killed by a signal (PDFium crashed) or ended without answering.
        if (code >= 128) return stuck;
        return AppError::message(sidecar_failure_message("the PDF engine", output_lines(h.err_tail)));
      }
      if (answers.size() <= size_t(h.shard)) answers.resize(size_t(h.shard) + 1);
      answers[size_t(h.shard)] = std::move(*h.answer);
      it = running.erase(it);
    }
  }
  return answers;
}

}  // namespace velk
