#include "core/stray_engines.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/child_groups.h"
#include "core/process_usage.h"

namespace velk {

namespace {

// The mark is a limit the kernel no longer enforces (on file locks), so it
// limits nothing, and one that no program lowers for its own ends: the
// person's programs lower others (a sound program its real-time limit, for
// the real-time scheduling it asks for) and must not pass for an engine's.
constexpr auto kMarkResource = RLIMIT_LOCKS;
constexpr rlim_t kMark = rlim_t(1) << 40;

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
  const rlimit own = own_limit();
  EngineMark mark;
  if (own.rlim_max == 0) return mark;
  mark.limit.rlim_max = own.rlim_max == RLIM_INFINITY ? kMark : own.rlim_max - 1;
  mark.limit.rlim_cur = own.rlim_cur < mark.limit.rlim_max ? own.rlim_cur : mark.limit.rlim_max;
  mark.usable = true;
  return mark;
}

void take_engine_mark_in_child(const EngineMark& mark) {
  if (mark.usable) ::setrlimit(kMarkResource, &mark.limit);
}

bool is_engine_process(pid_t pid) { return marked(pid, own_limit()); }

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
  // A killed process's own children come to the program in turn.
  for (int round = 0; round < 64; ++round) {
    bool ended = false;
    for (const pid_t pid : process_children(::getpid())) {
      if (!marked(pid, own)) continue;  // the person's or the program's own, or no engine's
      const pid_t group = ::getpgid(pid);
      if (group > 0 && is_child_group(group)) continue;  // still in a running engine's group
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      ended = true;
    }
    if (!ended) return;
  }
}

}  // namespace velk
