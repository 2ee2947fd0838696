#include "sandbox/stray_engines.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "core/child_groups.h"
#include "sandbox/process_usage.h"

namespace velk {

namespace {

// The mark is a limit the kernel no longer enforces (on file locks), so it
// limits nothing, and one that no program lowers for its own ends: the
// person's programs lower others (a sound program its real-time limit, for
// the real-time scheduling it asks for) and must not pass for an engine's.
constexpr auto kMarkResource = RLIMIT_LOCKS;
constexpr rlim_t kMark = rlim_t(1) << 50;
// A mark lies below the top by its program's number (in its upper bits) and
// its start's (in the lower), so that a mark names the program whose run it
// is: once the program is gone, its guard finds its runs by their marks.
constexpr int kStartBits = 20;
constexpr rlim_t kPrograms = rlim_t(1) << 22;  // more than the kernel gives out

rlim_t mark_top(const rlimit& own) { return own.rlim_max == RLIM_INFINITY ? kMark : own.rlim_max - 1; }
// Whether marks below `top` have room for the program's number.
bool names_program(rlim_t top) { return top > (kPrograms << kStartBits); }

rlimit own_limit() {
  rlimit own{RLIM_INFINITY, RLIM_INFINITY};
  ::getrlimit(kMarkResource, &own);
  return own;
}

bool marked(pid_t pid, const rlimit& own) {
  rlimit theirs{};
  return ::prlimit(pid, kMarkResource, nullptr, &theirs) == 0 && theirs.rlim_max < own.rlim_max;
}

// Whether the program adopts its descendants whose parent ends.
bool adopting() {
  int adopted = 0;
  return ::prctl(PR_GET_CHILD_SUBREAPER, &adopted, 0, 0, 0) == 0 && adopted;
}

}  // namespace

EngineMark engine_mark() {
  // Each start one below the last, wrapping round well above nothing.
  static std::atomic<rlim_t> next{0};
  const rlim_t step = next.fetch_add(1) % (rlim_t(1) << kStartBits);
  const rlimit own = own_limit();
  EngineMark mark;
  if (own.rlim_max == 0) return mark;
  const rlim_t top = mark_top(own);
  if (names_program(top))
    mark.limit.rlim_max = top - ((rlim_t(::getpid()) % kPrograms) << kStartBits | step);
  else
    mark.limit.rlim_max = top > (rlim_t(2) << kStartBits) ? top - step : top;
  mark.limit.rlim_cur = own.rlim_cur < mark.limit.rlim_max ? own.rlim_cur : mark.limit.rlim_max;
  mark.usable = true;
  return mark;
}

void take_engine_mark_in_child(const EngineMark& mark) {
  if (mark.usable) ::setrlimit(kMarkResource, &mark.limit);
}

bool is_engine_process(pid_t pid) { return marked(pid, own_limit()); }

rlim_t engine_mark_of(pid_t pid) {
  rlimit theirs{};
  if (::prlimit(pid, kMarkResource, nullptr, &theirs) != 0 || theirs.rlim_max >= own_limit().rlim_max) return 0;
  return theirs.rlim_max;
}

namespace {

// The adopted strays and, below them, everything they started.
std::vector<std::pair<pid_t, rlim_t>> strays_below(pid_t program, const rlimit& own) {
  std::vector<std::pair<pid_t, rlim_t>> found;
  std::vector<pid_t> todo;
  for (const pid_t pid : process_children(program)) {
    if (!marked(pid, own)) continue;  // the person's or the program's own, or no engine's
    const pid_t group = ::getpgid(pid);
    if (group > 0 && is_child_group(group)) continue;  // still in a running engine's group
    todo.push_back(pid);
  }
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    found.emplace_back(pid, engine_mark_of(pid));
    for (const pid_t kid : process_children(pid)) todo.push_back(kid);
  }
  return found;
}

}  // namespace

std::vector<std::pair<pid_t, rlim_t>> stray_engine_processes() {
  if (!adopting()) return {};
  return strays_below(::getpid(), own_limit());
}

void reap_ended_strays() {
  if (!adopting()) return;
  // No start meanwhile: a child whose exec failed is reaped by its start.
  const ChildGroupClaim claim;
  if (!claim.open()) return;
  const rlimit own = own_limit();
  for (const pid_t pid : process_children(::getpid())) {
    if (is_child_group(pid) || !marked(pid, own)) continue;  // a leader is its start's to reap
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG) != 0) continue;  // reaps it only if it has ended
  }
}

void end_engines_marked_by(pid_t program) {
  const rlimit own = own_limit();
  const rlim_t top = mark_top(own);
  if (!names_program(top) || program <= 0) return;
  const rlim_t named = rlim_t(program) % kPrograms;
  const pid_t self = ::getpid();
  const auto of_program = [&] {
    std::vector<pid_t> found;
    for (const pid_t pid : live_processes()) {
      if (pid == self || ::kill(pid, 0) != 0) continue;  // not one this process may end
      rlimit theirs{};
      if (::prlimit(pid, kMarkResource, nullptr, &theirs) != 0 || theirs.rlim_max >= own.rlim_max) continue;
      if (theirs.rlim_max <= top && (top - theirs.rlim_max) >> kStartBits == named) found.push_back(pid);
    }
    return found;
  };
  // Stopped first, so that none forks meanwhile; a child forked before its
  // parent stopped is found by the next round. A killed process is a
  // zombie (no longer live) a moment later.
  for (int round = 0; round < 2000; ++round) {
    const auto found = of_program();
    if (found.empty()) return;
    for (const pid_t pid : found) ::kill(pid, SIGSTOP);
    for (const pid_t pid : found) ::kill(pid, SIGKILL);
    ::usleep(1000);
  }
}

void adopt_stray_engines() {
  static std::once_flag once;
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
}

void end_stray_engines() {
  if (!adopting()) return;
  // No start meanwhile: a child just made is in no recorded group yet.
  const ChildGroupClaim claim;
  if (!claim.open()) return;
  const rlimit own = own_limit();
  const pid_t program = ::getpid();
  // A killed process's own children come to the program in turn: as many
  // rounds as it takes. Stopped first, none of them forks while the rest
  // are killed; a child forked before its parent stopped is found next round.
  for (;;) {
    const auto strays = strays_below(program, own);
    if (strays.empty()) return;
    for (const auto& [pid, mark] : strays) ::kill(pid, SIGSTOP);
    for (const auto& [pid, mark] : strays) ::kill(pid, SIGKILL);
    // Those that are the program's children now; the rest are next round's.
    for (const auto& [pid, mark] : strays)
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
}

}  // namespace velk
