#pragma once
// A child process in its own process group, with stdin from /dev/null (or a
// pipe when asked) and both outputs on pipes. Dropping it kills the whole group and reaps it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "sandbox/confinement.h"
#include "sandbox/engine_memory_watch.h"
#include "sandbox/engine_table.h"

namespace velk {

namespace test {
struct NotAnEngine;
}

class RunGroup;

// How an engine is started. It names its engine, whose row in the engine
// table gives its bounds and the rights it needs beyond the job's files;
// there is no start without one (the tests' own tools aside).
class ProcessCommand {
 public:
  ProcessCommand(Engine engine, std::filesystem::path program, std::vector<std::string> args = {});

  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;                       // empty: inherit
  std::vector<std::pair<std::string, std::string>> env;    // added to the environment
  bool stdin_pipe = false;  // stdin from a pipe the parent writes (ffmpeg's "q")
  int stdin_fd = -1;        // else stdin from this descriptor of ours (several children may share it)
  // What this run reads and writes: its inputs, the data it loads, its work
  // folder and part file. The engine's row adds its own needs at the start.
  Confinement confine = {};
  // The limit the engines its job runs at once share, when it runs beside
  // others of its job: its own limit is then no larger, and the memory watch
  // keeps them all within it together.
  const SharedEngineMemory* shared_memory = nullptr;
  // For an engine whose output grows with the time it runs (a recording's
  // segment): the most a run of its kind can honestly write each second,
  // which the caller works out from what it asks of it. Its written limit
  // grows by this much a second (without it, it is held to the least limit).
  uint64_t written_per_second = 0;

  const std::optional<Engine>& engine() const { return engine_; }
  // Its bounds: the engine's row, sized by the inputs `confine` names.
  ChildLimits limits() const;
  // How long it may show no sign of life (zero: no limit).
  std::chrono::milliseconds stall_limit() const;
  // What the kernel is told: `confine` with the row's rights.
  Confinement confinement() const;

 private:
  // The tests' own tools, servers and the program under test are no engine:
  // not confined (unless the test confines them) and bounded only by
  // `limits`. Only the tests' support (test::NotAnEngine) makes them.
  friend struct test::NotAnEngine;
  static ProcessCommand not_an_engine(std::filesystem::path program, std::vector<std::string> args,
                                      ChildLimits limits);
  ProcessCommand() = default;
  std::optional<Engine> engine_;
  ChildLimits own_limits_;
};

class ChildProcess {
 public:
  static Result<ChildProcess> spawn(const ProcessCommand& cmd);
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }
  int stdin_fd() const { return in_fd_; }
  void close_stdin();
  void close_stdout();
  void close_stderr();
  // SIGKILL to the whole group (the whole run, where it has a control group).
  void kill_group();
  // Waits for the child; the exit code, or 128+signal for a killed child.
  // Once it answers, every process of the run has ended: what it left may
  // be taken.
  int wait();
  // After wait(): whether the group was killed for passing its memory limit.
  bool over_memory_limit() const { return over_memory_limit_; }
  // ... for passing the shared one while others of its job held memory too.
  bool over_shared_memory() const { return over_shared_memory_; }
  // After wait(): the bytes the child and the descendants it reaped wrote.
  uint64_t written_bytes() const { return written_bytes_; }
  // The files made empty for it to write (named in its confinement and not
  // there before its start) that it never wrote: still as they were made.
  // (An engine that wrote an empty result opened it to do so.)
  std::vector<std::filesystem::path> left_empty() const;
  // After wait(): killed for starting more processes than it may, or for
  // writing more in all.
  bool over_process_limit() const { return over_process_limit_; }
  // ... for starting more threads than it may, in fewer processes.
  bool over_thread_limit() const { return over_thread_limit_; }
  bool over_written_limit() const { return over_written_limit_; }
  // After wait(): the most it could write in all, when it ended or was
  // stopped (for an engine whose output follows time, what its time gave).
  uint64_t written_limit() const { return written_limit_; }

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int in_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  bool over_memory_limit_ = false;
  bool over_shared_memory_ = false;
  bool over_process_limit_ = false;
  bool over_thread_limit_ = false;
  bool over_written_limit_ = false;
  uint64_t thread_room_ = 0;  // its tasks' bound beyond its processes', which tells a refused fork's cause
  uint64_t written_bytes_ = 0;
  uint64_t written_limit_ = 0;
  // The run's control group, where the system gives one; shared with the
  // memory watch while it follows the run.
  std::shared_ptr<RunGroup> group_;
  struct MadeForIt {
    std::filesystem::path path;
    ino_t ino = 0;
  };
  std::vector<MadeForIt> made_for_it_;
};

