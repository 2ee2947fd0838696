"""The real program on a two-monitor X desktop (run under
tests/engines/capture/two_monitors.sh): start-up with a "capture.json" whose
shortcuts it registers, and quick looks at the screen through Xlib.
Shared by the capture window test and its benchmark."""
import contextlib
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The darkened frozen picture of the #1F6FEB desktop: 55 % of each channel.
ROOT = (0x1F, 0x6F, 0xEB)
SHADED = tuple(round(c * 0.55) for c in ROOT)
IMAGE_SHORTCUT = "ctrl+shift+x"


class Screen:
    """One pixel at a time straight from the X server (a few microseconds, unlike import)."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("no X display")
        self.root = self.x11.XDefaultRootWindow(self.dpy)

    def pixel(self, x, y):
        img = self.x11.XGetImage(self.dpy, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        v = self.x11.XGetPixel(img, 0, 0)
        self.x11.XDestroyImage(img)
        return (v >> 16) & 255, (v >> 8) & 255, v & 255


    def close_window(self, wid):
        """Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
        atom = self.x11.XInternAtom
        atom.restype = ctypes.c_ulong
        atom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        protocols, delete = atom(self.dpy, b"WM_PROTOCOLS", 0), atom(self.dpy, b"WM_DELETE_WINDOW", 0)

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 19)]

        ev = ClientMessage(type=33, window=int(wid), message_type=protocols, format=32)  # 33: ClientMessage
        ev.data[0], ev.data[1] = delete, 0  # 0: CurrentTime
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.x11.XSendEvent(self.dpy, int(wid), 0, 0, ctypes.byref(ev))
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XFlush(self.dpy)


def near(a, b, tolerance=3):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def visible_windows(name):
    """Ids of the mapped windows with exactly this name."""
    while True:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                           capture_output=True, text=True)
        # This xdotool ends its search at the first window destroyed while it
        # looks ("BadWindow"), leaving out the windows after it: the answer
        # says nothing then, and the search is made again.
        if "X Error" not in r.stderr:
            return r.stdout.split()


def geometry(wid):
    """x, y, width, height of a window on the root, as xwininfo reports them;
    all None for a window gone since it was listed (the program hides and
    destroys its capture windows while a test looks)."""
    r = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True)
    if r.returncode != 0:
        return None, None, None, None
    out = r.stdout
    field = lambda k: int(re.search(rf"{k}:\s+(-?\d+)", out).group(1))
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


def key(combo):
    subprocess.run(["xdotool", "key", combo], check=True)


def wait(probe, what, seconds=600, step=0.005):
    """The first true answer of `probe`; the limit only ends a hang."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = probe()
        if v:
            return v
        time.sleep(step)
    raise SystemExit(f"FAIL: timed out waiting for {what}")


class Program:
    """velk-pdf-toolkit with private folders and a capture.json that names the shortcuts and the screenshot folder."""

    def __init__(self, program):
        self.work = tempfile.mkdtemp(prefix="velk-capture-window-")
        self.shots = os.path.join(self.work, "shots")
        config = os.path.join(self.work, "config")
        settings = os.path.join(config, "com.zurozovad.pdf")
        os.makedirs(settings)
        with open(os.path.join(settings, "capture.json"), "w") as f:
            json.dump({"shortcuts": {"image": "CommandOrControl+Shift+X", "text": "CommandOrControl+Shift+Alt+T",
                                     "record": "CommandOrControl+Shift+Alt+R", "color": "CommandOrControl+Shift+Alt+C"},
                       "delay": 0, "screenshotDir": self.shots}, f)
        self.tmp = os.path.join(self.work, "tmp")
        os.makedirs(self.tmp)
        env = dict(os.environ, HOME=os.path.join(self.work, "home"), XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(self.work, "data"), XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                   TMPDIR=self.tmp)
        self.log = open(os.path.join(self.work, "program.log"), "w")
        self.p = subprocess.Popen([program], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                  start_new_session=True)
        wait(lambda: visible_windows("Velk PDF Toolkit"), "the main window", step=0.1)

    def overlays(self):
        return [w for w in visible_windows("Velk capture") if geometry(w)[2:] == (1920, 1080)]

    def session_processes(self, name=None):
        """Processes of the program's session (itself and its web processes), or those running `name`."""
        r = subprocess.run(["pgrep", "-s", str(self.p.pid)] + (["-f", name] if name else []), capture_output=True,
                           text=True)
        return r.stdout.split()

    def close(self):
        try:
            os.killpg(self.p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.p.wait(timeout=600)
        self.log.close()

    def output(self):
        with open(os.path.join(self.work, "program.log")) as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)


@contextlib.contextmanager
def running(path):
    """The program, its last output shown when a check fails, closed and removed after."""
    program = Program(path)
    try:
        yield program
    except SystemExit as e:
        # Said now: the interpreter says a message only at its exit, and
        # ending the program below may outlast the test's time limit.
        if isinstance(e.code, str):
            print(e.code, file=sys.stderr, flush=True)
        print(program.output()[-3000:], file=sys.stderr, flush=True)
        raise SystemExit(1) from None
    finally:
        program.close()
        program.remove()
