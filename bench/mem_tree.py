#!/usr/bin/env python3
"""Runs a command and follows the memory of its whole process tree.

Every 50 ms it adds up the memory of the command and all its descendants and
keeps the peak: the summed RSS and the summed PSS (shared pages split between
the processes mapping them, so libraries loaded by several helpers count
once). Helpers that lose their parent stay in the tree: this process is their
subreaper. Writes "PEAK_RSS_KB PEAK_PSS_KB MAX_ONE_KB" to REPORT_FILE and exits
with the command's status; MAX_ONE_KB is the kernel's own peak RSS of the
largest single process of the tree (one killed by a memory limit too), which
sampling may miss by a little.

    bench/mem_tree.py REPORT_FILE COMMAND [ARG...]
"""
import ctypes
import os
import resource
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
INTERVAL = 0.05


def children():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: fields follow the last ")".
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        kids.setdefault(ppid, []).append(int(name))
    return kids


def descendants(root):
    kids = children()
    found, todo = [], list(kids.get(root, ()))
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(kids.get(pid, ()))
    return found


def memory(pid):
    """(RSS, PSS) of one process in kB; zero once it has gone."""
    rss = pss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except (OSError, ValueError):
        pass
    return rss, pss


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    report, command = sys.argv[1], sys.argv[2:]
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    child = os.fork()
    if child == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    me = os.getpid()
    peak_rss = peak_pss = 0
    status = None
    while status is None:
        rss = pss = 0
        for pid in descendants(me):
            r, p = memory(pid)
            rss += r
            pss += p
        peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
        # Reaps the command and any orphaned helper handed to us.
        while True:
            try:
                pid, st = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break
            if pid == child:
                status = os.waitstatus_to_exitcode(st)
        if status is None:
            time.sleep(INTERVAL)
    max_one = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    with open(report, "w") as f:
        f.write(f"{peak_rss} {peak_pss} {max_one}\n")
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
