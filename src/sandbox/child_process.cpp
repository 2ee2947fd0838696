#include "sandbox/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/child_groups.h"
#include "sandbox/confinement.h"
#include "sandbox/engine_table.h"
#include "sandbox/engine_memory_watch.h"
#include "sandbox/sanitizer_echo.h"
#include "sandbox/engine_view.h"
#include "sandbox/process_usage.h"
#include "sandbox/run_group.h"
#include "sandbox/run_guard.h"
#include "sandbox/stall_watch.h"
#include "sandbox/stray_engines.h"

extern char** environ;

namespace velk {

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(o.pid_), out_fd_(o.out_fd_), err_fd_(o.err_fd_), in_fd_(o.in_fd_), reaped_(o.reaped_), status_(o.status_),
      over_memory_limit_(o.over_memory_limit_), over_shared_memory_(o.over_shared_memory_),
      over_process_limit_(o.over_process_limit_), over_thread_limit_(o.over_thread_limit_),
      over_written_limit_(o.over_written_limit_), thread_room_(o.thread_room_), written_bytes_(o.written_bytes_), written_limit_(o.written_limit_), group_(std::move(o.group_)), made_for_it_(std::move(o.made_for_it_)) {
  o.pid_ = -1;
  o.out_fd_ = o.err_fd_ = o.in_fd_ = -1;
  o.reaped_ = true;
}

ChildProcess::~ChildProcess() {
  close_stdin();
  close_stdout();
  close_stderr();
  if (pid_ > 0 && !reaped_) {
    kill_group();
    wait();
  }
}

void ChildProcess::close_stdin() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
}
void ChildProcess::close_stdout() {
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
}
void ChildProcess::close_stderr() {
  if (err_fd_ >= 0) ::close(err_fd_);
  err_fd_ = -1;
}

