#!/usr/bin/env python3
"""The capture windows of the real program on a two-monitor desktop (run under
tests/engines/capture/two_monitors.sh): a shortcut press opens one overlay per
monitor, exactly over it, showing its frozen picture; Escape closes them all;
Enter saves the monitor and the preview toast stands 16 pixels from the
primary monitor's bottom-right corner; the program ends with its last window,
the main window or a toast left open after it.

usage: capture_window_test.py PROGRAM   (VELK_SCREENSHOT_DIR: where to keep pictures of the windows)"""
import os
import signal
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture_desktop import IMAGE_SHORTCUT, SHADED, Screen, geometry, key, near, running, visible_windows, wait  # noqa: E402

MONITORS = {(0, 0, 1920, 1080), (1920, 0, 1920, 1080)}
# On each monitor, a point away from the main window (1100x720 at 0,0) and the hint at the top.
PROBES = [(1500, 900), (3400, 900)]
TOAST = (1564, 814, 340, 250)
CLOSE_BUTTON = (TOAST[0] + TOAST[2] - 23, TOAST[1] + 22)


def fail(msg):
    print("FAIL:", msg, file=sys.stderr)
    raise SystemExit(1)


def open_overlays(program, screen, shaded):
    """Shortcut: both overlays showing the desktop shaded."""
    key(IMAGE_SHORTCUT)
    wait(lambda: len(program.overlays()) == 2, "two overlays")
    wait(lambda: all(near(screen.pixel(x, y), shaded) for x, y in PROBES), "the shaded pictures")


def save_whole_monitor(program, screen, shaded):
    """Shortcut, both overlays showing the desktop shaded, Enter: the preview toast's window."""
    # The pointer already rests where the toast's close button will be, as a
    # person's may: the toast must know it is there without a move.
    subprocess.run(["xdotool", "mousemove", str(CLOSE_BUTTON[0]), str(CLOSE_BUTTON[1])], check=True)
    open_overlays(program, screen, shaded)
    key("Return")
    toast = wait(lambda: [w for w in visible_windows("Velk capture") if geometry(w)[2:] == (340, 250)],
                 "the preview toast")
    # The toast draws its page (its border, title, picture and buttons), not a blank window.
    x, y, w, h = geometry(toast[0])
    colours = lambda: {screen.pixel(x + i, y + j) for i in range(0, w, 7) for j in range(0, h, 5)}
    wait(lambda: len(colours()) >= 8, "the toast to draw its page", step=0.1)
    # The toast closes itself every 8 s unless the pointer rests on it, and on
    # a busy machine the checks after it can take that long. The pointer rests
    # on its close button; once drawn, the button's hover shade (after a move
    # on the spot, for the button drawn after the pointer came) shows the page
    # has seen it.
    button, corner = (x + w - 23, y + 22), (x + w - 32, y + 31)
    plain = screen.pixel(*corner)
    subprocess.run(["xdotool", "mousemove", str(button[0]), str(button[1])], check=True)

    def hover_shade():
        # A toast that closed itself also changes the pixel: that is no shade.
        # Looked at after the pixel, so that it cannot close in between.
        changed = screen.pixel(*corner) != plain
        if toast[0] not in visible_windows("Velk capture"):
            fail("the preview toast closed itself while the pointer rested on it")
        return changed

    wait(hover_shade, "the toast to notice the pointer", step=0.05)
    return toast


