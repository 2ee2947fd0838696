/*
 * Starts the engines of the engine table as child processes and turns each run's end into either a
 * result or an error. Each runner fills RunLimits (stop, timeout, how much stdout is kept or a
 * per-line callback), calls run_process, and passes the outcome to judge_sidecar_run. That
 * function checks in one fixed order: start failure, cancel, timeout, stall, crossed resource
 * limit, exit code, untouched result file. Helpers split collected or streamed output into lossy
 * UTF-8 lines and build the "<name> failed: ..." message from the last non-blank stderr lines.
 */
#include "sandbox/sidecar.h"
#include "sandbox/sidecar_worded.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>

#include "core/text_rules.h"
#include "sandbox/engine_limits.h"
#include "sandbox/limit_failure.h"

namespace velk {
namespace fs = std::filesystem;


Result<ProcessCommand> sidecar_command(Engine engine, std::vector<std::string> args) {
  const std::string name(engine_entry(engine).program);
  // The table's program must be a bare name to look up. Joined with `/` to a search folder, an
  // absolute name would replace that folder entirely.
  if (name.empty() || name.front() == '/') return AppError::message("no sidecar stands for " + name);
  VELK_TRY_ASSIGN(program, locate_sidecar(name));
  return ProcessCommand(engine, std::move(program), std::move(args));
}

std::vector<std::string> output_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  const std::string text = lossy_utf8(bytes);
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      // Every LF ends a line, empty ones too, but text after the last LF counts only when it is
      // non-empty. "a\n\nb" gives "a", "", "b", while "a\n" gives just "a".
      if (i > start || i < text.size()) lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

std::string sidecar_failure_message(const std::string& display, const std::vector<std::string>& lines) {
  std::deque<std::string> kept;
  for (const auto& l : lines) {
    auto t = trim_ascii_space(l);
    if (t.empty()) continue;
    kept.emplace_back(t);
    if (kept.size() > 4) kept.pop_front();
  }
  if (kept.empty()) return display + " failed";
  std::string s = display + " failed: ";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) s += " | ";
    s += kept[i];
  }
  return s;
}

AppError no_result_error(const std::string& display) {
  return AppError::message(display + " failed: it wrote no result");
}

std::vector<std::string> read_output_lines(int fd, size_t n) {
  // A line that is not valid UTF-8 is decoded lossily: stopping at it would
  // leave the child blocked on a full pipe. A line is cut at kLongestLine,
  // so a writer that never ends one holds no more of our memory.
  std::deque<std::string> lines;
  std::string partial;
  // Once a line holds kLongestLine bytes, the rest of it is read and discarded up to its LF, which
  // still ends it as one line.
  const auto keep = [&partial](const char* from, size_t n) {
    if (partial.size() < kLongestLine) partial.append(from, std::min(n, kLongestLine - partial.size()));
  };
  char buf[8192];
  // Strips one trailing CR so CRLF output gives the same lines, and drops the oldest line once
  // more than n are held. With n = 0, nothing is kept.
  auto push = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(lossy_utf8(line));
    if (lines.size() > n) lines.pop_front();
  };
  for (;;) {
    // Any error other than EINTR ends the reading just as end of input does, keeping what was
    // gathered so far.
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    size_t start = 0;
    for (ssize_t i = 0; i < r; ++i) {
      if (buf[i] != '\n') continue;
      keep(buf + start, static_cast<size_t>(i) - start);
      push(std::move(partial));
      partial.clear();
      start = static_cast<size_t>(i) + 1;
    }
    // Bytes after this chunk's last LF carry over in partial and join the next read.
    keep(buf + start, static_cast<size_t>(r) - start);
  }
  // A last line without an LF still counts, but an empty tail adds no line.
  if (!partial.empty()) push(std::move(partial));
  return {lines.begin(), lines.end()};
}

