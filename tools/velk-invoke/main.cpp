// velk-invoke: runs named commands through the program's dispatcher with no
// window. One command and its answer, or a line protocol for test harnesses.
//
//   velk-invoke [--wait] [--events] COMMAND [JSON-ARGS]
//   velk-invoke --stdio
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "app/app_setup.h"
#include "app/capture_shortcuts.h"
#include "app/user_scope.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "core/json_text.h"
#include "core/run_record.h"
#include "engines/capture/capture_state.h"
#include "engines/capture/capture_types.h"
#include "jobs/job_queue.h"
#include "sandbox/confinement.h"
#include "sandbox/run_guard.h"
#include "shell/gtk_clipboard.h"

#include <gtk/gtk.h>

using json = velk::Json;

namespace {

// Lines go out whole, one writer at a time.
class LineWriter {
 public:
  explicit LineWriter(FILE* f) : f_(f) {}
  void write(const json& j) {
    std::string s = j.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(mu_);
    std::fwrite(s.data(), 1, s.size(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);
  }

 private:
  FILE* f_;
  std::mutex mu_;
};

class PrintingSink : public velk::EventSink {
 public:
  explicit PrintingSink(LineWriter* out) : out_(out) {}
  void emit(std::string_view event, const json& payload) override {
    if (out_) out_->write(json{{"event", std::string(event)}, {"payload", payload}});
    if (event == "job://status") {
      std::lock_guard lock(mu_);
      ++status_events_;
      cv_.notify_all();
    }
  }
  // Waits until a job status event newer than `seen` arrives, or a moment passes.
  uint64_t wait_status(uint64_t seen) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return status_events_ != seen; });
    return status_events_;
  }
  uint64_t status_events() {
    std::lock_guard lock(mu_);
    return status_events_;
  }

 private:
  LineWriter* out_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t status_events_ = 0;
};

struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::pair<bool, json>> value;
};

std::pair<bool, json> call(velk::Dispatcher& d, const std::string& cmd, json args,
                           std::vector<std::string> repeated_keys = {}) {
  auto a = std::make_shared<Answer>();
  d.dispatch(
      cmd, std::move(args),
      [a](bool ok, json v) {
        std::lock_guard lock(a->mu);
        a->value.emplace(ok, std::move(v));
        a->cv.notify_all();
      },
      std::move(repeated_keys));
  std::unique_lock lock(a->mu);
  a->cv.wait(lock, [&] { return a->value.has_value(); });
  return std::move(*a->value);
}

// Waits until no job is queued or running.
void wait_for_jobs(velk::Dispatcher& d, PrintingSink& sink) {
  for (;;) {
    const uint64_t seen = sink.status_events();
    auto [ok, jobs] = call(d, "list_jobs", json::object());
    if (!ok || !jobs.is_array()) return;
    bool busy = false;
    for (const auto& j : jobs) {
      const auto state = j.value("/status/state"_json_pointer, std::string());
      if (state == "queued" || state == "running") busy = true;
    }
    if (!busy) return;
    sink.wait_status(seen);
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: velk-invoke [--wait] [--events] COMMAND [JSON-ARGS]\n"
               "       velk-invoke --stdio\n");
  return 2;
}

// With a display, the main thread runs GTK's loop so this process can own
// the clipboard while it lives; the requests are read on another thread.
bool start_display_services(velk::AppContext& app) {
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) return false;
  app.manage<velk::ClipboardOwner>(std::make_shared<velk::shell::GtkClipboardOwner>());
  velk::start_capture_shortcuts(app);
  return true;
}

void serve_stdio(velk::Dispatcher& d, LineWriter& out);

int run_stdio() {
  LineWriter out(stdout);
  velk::AppContext app(std::make_shared<PrintingSink>(&out));
  velk::register_shared_states(app);
  velk::Dispatcher d(app);
  if (start_display_services(app)) {
    std::thread([&d, &out] { serve_stdio(d, out); }).detach();
    gtk_main();
  }
  serve_stdio(d, out);
  return 0;
}

void serve_stdio(velk::Dispatcher& d, LineWriter& out) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    auto parsed = velk::parse_json_text(line);
    json req = parsed ? std::move(parsed->value) : json();
    if (!req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
      out.write(json{{"id", req.is_object() && req.contains("id") ? req["id"] : json()}, {"err", "malformed request"}});
      continue;
    }
    json id = req.value("id", json());
    json args = req.value("args", json::object());
    // Repeated keys inside "args", as pointers relative to the arguments.
    std::vector<std::string> repeated;
    for (const auto& ptr : parsed->repeated_keys)
      if (ptr.rfind("/args/", 0) == 0) repeated.push_back(ptr.substr(5));
    d.dispatch(
        req["cmd"].get<std::string>(), std::move(args),
        [&out, id](bool ok, json v) {
          out.write(ok ? json{{"id", id}, {"ok", std::move(v)}} : json{{"id", id}, {"err", std::move(v)}});
        },
        std::move(repeated));
  }
  // Answers of async commands still in flight are not waited for. A capture
  // left open gives back its frozen pictures.
  if (auto cap = d.app().state<velk::Capture>()) {
    std::lock_guard lock(cap->session_mu);
    cap->session.reset();
  }
  // Jobs still running are cancelled, and their threads joined, before we go.
  velk::stop_jobs(d.app());
  velk::end_run(0);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // First: the guard and every thread start inside the scope it may get.
  velk::settle_in_user_scope();
  velk::guard_run_ends();
  velk::record_app_dirs();
  bool wait = false, events = false, stdio = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--wait") wait = true;
    else if (a == "--events") events = true;
    else if (a == "--stdio") stdio = true;
    else if (a == "-h" || a == "--help") return usage(), 0;
    else rest.push_back(a);
  }
  if (rest.empty() && !stdio) return usage();
  // Said once, in the run's log, when this kernel cannot confine the engines.
  if (const std::string notice = velk::confinement_notice(); !notice.empty())
    std::fprintf(stderr, "velk-invoke: %s\n", notice.c_str());
  if (stdio) return run_stdio();
  if (rest.size() > 2) return usage();
  json args = json::object();
  std::vector<std::string> repeated;
  if (rest.size() == 2) {
    auto parsed = velk::parse_json_text(rest[1]);
    if (!parsed) {
      std::fprintf(stderr, "velk-invoke: JSON-ARGS is not valid JSON\n");
      return 2;
    }
    args = std::move(parsed->value);
    repeated = std::move(parsed->repeated_keys);
  }
  LineWriter out(stdout), err(stderr);
  auto sink = std::make_shared<PrintingSink>(events ? &err : nullptr);
  velk::AppContext app(sink);
  velk::register_shared_states(app);
  velk::Dispatcher d(app);
  auto [ok, value] = call(d, rest[0], std::move(args), std::move(repeated));
  out.write(value);
  if (wait) {
    wait_for_jobs(d, *sink);
    // The last final state can be listed a moment before its event is printed.
    if (auto queue = app.state<velk::JobQueue>()) queue->wait_events_sent();
    out.write(call(d, "list_jobs", json::object()).second);
  }
  // Jobs still running are cancelled, and their threads joined, before we go.
  velk::stop_jobs(app);
  velk::end_run(ok ? 0 : 1);
}
