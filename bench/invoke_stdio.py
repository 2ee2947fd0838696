"""A headless velk-invoke --stdio the timing scripts of bench/ talk to."""
import json
import os
import subprocess
import sys
import time


class Invoke:
    def __init__(self, build, work):
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "cfg"), TMPDIR=work)
        self.p = subprocess.Popen([os.path.join(build, "velk-invoke"), "--stdio"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=env)
        self.n = 0

    def call(self, cmd, **args):
        self.n += 1
        self.p.stdin.write(json.dumps({"id": self.n, "cmd": cmd, "args": args}) + "\n")
        self.p.stdin.flush()
        while True:
            msg = json.loads(self.p.stdout.readline())
            if msg.get("id") == self.n:
                if "err" in msg:
                    sys.exit(f"{cmd} failed: {msg['err']}")
                return msg["ok"]

    def freeze(self):
        """Seconds from "capture_start" to its answer (every monitor frozen); cancels afterwards."""
        t0 = time.perf_counter()
        self.call("capture_start", mode="color")
        t = time.perf_counter() - t0
        self.call("capture_cancel")
        return t

    def close(self):
        self.p.stdin.close()
        self.p.wait()