namespace {
// The fixed order names one cause per run. A cancel, timeout or stall wins over whatever exit code
// followed, and a crossed resource limit (limit_failure) is reported before any nonzero exit.
Result<ProcessOutput> judge_sidecar_run(const std::string& display, Result<std::pair<RunEnd, ProcessOutput>> run,
                                        std::chrono::seconds limit, const ChildLimits& child_limits,
                                        const FailureText& failure) {
  if (!run) return run.error();
  auto& [end, out] = *run;
  if (end == RunEnd::Cancelled) return AppError::cancelled();
  if (end == RunEnd::TimedOut)
    return AppError::message(display + " took longer than " + std::to_string(limit.count() / 60) +
                             " minutes and was stopped");
  if (end == RunEnd::Stalled) return stall_error(display);
  if (auto beyond = limit_failure(child_limits, out)) return *beyond;
  if (out.exit_code != 0) {
    const auto lines = output_lines(out.err);
    // A caller's FailureText words the message from the exit code and the stderr lines. Without
    // one, the last four non-blank stderr lines are quoted.
    return AppError::message(failure ? failure(out.exit_code, lines) : sidecar_failure_message(display, lines));
  }
  // A result left as it was made for it is none: the engine's failure, never
  // an empty output.
  if (!out.left_empty.empty()) return no_result_error(display);
  return std::move(out);
}
}  // namespace

Result<std::string> run_sidecar(Engine engine, std::vector<std::string> args, const Confinement& files,
                                size_t answer_limit, std::stop_token stop) {
  VELK_TRY_ASSIGN(cmd, sidecar_command(engine, std::move(args)));
  cmd.confine = files;
  RunLimits limits;
  limits.stop = stop;
  limits.max_out_bytes = answer_limit;
  // The display is the engine table's name. No timeout is set in limits, so the zero limit passed
  // only feeds the timed-out wording.
  VELK_TRY_ASSIGN(out, judge_sidecar_run(std::string(engine_entry(engine).name), run_process(cmd, limits), {}, cmd.limits(), {}));
  return std::move(out.out);
}

Status run_sidecar_lines(Engine engine, std::vector<std::string> args, const Confinement& files,
                         std::function<void(std::string_view)> on_line, std::stop_token stop) {
  VELK_TRY_ASSIGN(cmd, sidecar_command(engine, std::move(args)));
  cmd.confine = files;
  RunLimits limits;
  limits.stop = stop;
  limits.max_out_bytes = 0;
  // Each stdout line reaches on_line as it is read, so an answer of any length costs no memory
  // here.
  limits.on_stdout_line = std::move(on_line);
  VELK_TRY(judge_sidecar_run(std::string(engine_entry(engine).name), run_process(cmd, limits), {}, cmd.limits(), {}));
  return {};
}

Result<ProcessOutput> run_sidecar_output(const ProcessCommand& cmd, const std::string& display,
                                         std::chrono::seconds limit, std::stop_token stop, size_t answer_limit) {
  RunLimits limits;
  limits.timeout = limit;
  limits.stop = stop;
  limits.max_out_bytes = answer_limit;
  return judge_sidecar_run(display, run_process(cmd, limits), limit, cmd.limits(), {});
}

Result<std::string> run_sidecar_with_timeout(const ProcessCommand& cmd, const std::string& display,
                                             std::chrono::seconds limit, std::stop_token stop,
                                             size_t answer_limit) {
  VELK_TRY_ASSIGN(out, run_sidecar_output(cmd, display, limit, stop, answer_limit));
  return std::move(out.out);
}

Result<ProcessOutput> run_sidecar_worded(const ProcessCommand& cmd, const std::string& display,
                                         std::chrono::seconds limit, std::stop_token stop, const FailureText& failure,
                                         std::function<void(std::string_view)> on_stdout_line) {
  RunLimits limits;
  limits.timeout = limit;
  limits.stop = stop;
  limits.on_stdout_line = std::move(on_stdout_line);
  limits.max_out_bytes = 0;  // heard line by line, never kept
  return judge_sidecar_run(display, run_process(cmd, limits), limit, cmd.limits(), failure);
}

Status run_sidecar_beside(const ProcessCommand& cmd, const std::string& display, std::chrono::seconds limit,
                          std::stop_token stop, bool& crowded_out) {
  RunLimits limits;
  limits.timeout = limit;
  limits.stop = stop;
  limits.max_out_bytes = 0;  // its result is a file
  auto run = run_process(cmd, limits);
  // This is set before judging, because the caller needs it exactly when the run ends in an error.
  // It is false when run_process itself failed.
  crowded_out = run && run->second.over_shared_memory;
  VELK_TRY(judge_sidecar_run(display, std::move(run), limit, cmd.limits(), {}));
  return {};
}

}  // namespace velk
