"""The desktop tests' client of `velk-invoke --stdio`: one JSON command a
line in, answers by id and events out, read by a thread of its own.

Every wait here is for an answer, an event or a condition; its limit only
ends a hang and is minutes long, so a busy machine makes a test slower, never
red."""
import json
import os
import queue
import subprocess
import sys
import threading
import time

# Runs a program where the kernel refuses it user namespaces (a user namespace
# of its own whose limit on them is 0), so that its engines are confined by
# Landlock alone.
WITHOUT_USER_NAMESPACES = ("unshare", "--user", "--map-root-user", "sh", "-c",
                           'echo 0 > /proc/sys/user/max_user_namespaces || exit 97; exec "$0" "$@"')


def can_refuse_user_namespaces():
    """Whether this machine can run a program under WITHOUT_USER_NAMESPACES."""
    r = subprocess.run([*WITHOUT_USER_NAMESPACES, "unshare", "--user", "true"], capture_output=True)
    return r.returncode not in (0, 97) and subprocess.run([*WITHOUT_USER_NAMESPACES, "true"]).returncode == 0


# Bounds a wait that would otherwise hang for ever.
HANG_LIMIT = 600


def fail(msg):
    print("FAIL:", msg, file=sys.stderr)
    raise SystemExit(1)


def check(cond, msg):
    if not cond:
        fail(msg)


def wait_until(probe, what, limit=HANG_LIMIT, step=0.1):
    """The first true answer of `probe`, asked again until `limit` seconds;
    fails with "`what` did not happen" after."""
    end = time.monotonic() + limit
    while True:
        got = probe()
        if got:
            return got
        if time.monotonic() >= end:
            fail(f"{what} did not happen within {limit} s")
        time.sleep(step)


class Invoke:
    """One `velk-invoke --stdio` with private folders under `tmp`; `children`
    collects the process for the caller's clean-up."""

    def __init__(self, build, tmp, children, config="cfg", prefix=(), **env_over):
        env = dict(os.environ, HOME=os.path.join(tmp, "home"), XDG_CONFIG_HOME=os.path.join(tmp, config),
                   TMPDIR=os.path.join(tmp, "tmp"))
        env.update(env_over)
        os.makedirs(env["TMPDIR"], exist_ok=True)
        self.env = env
        self.p = subprocess.Popen([*prefix, os.path.join(build, "velk-invoke"), "--stdio"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=env)
        children.append(self.p)
        self.answers, self.events = {}, queue.Queue()
        self.lock = threading.Condition()
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            msg = json.loads(line)
            if "event" in msg:
                self.events.put(msg)
                continue
            with self.lock:
                self.answers[msg["id"]] = msg
                self.lock.notify_all()

    def send(self, cmd, **args):
        with self.lock:
            self.next_id += 1
            i = self.next_id
        self.p.stdin.write(json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n")
        self.p.stdin.flush()
        return i

    def answer(self, i, what="a command"):
        with self.lock:
            check(self.lock.wait_for(lambda: i in self.answers, HANG_LIMIT), f"{what} did not answer")
            return self.answers.pop(i)

    def call(self, cmd, **args):
        return self.answer(self.send(cmd, **args), cmd)

    def ok(self, cmd, **args):
        a = self.call(cmd, **args)
        check("ok" in a, f"{cmd} {args} failed: {a}")
        return a["ok"]

    def error(self, cmd, **args):
        a = self.call(cmd, **args)
        check("err" in a, f"{cmd} {args} should fail: {a}")
        return a["err"]

    def event(self, name, where=lambda payload: True):
        """The payload of the next `name` event that `where` accepts; others are passed over."""
        end = time.monotonic() + HANG_LIMIT
        while True:
            try:
                ev = self.events.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                fail(f"no {name} event")
            if ev["event"] == name and where(ev["payload"]):
                return ev["payload"]

    def drain(self, name):
        """The payloads of the `name` events received so far."""
        got = []
        while True:
            try:
                ev = self.events.get_nowait()
            except queue.Empty:
                return got
            if ev["event"] == name:
                got.append(ev["payload"])

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=HANG_LIMIT)