def main():
    screen = Screen()
    shots_dir = os.environ.get("VELK_SCREENSHOT_DIR")
    with running(sys.argv[1]) as program:
        # Overlays: one per monitor, exactly over it, each drawing its frozen picture shaded.
        key(IMAGE_SHORTCUT)
        wait(lambda: len(program.overlays()) == 2, "two overlays")
        found = {geometry(w) for w in program.overlays()}
        if found != MONITORS:
            fail(f"overlays at {sorted(found)}, expected {sorted(MONITORS)}")
        wait(lambda: all(near(screen.pixel(x, y), SHADED) for x, y in PROBES), "the shaded pictures")
        if shots_dir:
            os.makedirs(shots_dir, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(shots_dir, "capture-window-overlays.png")],
                           check=True)

        key("Escape")
        wait(lambda: not visible_windows("Velk capture"), "Escape to close every overlay")
        if os.path.isdir(program.shots) and os.listdir(program.shots):
            fail("a cancelled capture saved a file")

        # Overlays kept for the next capture show its picture, not the last one.
        subprocess.run(["xsetroot", "-solid", "#E0A030"], check=True)
        shaded = tuple(round(c * 0.55) for c in (0xE0, 0xA0, 0x30))
        # Enter takes the whole monitor; the toast shows the result.
        toast = save_whole_monitor(program, screen, shaded)
        if geometry(toast[0]) != TOAST:
            fail(f"toast at {geometry(toast[0])}, expected {TOAST}")
        saved = wait(lambda: os.path.isdir(program.shots) and os.listdir(program.shots), "the screenshot file")
        path = os.path.join(program.shots, saved[0])
        with open(path, "rb") as f:
            head = f.read(24)
        if head[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", head[16:24]) != (1920, 1080):
            fail(f"{saved[0]} is not a 1920x1080 PNG")
        if shots_dir:
            subprocess.run(["import", "-window", "root", "-crop", "340x250+1564+814", "+repage",
                            os.path.join(shots_dir, "capture-window-toast.png")], check=True)
        leftovers = [n for n in os.listdir(program.tmp) if n.startswith("velk-work-")]
        if leftovers:
            fail(f"work folders left behind: {leftovers}")

    # Closing the main window ends the program with the overlays it keeps
    # hidden for the shortcuts: no window, no web process stays behind.
    with running(sys.argv[1]) as program:
        main_window = visible_windows("Velk PDF Toolkit")[0]
        # The main window's page and one kept overlay per monitor.
        wait(lambda: len(program.session_processes("WebKitWebProcess")) >= 3, "the overlays kept for the shortcuts")
        if visible_windows("Velk capture"):
            fail("a capture window showed before any capture")
        screen.close_window(main_window)
        status = program.p.wait(timeout=600)
        if status != 0:
            fail(f"the program ended with {status} when its window closed")
        wait(lambda: not program.session_processes(), "the web processes to end")
    # With the preview toast open, closing the main window leaves the toast;
    # closing the toast, the last window, then ends the program as closing
    # the main window alone does. The toast's window is what counts here, not
    # its page: the test holds the page still (its web process stopped) from
    # the moment the toast shows, so the page's own timer cannot close it
    # however slowly the checks go.
    with running(sys.argv[1]) as program:
        main_window = visible_windows("Velk PDF Toolkit")[0]
        open_overlays(program, screen, shaded)
        before = set(program.session_processes("WebKitWebProcess"))
        key("Return")
        # Its web process starts with its window, long before its page can
        # count the toast's time: stopped at once, the page never counts.
        held = wait(lambda: set(program.session_processes("WebKitWebProcess")) - before, "the toast's web process")
        for pid in held:
            os.kill(int(pid), signal.SIGSTOP)
        try:
            toast = wait(lambda: [w for w in visible_windows("Velk capture") if geometry(w)[2:] == (340, 250)],
                         "the preview toast")
            wait(lambda: main_window in visible_windows("Velk PDF Toolkit"), "the main window back after the capture")
            screen.close_window(main_window)
            wait(lambda: main_window not in visible_windows("Velk PDF Toolkit"), "the main window to close")
            if program.p.poll() is not None:
                fail("closing the main window ended the program while the preview toast was open")
            if toast[0] not in visible_windows("Velk capture"):
                fail("closing the main window took the preview toast with it")
        finally:
            for pid in held:
                try:
                    os.kill(int(pid), signal.SIGCONT)
                except ProcessLookupError:
                    pass
        screen.close_window(toast[0])
        try:
            status = program.p.wait(timeout=600)
        except subprocess.TimeoutExpired:
            fail("the program kept running without windows after the toast closed")
        if status != 0:
            fail(f"the program ended with {status} when its last window closed")
        wait(lambda: not program.session_processes(), "the web processes to end")
    print("capture windows: ok")


main()
