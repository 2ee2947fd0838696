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

// Far beyond what any engine runs in real time (about 4.6 days), so that
// the mark limits nothing.
constexpr rlim_t kMarkMicroseconds = rlim_t(400'000) * 1'000'000;

rlimit own_limit() {
  rlimit own{RLIM_INFINITY, RLIM_INFINITY};
  ::getrlimit(RLIMIT_RTTIME, &own);
  return own;
}

bool marked(pid_t pid, const rlimit& own) {
  rlimit theirs{};
  return ::prlimit(pid, RLIMIT_RTTIME, nullptr, &theirs) == 0 && theirs.rlim_max < own.rlim_max;
}

}  // namespace

EngineMark engine_mark() {
  const rlimit own = own_limit();
  EngineMark mark;
  if (own.rlim_max == 0) return mark;
  mark.limit.rlim_max = own.rlim_max == RLIM_INFINITY ? kMarkMicroseconds : own.rlim_max - 1;
  mark.limit.rlim_cur = own.rlim_cur < mark.limit.rlim_max ? own.rlim_cur : mark.limit.rlim_max;
  mark.usable = true;
  return mark;
}

void take_engine_mark_in_child(const EngineMark& mark) {
  if (mark.usable) ::setrlimit(RLIMIT_RTTIME, &mark.limit);
}

void adopt_stray_engines() {
  static std::once_flag once;
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
}

void end_stray_engines() {
  int adopted = 0;
  if (::prctl(PR_GET_CHILD_SUBREAPER, &adopted, 0, 0, 0) != 0 || !adopted) return;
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