std::vector<std::filesystem::path> ChildProcess::left_empty() const {
  std::vector<std::filesystem::path> empty;
  for (const auto& m : made_for_it_) {
    struct stat st{};
    if (::lstat(m.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_ino == m.ino &&
        st.st_mtim.tv_sec == 0 && st.st_mtim.tv_nsec == 0)
      empty.push_back(m.path);
  }
  return empty;
}

void ChildProcess::kill_group() {
  if (group_) group_->kill();
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

int ChildProcess::wait() {
  if (reaped_) return status_;
  // The memory watch ends while the leader is still unreaped, so that it
  // never kills a group whose number has been given to another.
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // Nothing of the run is left once its group is empty, whatever left its
  // session or forked meanwhile: what it wrote is then counted whole.
  // Without one, its group and what left it are ended first (the leader,
  // not yet reaped, keeps its group's number from being given to another).
  if (group_) {
    group_->end();
  } else {
    ::kill(-pid_, SIGKILL);
    end_stray_engines();
  }
  const MemoryWatchEnd watched = end_memory_watch(pid_);
  over_memory_limit_ = watched.over_limit;
  over_shared_memory_ = watched.over_shared;
  over_process_limit_ = watched.over_processes;
  over_thread_limit_ = watched.over_threads;
  over_written_limit_ = watched.over_written;
  written_limit_ = watched.written_limit;
  written_bytes_ = velk::written_bytes(pid_).value_or(0);
  if (group_) {
    // What the kernel refused or ended at the group's bounds, between samples.
    over_memory_limit_ = over_memory_limit_ || group_->out_of_memory();
    over_shared_memory_ = over_shared_memory_ || group_->out_of_shared_memory();
    // A fork refused between samples: for its threads where they took
    // more than their room, else for its processes.
    if (!over_process_limit_ && !over_thread_limit_ && group_->refused_fork())
      (watched.peak_extra_threads > thread_room_ ? over_thread_limit_ : over_process_limit_) = true;
  }
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  // Children of the group that outlive their leader (e.g. a launcher that
  // forked) must not linger.
  ::kill(-pid_, SIGKILL);
  forget_child_group(pid_);
  forget_engine_group(pid_);
  // What left its group goes too (and, with a control group, what the
  // program adopted of the run is reaped).
  end_stray_engines();
  group_.reset();
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 1);
  return status_;
}

ProcessCommand::ProcessCommand(Engine engine, std::filesystem::path program_path, std::vector<std::string> arguments)
    : program(std::move(program_path)), args(std::move(arguments)), engine_(engine) {}

ProcessCommand ProcessCommand::not_an_engine(std::filesystem::path program_path, std::vector<std::string> arguments,
                                             ChildLimits limits) {
  ProcessCommand cmd;
  cmd.program = std::move(program_path);
  cmd.args = std::move(arguments);
  cmd.confine = Confinement::none();
  cmd.own_limits_ = limits;
  return cmd;
}

ChildLimits ProcessCommand::limits() const {
  ChildLimits limits = engine_ ? engine_bounds(*engine_, confine.inputs, written_per_second, confine.decoded_bytes) : own_limits_;
  if (shared_memory && limits.memory_bytes)
    limits.memory_bytes = std::min(limits.memory_bytes, shared_memory->bytes());
  return limits;
}

std::chrono::milliseconds ProcessCommand::stall_limit() const {
  return engine_ ? engine_stall(*engine_) : engine_stall_limit();
}

Confinement ProcessCommand::confinement() const {
  Confinement c = confine;
  // The folder an engine runs in is its work folder.
  if (c.confined && !working_dir.empty()) c.write(working_dir);
  if (!engine_) return c;
  const EngineEntry& e = engine_entry(*engine_);
  c.confined = true;
  c.private_tmp = e.private_tmp;
  c.real_tmp = e.real_tmp;
  c.installation = e.installation;
  if (c.private_tmp) c.tmp_bytes = limits().memory_bytes;
  for (std::string_view folder : e.system_reads)
    if (!folder.empty()) c.read(std::filesystem::path(folder));
  if (e.reaches_display)
    if (auto socket = display_socket()) c.sockets.push_back(std::move(*socket));
  return c;
}

namespace {
constexpr size_t kChildStack = 64 * 1024;

// What the child needs, prepared before it is made.
struct ChildStart {
  char** argv;
  char** envp;
  const ProcessCommand* cmd;
  pid_t parent;
  int in_read, out_write, err_write, ex_write;
  const LandlockRuleset* ruleset;
  EngineView* view;  // with namespaces of its own
  const IdMaps* id_maps;
  sigset_t before;
  bool in_namespace;
  bool own_proc;        // with a process namespace and a /proc of its own
  int parent_fd;        // a pidfd of ours, -1 if the kernel has none
  uint64_t file_bytes;  // RLIMIT_FSIZE, 0: none
  bool own_tmp;         // an engine that writes into /tmp
  RealTmpUse real_tmp;  // and what it does in the real one without namespaces
  EngineMark mark;      // an engine's, by which its strays are known
  bool is_engine;
  const RunGroup* group;  // the run's control group, where it has one
  uint64_t most_tasks;    // without one, RLIMIT_NPROC (0: none)
};

// Marks every descriptor above 2 close-on-exec. Only system calls.
void close_beyond_standard_in_child() {
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  // A kernel before 5.11: each possible number in turn.
  rlimit open_files{};
  const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &open_files) == 0 ? std::min<rlim_t>(open_files.rlim_cur, 1 << 20) : 1024;
  for (int fd = 3; rlim_t(fd) < top; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Whether the process that started the child is gone: a child that is the
// first of its process namespace has no parent it can see.
bool parent_gone(const ChildStart& s) {
  if (!s.own_proc || !s.in_namespace) return ::getppid() != s.parent;
  if (s.parent_fd < 0) return false;
  pollfd p{s.parent_fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// The child between clone and exec: it shares our memory, so only system
// calls on what was prepared. A failure reaches the parent through ex_write.
int child_main(void* arg) {
  const auto& s = *static_cast<ChildStart*>(arg);
  const ProcessCommand& cmd = *s.cmd;
  const auto fail = [&s](int e) {
    (void)!::write(s.ex_write, &e, sizeof e);
    ::_exit(127);
  };
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa{};
    if (::sigaction(sig, nullptr, &sa) != 0) continue;
    const bool handled = (sa.sa_flags & SA_SIGINFO) ? sa.sa_sigaction != nullptr
                                                     : sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
    if (handled || sig == SIGPIPE) {
      sa = {};
      sa.sa_handler = SIG_DFL;
      ::sigaction(sig, &sa, nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &s.before, nullptr);
  // Into the run's group before anything else: all it starts is there too.
  if (s.group && !s.group->join_in_child()) fail(errno);
  // An engine's run is a session of its own, so that none of its processes
  // can join the group of another run (a group is joined only within its
  // session); a process that leaves it makes a session of its own.
  if (s.is_engine) ::setsid();
  else ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (s.is_engine) take_engine_mark_in_child(s.mark);
  if (parent_gone(s)) ::_exit(127);
  if (s.parent_fd >= 0) ::close(s.parent_fd);
  // Its view first, so that what it opens below is named as in the view.
  if (s.in_namespace) {
    write_id_maps_in_child(*s.id_maps);
    if (s.view && !s.view->enter_in_child()) fail(errno);
    // Its /proc is mounted in the view: a folder the ruleset could not name.
    if (s.own_proc && !s.ruleset->allow_in_child("/proc", LandlockRuleset::Grant::Read)) fail(errno);
  }
  // Close-on-exec: only its copy on stdin may reach the program.
  if (s.in_read >= 0) {
    ::dup2(s.in_read, 0);
  } else if (cmd.stdin_fd >= 0) {
    ::dup2(cmd.stdin_fd, 0);
  } else {
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull >= 0) ::dup2(devnull, 0);
  }
  ::dup2(s.out_write, 1);
  ::dup2(s.err_write, 2);
  // A descriptor that already had its number (the parent ran without a
  // stdin, say) was not copied and still carries close-on-exec.
  for (int fd = 0; fd < 3; ++fd) ::fcntl(fd, F_SETFD, 0);
  // Nothing else reaches the program: not a descriptor the program was
  // started with (a shell's, a launcher's pipe), which would let an engine
  // reach what its confinement withholds. Close-on-exec rather than closed,
  // as the steps below still use some.
  close_beyond_standard_in_child();
  if (s.file_bytes) {
    const rlimit lim{rlim_t(s.file_bytes), rlim_t(s.file_bytes)};
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  if (s.most_tasks) {
    const rlimit lim{rlim_t(s.most_tasks), rlim_t(s.most_tasks)};
    ::setrlimit(RLIMIT_NPROC, &lim);
  }
  // An engine that writes to /tmp: its own one; when namespaces were
  // refused, its TMPDIR in its work folder, and in the real /tmp only the
  // making of its instance's socket (which the program removes).
  using Grant = LandlockRuleset::Grant;
  if (s.own_tmp && s.in_namespace && !s.ruleset->allow_in_child("/tmp", Grant::Everything)) fail(errno);
  if (s.own_tmp && !s.in_namespace && s.real_tmp == RealTmpUse::Sockets &&
      !s.ruleset->allow_in_child("/tmp", Grant::Sockets))
    fail(errno);
  if (!cmd.working_dir.empty() && ::chdir(cmd.working_dir.c_str()) != 0) fail(errno);
  if (!s.ruleset->apply_in_child()) fail(errno);
  ::execve(s.argv[0], s.argv, s.envp);
  fail(errno);
  return 127;
}
}  // namespace

Result<ChildProcess> ChildProcess::spawn(const ProcessCommand& cmd) {
  int out[2], err[2], ex[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return AppError::io(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out[0]); ::close(out[1]);
    return AppError::io(e);
  }
  // Reports a failed exec back to the parent.
  if (::pipe2(ex, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out[0]); ::close(out[1]); ::close(err[0]); ::close(err[1]);
    return AppError::io(e);
  }
  int in[2] = {-1, -1};
  if (cmd.stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0) {
    int e = errno;
    for (int fd : {out[0], out[1], err[0], err[1], ex[0], ex[1]}) ::close(fd);
    return AppError::io(e);
  }
  // Everything the child needs is prepared before fork.
  std::vector<std::string> argv_s;
  argv_s.push_back(cmd.program.string());
  for (auto& a : cmd.args) argv_s.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    bool overridden = false;
    for (auto& [k, v] : cmd.env)
      if (kv.size() > k.size() && kv.substr(0, k.size()) == k && kv[k.size()] == '=') overridden = true;
    if (!overridden) env_s.emplace_back(kv);
  }
  for (auto& [k, v] : cmd.env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();

  // The confinement is prepared here; the child only applies it.
  const Confinement confine = cmd.confinement();
  const ChildLimits limits = cmd.limits();
  // What it writes and does not find is made empty for it below.
  std::vector<std::filesystem::path> missing;
  for (const auto& p : confine.writes) {
    struct stat st{};
    if (confine.confined && ::lstat(p.c_str(), &st) != 0) missing.push_back(p);
  }
  LandlockRuleset ruleset;
  if (confine.confined) {
    auto made = make_landlock_ruleset(confine, cmd.program);
    if (!made) {
      for (int fd : {out[0], out[1], err[0], err[1], ex[0], ex[1], in[0], in[1]})
        if (fd >= 0) ::close(fd);
      return made.error();
    }
    ruleset = std::move(*made);
  }
  // Dated the first second of the clock, so that any write of the engine
  // (even one that only truncates it) shows.
  std::vector<ChildProcess::MadeForIt> made_for_it;
  for (auto& p : missing) {
    const timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    struct stat st{};
    if (::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 && ::lstat(p.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      made_for_it.push_back({std::move(p), st.st_ino});
  }
  // A control group of the run's own bounds it in the kernel; without one,
  // a person's engine gets a bound on the tasks of the person that it may
  // add to (the kernel does not hold the system's root to it).
  std::shared_ptr<RunGroup> group;
  uint64_t most_tasks = 0;
  if (cmd.engine() && limits.tasks) {
    // The kernel's memory bound lies above the watch's, for the run alone
    // and, sharing a budget, for it together with the runs beside it.
    group = RunGroup::make(limits.tasks, kernel_memory_bound(limits.memory_bytes),
                           cmd.shared_memory && limits.memory_bytes ? cmd.shared_memory->kernel_group() : nullptr);
    if (!group && held_to_task_limit()) most_tasks = tasks_of_user(::getuid()) + limits.tasks;
  }
  const bool own_network = confine.confined && confinement_support().network_namespace;
  const bool own_proc = own_network && confinement_support().own_processes;
  const IdMaps id_maps = own_network ? own_id_maps() : IdMaps{};

  // With namespaces, it sees only what it may use.
  EngineView view;
  if (own_network) view.prepare(confine, cmd.program, own_proc);
  // The first process of its own process namespace cannot see its parent:
  // it learns of our end through a descriptor of us.
  const int parent_fd = own_proc ? int(::syscall(SYS_pidfd_open, parent, 0)) : -1;
  ChildStart start{argv.data(), envp.data(), &cmd,   parent,   in[0],
                   out[1],      err[1],      ex[1],  &ruleset, own_network ? &view : nullptr,
                   &id_maps,    {},          false,  own_proc, parent_fd,
                   limits.file_bytes_per_second ? 0 : limits.file_bytes, confine.private_tmp,
                   confine.real_tmp,         engine_mark(),
                   cmd.engine().has_value(), group.get(), most_tasks};
  // Without a process namespace, whose end would end them, what leaves an
  // engine's group is the program's to end.
  if (start.is_engine && !own_proc) adopt_stray_engines();
  std::optional<ChildGroupClaim> claim(std::in_place);
  // clone with CLONE_VM|CLONE_VFORK: the child borrows our memory until it
  // execs, so starting it costs no copy of our page tables (a program of many
  // libraries and threads pays tens of milliseconds per fork, and again when
  // the copy is torn down at exec). Signals stay blocked meanwhile: a handler
  // of ours must not run in the child while it shares our memory. An engine
  // gets a user, network and mount namespace of its own in the same step.
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &start.before);
  auto stack = std::make_unique<char[]>(kChildStack);
  pid_t pid = -1;
  int clone_errno = ECANCELED;
  if (claim->open()) {
    const int base = CLONE_VM | CLONE_VFORK | SIGCHLD;
    start.in_namespace = own_network;
    const int spaces = own_network ? engine_view_namespaces(own_proc) : 0;
    pid = ::clone(child_main, stack.get() + kChildStack, base | spaces, &start);
    clone_errno = errno;
    if (pid < 0 && own_network) {
      // A limit on namespaces reached, or a policy that changed since the start.
      note_network_namespace_refused(clone_errno, cmd.engine() ? engine_entry(*cmd.engine()).name : "a program");
      start.in_namespace = false;
      start.view = nullptr;
      // No process namespace ends what leaves its group now: the program does.
      if (start.is_engine) adopt_stray_engines();
      pid = ::clone(child_main, stack.get() + kChildStack, base, &start);
      clone_errno = errno;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &start.before, nullptr);
  if (parent_fd >= 0) ::close(parent_fd);
  if (pid < 0) {
    for (int fd : {out[0], out[1], err[0], err[1], ex[0], ex[1], in[0], in[1]})
      if (fd >= 0) ::close(fd);
    return AppError::io(clone_errno);
  }
  ::setpgid(pid, pid);  // also from the parent, so a kill right away reaches the group
  claim->record(pid);
  note_engine_group(pid);
  if (limits.memory_bytes) {
    // Its own /tmp is memory too: the watch counts what it keeps there.
    int tmp_fd = -1;
    if (start.in_namespace && confine.private_tmp) {
      const std::string tmp = "/proc/" + std::to_string(pid) + "/root/tmp";
      tmp_fd = ::open(tmp.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    watch_engine_memory(pid, limits.memory_bytes, cmd.shared_memory, tmp_fd, limits.processes, limits.tasks,
                        limits.file_bytes, group,
                        start.is_engine && start.mark.usable ? start.mark.value() : 0, confine.writes,
                        limits.file_bytes_per_second);
  }
  claim.reset();
  ::close(out[1]);
  ::close(err[1]);
  ::close(ex[1]);
  if (in[0] >= 0) ::close(in[0]);
  int child_errno = 0;
  ssize_t n;
  while ((n = ::read(ex[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  ::close(ex[0]);
  ChildProcess c;
  c.pid_ = pid;
  c.group_ = std::move(group);
  c.thread_room_ = limits.tasks > limits.processes ? limits.tasks - limits.processes : 0;
  c.made_for_it_ = std::move(made_for_it);
  c.out_fd_ = out[0];
  c.err_fd_ = err[0];
  c.in_fd_ = in[1];
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    c.wait();
    return AppError::io(child_errno);
  }
  return c;
}

namespace {
// Splits incoming bytes into lines (LF, with a CR before it removed); a
// line past kLongestLine is cut there.
struct LineSplitter {
  std::string partial;
  void keep(std::string_view data) {
    if (partial.size() < kLongestLine) partial.append(data.substr(0, kLongestLine - partial.size()));
  }
  template <class F>
  void feed(std::string_view data, F&& on_line) {
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] != '\n') continue;
      keep(data.substr(start, i - start));
      if (!partial.empty() && partial.back() == '\r') partial.pop_back();
      on_line(std::string_view(partial));
      partial.clear();
      start = i + 1;
    }
    keep(data.substr(start));
  }
  template <class F>
  void finish(F&& on_line) {
    if (!partial.empty()) {
      if (partial.back() == '\r') partial.pop_back();
      on_line(std::string_view(partial));
      partial.clear();
    }
  }
};
}  // namespace

AppError answer_too_large_error(const std::string& display, size_t limit) {
  return AppError::message(fmt::format("{} answered with more than {}, more than an answer of its kind may be, so it was stopped",
                                       display, size_words(limit)));
}

namespace {
// How messages name the run's engine.
std::string engine_display(const ProcessCommand& cmd) {
  if (cmd.engine()) return std::string(engine_entry(*cmd.engine()).name);
  return cmd.program.filename().string();
}
}  // namespace

Result<std::pair<RunEnd, ProcessOutput>> run_process(const ProcessCommand& cmd, const RunLimits& limits) {
  auto spawned = ChildProcess::spawn(cmd);
  if (!spawned) return spawned.error();
  ChildProcess child = std::move(spawned).value();
  ProcessOutput result;
  LineSplitter out_lines, err_lines;
  const auto start = std::chrono::steady_clock::now();
  StallWatch stall(child.pid(), cmd.stall_limit());
  RunEnd end = RunEnd::Exited;
  char buf[65536];
  // A program that leaves a background process behind (a launcher that forks)
  // would keep the pipes open for ever: once it has exited, output still
  // arriving is read for a short grace, then the group is ended.
  constexpr auto kLeftoverGrace = std::chrono::milliseconds(500);
  std::optional<std::chrono::steady_clock::time_point> exited_at;
  while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0) {
    if (limits.stop.stop_requested()) { end = RunEnd::Cancelled; break; }
    if (stall.stalled()) { end = RunEnd::Stalled; break; }
    if (!exited_at) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        exited_at = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - *exited_at >= kLeftoverGrace) {
      break;
    }
    int wait_ms = 100;
    if (limits.timeout) {
      auto left = *limits.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) { end = RunEnd::TimedOut; break; }
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, left.count()));
    }
    pollfd fds[2];
    int nfds = 0;
    if (child.stdout_fd() >= 0) fds[nfds++] = {child.stdout_fd(), POLLIN, 0};
    if (child.stderr_fd() >= 0) fds[nfds++] = {child.stderr_fd(), POLLIN, 0};
    int r = ::poll(fds, nfds, wait_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return AppError::io(errno);
    }
    for (int i = 0; i < nfds; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      const bool is_out = fds[i].fd == child.stdout_fd();
      if (n <= 0) {
        if (is_out) child.close_stdout(); else child.close_stderr();
        continue;
      }
      std::string_view data(buf, static_cast<size_t>(n));
      stall.saw_output();
      if (is_out) {
        if (limits.max_out_bytes && result.out.size() + data.size() > limits.max_out_bytes) {
          // Never more of it in memory than the caller said it may be.
          child.kill_group();
          child.wait();
          return answer_too_large_error(engine_display(cmd), limits.max_out_bytes);
        }
        if (limits.max_out_bytes) result.out.append(data);
        if (limits.on_stdout_line) out_lines.feed(data, limits.on_stdout_line);
      } else {
        echo_child_stderr(data);
        result.err.append(data);
        if (result.err.size() > limits.max_err_bytes) result.err.erase(0, result.err.size() - limits.max_err_bytes);
        if (limits.on_stderr_line) err_lines.feed(data, limits.on_stderr_line);
      }
    }
  }
  if (end != RunEnd::Exited) {
    child.kill_group();
    result.exit_code = child.wait();
    return std::pair{end, std::move(result)};
  }
  if (limits.on_stdout_line) out_lines.finish(limits.on_stdout_line);
  if (limits.on_stderr_line) err_lines.finish(limits.on_stderr_line);
  // Both pipes are closed; the exit may still be a moment away.
  for (;;) {
    if (limits.stop.stop_requested()) end = RunEnd::Cancelled;
    if (limits.timeout && std::chrono::steady_clock::now() - start >= *limits.timeout) end = RunEnd::TimedOut;
    if (end == RunEnd::Exited && stall.stalled()) end = RunEnd::Stalled;
    if (end != RunEnd::Exited) {
      child.kill_group();
      result.exit_code = child.wait();
      return std::pair{end, std::move(result)};
    }
    // Look without reaping; wait() below collects the status.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
    if (info.si_pid != 0) break;
    ::usleep(2000);
  }
  result.exit_code = child.wait();
  result.over_memory_limit = child.over_memory_limit();
  result.over_shared_memory = child.over_shared_memory();
  result.written_bytes = child.written_bytes();
  result.over_process_limit = child.over_process_limit();
  result.over_thread_limit = child.over_thread_limit();
  result.over_written_limit = child.over_written_limit();
  result.written_limit = child.written_limit();
  result.left_empty = child.left_empty();
  return std::pair{end, std::move(result)};
}

namespace {
// One thread for the program's lifetime that starts children on request.
class LastingSpawner {
 public:
  static LastingSpawner& instance() {
    static LastingSpawner* s = new LastingSpawner();  // never destroyed: the thread runs to exit
    return *s;
  }
  Result<ChildProcess> spawn(const ProcessCommand& cmd) {
    std::packaged_task<Result<ChildProcess>()> task([&cmd] { return ChildProcess::spawn(cmd); });
    auto fut = task.get_future();
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
    return fut.get();
  }

 private:
  LastingSpawner() {
    std::thread([this] {
      for (;;) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
      }
    }).detach();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<Result<ChildProcess>()>> queue_;
};
}  // namespace

Result<ChildProcess> spawn_from_lasting_thread(const ProcessCommand& cmd) {
  return LastingSpawner::instance().spawn(cmd);
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    const std::filesystem::path cand = std::filesystem::path(dir) / name;
    struct stat st{};
    if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
  }
  return std::nullopt;
}

Status launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return AppError::io(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(fds[0]), ::close(fds[1]);
    return AppError::io(err);
  }
  if (pid == 0) {
    // The middle child leaves at once, so the program is nobody's to reap.
    ::close(fds[0]);
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    const int err = errno;
    (void)!::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  int err = 0;
  const bool failed = ::read(fds[0], &err, sizeof err) == ssize_t(sizeof err);
  ::close(fds[0]);
  if (failed) return AppError::io(err);
  return {};
}

}  // namespace velk