struct ProcessOutput {
  int exit_code = 0;  // 128 + 9 for a run that run_process ended early
  bool over_memory_limit = false;  // see ChildProcess::over_memory_limit
  bool over_shared_memory = false;  // see ChildProcess::over_shared_memory
  uint64_t written_bytes = 0;      // see ChildProcess::written_bytes
  bool over_process_limit = false;  // see ChildProcess::over_process_limit
  bool over_thread_limit = false;   // see ChildProcess::over_thread_limit
  bool over_written_limit = false;  // see ChildProcess::over_written_limit
  uint64_t written_limit = 0;       // see ChildProcess::written_limit
  std::vector<std::filesystem::path> left_empty;  // see ChildProcess::left_empty
  std::string out;
  std::string err;
};

// What a caller reads of an engine's stdout is held in memory whole, so
// each caller states the most its engine may answer (a probe's JSON, a
// page's text, the samples of a sound's length). This one is for answers of
// a few lines.
inline constexpr size_t kShortAnswer = size_t(1) << 20;
// A line handed to on_stdout_line / on_stderr_line is cut after this many
// bytes (the rest of it is dropped): an engine that never ends a line holds
// no more than this of the program's memory.
inline constexpr size_t kLongestLine = size_t(64) << 10;

struct RunLimits {
  std::optional<std::chrono::milliseconds> timeout;
  std::stop_token stop;
  // Called with each complete stdout line (without CR/LF) as it arrives.
  std::function<void(std::string_view)> on_stdout_line;
  // Called with each complete stderr line as it arrives.
  std::function<void(std::string_view)> on_stderr_line;
  // Keep no more than this many bytes of stderr (the tail is kept).
  size_t max_err_bytes = 1 << 20;
  // The most stdout kept for the caller: a run that writes more is ended and
  // fails (answer_too_large_error). 0 keeps none, for runs whose stdout is
  // only read line by line (ffmpeg's progress) or not at all.
  size_t max_out_bytes = kShortAnswer;
};

// "ffprobe answered with more than 16 MB, more than an answer of its kind may
// be, so it was stopped"
AppError answer_too_large_error(const std::string& display, size_t limit);

// Stalled: no output and next to no processor time, in any of its
// processes, for the command's stall limit (see StallWatch).
enum class RunEnd { Exited, TimedOut, Cancelled, Stalled };

// The first regular, executable file named `name` in the folders of PATH.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// Starts a program that outlives this process (a settings window): its own
// session, no pipes, nobody waits for it. Io when it cannot start.
Status launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Spawns from a thread that lives as long as the program. The child gets
// SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG follows the
// thread, not the process): a child that must outlive its caller's thread,
// such as a recording segment started by a pooled task, starts here.
Result<ChildProcess> spawn_from_lasting_thread(const ProcessCommand& cmd);

// Runs to the end while draining both pipes. On time-out, cancellation or a
// stall the group is killed and reaped before returning; past
// `max_out_bytes` of stdout too, and the answer is answer_too_large_error.
Result<std::pair<RunEnd, ProcessOutput>> run_process(const ProcessCommand& cmd, const RunLimits& limits = {});

}  // namespace velk
