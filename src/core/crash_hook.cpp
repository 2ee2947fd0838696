#include "core/crash_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/scrub_report.h"

namespace velk {
namespace {

// Set once at installation; the signal handler reads them without a lock.
char g_dir[PATH_MAX];
std::atomic<bool> g_installed{false};
// Raised by the report that runs first, so the abort that follows a
// terminate or a panic does not write a second report.
std::atomic<bool> g_reported{false};
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<CrashClock> g_clock{nullptr};

// SIGTRAP too: the web view's allocator and its assertions end the process
// with a breakpoint trap.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// Appends digits with a fixed width; async-signal-safe.
bool put_number(char*& p, char* end, unsigned long long v, int width) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 24);
  while (n < width && n < 24) tmp[n++] = '0';
  if (end - p < n) return false;
  while (n > 0) *p++ = tmp[--n];
  return true;
}

bool put_text(char*& p, char* end, const char* s) {
  size_t n = std::strlen(s);
  if (static_cast<size_t>(end - p) < n) return false;
  std::memcpy(p, s, n);
  p += n;
  return true;
}

// Creates the crashes folder and its parents; async-signal-safe.
void make_dirs(const char* dir) {
  char buf[PATH_MAX];
  size_t n = std::strlen(dir);
  if (n == 0 || n >= sizeof buf) return;
  std::memcpy(buf, dir, n + 1);
  for (size_t i = 1; i <= n; ++i) {
    if (buf[i] == '/' || buf[i] == '\0') {
      char keep = buf[i];
      buf[i] = '\0';
      ::mkdir(buf, 0700);
      buf[i] = keep;
    }
  }
}

// Writes one report file; a name already taken in the same millisecond gets
// "-1", "-2", ... so no earlier cause is lost. Async-signal-safe.
void write_report_file(const char* text, size_t len) {
  if (g_dir[0] == '\0') return;
  make_dirs(g_dir);
  timespec ts{};
  if (const CrashClock clock = g_clock.load())
    ts = clock();
  else
    ::clock_gettime(CLOCK_REALTIME, &ts);
  char path[PATH_MAX];
  const size_t dir_len = std::strlen(g_dir);
  if (dir_len + 2 + 40 >= sizeof path) return;
  std::memcpy(path, g_dir, dir_len);
  path[dir_len] = '/';
  for (unsigned serial = 0; serial < 100; ++serial) {
    size_t n = crash_file_name(ts.tv_sec, ts.tv_nsec, serial, path + dir_len + 1, sizeof path - dir_len - 1);
    if (n == 0) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    while (len > 0) {
      ssize_t w = ::write(fd, text, len);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      text += w;
      len -= static_cast<size_t>(w);
    }
    ::close(fd);
    return;
  }
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  if (!g_reported.exchange(true)) {
    char text[64];
    char* p = text;
    char* end = text + sizeof text;
    put_text(p, end, "panic at <signal>:0: ");
    put_text(p, end, signal_name(sig));
    write_report_file(text, static_cast<size_t>(p - text));
  }
  // The default action, so the status and the core dump are the usual ones.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  errno = saved_errno;
  ::raise(sig);
}

// Writes a report whose text may hold user data; not for signal context.
void write_scrubbed(const std::string& location, const std::string& message) {
  if (g_reported.exchange(true)) return;
  const std::string text =
      scrub_report("panic at " + location + ": " + message, take_user_name(), take_home_folder());
  write_report_file(text.data(), text.size());
}

std::string current_exception_text() {
  auto e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

void on_terminate() {
  if (g_installed.load()) write_scrubbed("<terminate>:0", current_exception_text());
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

size_t crash_file_name(long long secs, long nanos, unsigned serial, char* out, size_t size) {
  long long days = secs / 86400;
  long long rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  long long y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  char* p = out;
  char* end = out + size - 1;  // room for the terminating zero
  bool ok = size > 0 && y >= 0 && put_number(p, end, static_cast<unsigned long long>(y), 4) &&
            put_number(p, end, m, 2) && put_number(p, end, d, 2) && put_text(p, end, "-") &&
            put_number(p, end, static_cast<unsigned long long>(rem / 3600), 2) &&
            put_number(p, end, static_cast<unsigned long long>(rem / 60 % 60), 2) &&
            put_number(p, end, static_cast<unsigned long long>(rem % 60), 2) && put_text(p, end, ".") &&
            put_number(p, end, static_cast<unsigned long long>(nanos / 1000000), 3);
  if (ok && serial > 0) ok = put_text(p, end, "-") && put_number(p, end, serial, 1);
  ok = ok && put_text(p, end, ".txt");
  if (!ok) return 0;
  *p = '\0';
  return static_cast<size_t>(p - out);
}

void set_crash_clock(CrashClock clock) { g_clock.store(clock); }

void install_crash_hook(const std::filesystem::path& crash_dir) {
  const std::string& dir = crash_dir.native();
  if (dir.empty() || dir.size() >= sizeof g_dir || g_installed.exchange(true)) return;
  std::memcpy(g_dir, dir.c_str(), dir.size() + 1);

  // An alternate stack, so a stack overflow on this thread can still report.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa{};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
  g_previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace velk
