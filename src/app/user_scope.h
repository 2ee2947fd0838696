#pragma once
// A person's engines get control groups of their own the way desktop
// applications get theirs: the program asks the person's service manager
// (systemd's user instance, on the session bus) for a transient scope with
// delegation holding it, and makes its runs' groups inside that scope
// (sandbox/run_group.h).

namespace velk {

// At start-up, before anything starts a thread or a process: a person's
// program (not root's) asks for the scope and settles in it. The group it
// starts in is no base for groups of its own, even where the person owns
// its folder: their manager made it for the launch, without delegation, and
// it holds the program. Where the bus, the manager or the delegation is missing or
// refuses, why is kept for the confinement notice and the runs are followed
// by the program's own watch, as without groups. The scope ends by itself
// once the program and everything it started have ended.
void settle_in_user_scope();

}  // namespace velk
