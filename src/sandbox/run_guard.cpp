#include "sandbox/run_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/child_groups.h"
#include "core/run_record.h"
#include "sandbox/run_group.h"
#include "sandbox/stray_engines.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGuardName = "velk-guard";

// One message, written with one write() so it arrives whole (a pipe keeps
// writes of up to PIPE_BUF bytes together). A record path follows its header.
struct Header {
  char op = 0;  // 'g' a group started, '-' it was reaped, 'r' the record's path
  int32_t pgid = 0;
  uint64_t start = 0;
  uint32_t length = 0;  // bytes of path after the header
};
constexpr size_t kLongestPath = PIPE_BUF - sizeof(Header);

std::atomic<int> g_write_fd{-1};

void send(const Header& h, const std::string& path = {}) {
  const int fd = g_write_fd.load();
  if (fd < 0) return;
  char buf[PIPE_BUF];
  std::memcpy(buf, &h, sizeof h);
  std::memcpy(buf + sizeof h, path.data(), h.length);
  // Non-blocking: a full pipe drops the news (see the header).
  while (::write(fd, buf, sizeof h + h.length) < 0 && errno == EINTR) {
  }
}

bool read_exactly(int fd, void* to, size_t n) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

// The command line ps and pgrep -f show is the memory argv's strings occupy
// (argv[0], which glibc keeps as program_invocation_name, starts it): the
// guard overwrites its copy, so it is not counted as a second program.
void take_guard_name() {
  ::prctl(PR_SET_NAME, kGuardName);
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t length = 0;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) length += size_t(n);
  ::close(fd);
  char* args = program_invocation_name;
  const size_t first = args ? std::strlen(args) + 1 : 0;
  if (first == 0 || length < first) return;
  // Only when argv[0] is still where the kernel's record of the area begins.
  const int again = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (again < 0) return;
  std::string head(first, '\0');
  const bool same = read_exactly(again, head.data(), first) && std::memcmp(head.data(), args, first) == 0;
  ::close(again);
  if (!same) return;
  std::memset(args, 0, length);
  std::strncpy(args, kGuardName, length - 1);
}

// The guard's whole life: what the program reports, until it is gone.
[[noreturn]] void guard(int fd, pid_t program) {
  std::map<int32_t, uint64_t> groups;
  fs::path record;
  for (;;) {
    Header h;
    if (!read_exactly(fd, &h, sizeof h)) break;
    std::string path(h.length <= kLongestPath ? h.length : 0, '\0');
    if (h.length > kLongestPath || !read_exactly(fd, path.data(), h.length)) break;
    if (h.op == 'g') groups[h.pgid] = h.start;
    else if (h.op == '-') groups.erase(h.pgid);
    else if (h.op == 'r') record = path;
  }
  // The program is gone (or its pipe broke: ending its engines early beats
  // letting them run unwatched).
  for (const auto& [pgid, start] : groups) end_engine_group_of_dead_run(pgid, start);
  // What of the runs left its process group (a new session, an orphan) is
  // still in the run's control group: ended there, and the groups go.
  end_run_groups_of(program);
  // Without a group or a namespace of its own to end with it, what left its
  // process group and lost its parent is found by its run's mark.
  end_engines_marked_by(program);
  if (!record.empty()) sweep_run_record(record);
  ::_exit(0);
}

}  // namespace

void start_run_guard() {
  if (g_write_fd.load() >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    const pid_t program = ::getppid();
    ::close(fds[1]);
    // A terminal's Ctrl+C or hang-up reaches the whole process group: the
    // program cleans up and leaves, and the guard must still be there after.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
    ::setpgid(0, 0);  // its own group: a kill of the program's group spares it
    // Nothing of the program's held open (a caller reading our output to
    // its end would wait for the guard too), no folder kept busy. The pipe
    // moves out of the way of the standard descriptors first.
    const int keep = ::fcntl(fds[0], F_DUPFD, 10);
    const int null = ::open("/dev/null", O_RDWR);
    if (keep < 0 || null < 0) ::_exit(0);
    for (int std_fd = 0; std_fd < 3; ++std_fd) ::dup2(null, std_fd);
    ::dup2(keep, 3);
    if (::close_range(4, ~0U, 0) != 0) {
      for (int other = 4; other < 65536; ++other) ::close(other);
    }
    (void)!::chdir("/");
    take_guard_name();
    guard(3, program);
  }
  ::close(fds[0]);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_write_fd = fds[1];
}

void guard_engine_group(pid_t pgid, unsigned long long start_time) {
  send(Header{'g', int32_t(pgid), start_time, 0});
}

void unguard_engine_group(pid_t pgid) { send(Header{'-', int32_t(pgid), 0, 0}); }

void guard_run_record(const fs::path& record) {
  const std::string text = record.string();
  if (text.empty() || text.size() > kLongestPath) return;
  send(Header{'r', 0, 0, uint32_t(text.size())}, text);
}

void note_engine_group(pid_t pgid) { guard_engine_group(pgid, record_engine_group(pgid)); }

void forget_engine_group(pid_t pgid) {
  unrecord_engine_group(pgid);
  unguard_engine_group(pgid);
}

namespace {

// SIGTERM, SIGINT and SIGHUP: the handler only passes the signal on to a
// thread of its own (a handler may not take the locks the clean-up needs,
// which the thread it interrupted may hold).
int g_signal_pipe[2] = {-1, -1};
std::atomic<int> g_end_signals{0};

void on_end_signal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  if (g_end_signals.fetch_add(1) == 0 && ::write(g_signal_pipe[1], &byte, 1) == 1) {
    errno = saved;
    return;
  }
  // Asked again while the clean-up runs (or it cannot be reached): end now.
  kill_child_groups();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

[[noreturn]] void end_run_by_signal(int sig) {
  end_engines_and_leftovers();
  std::fflush(stdout);
  std::fflush(stderr);
  // Ended by that signal, as a caller waiting for us expects.
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

}  // namespace

void guard_run_ends() {
  start_run_guard();
  if (g_signal_pipe[0] >= 0 || ::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
  std::thread([] {
    unsigned char sig = 0;
    while (::read(g_signal_pipe[0], &sig, 1) != 1) {
      if (errno != EINTR) return;
    }
    end_run_by_signal(sig);
  }).detach();
  struct sigaction sa{};
  sa.sa_handler = on_end_signal;
  // Restarted, so an interrupted read (velk-invoke's requests) is not taken
  // for the end of its input while the clean-up runs.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace velk
