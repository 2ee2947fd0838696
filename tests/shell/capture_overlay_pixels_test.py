#!/usr/bin/env python3
"""The overlays' pictures pixel for pixel, on a two-monitor desktop of random
noise (run under tests/engines/capture/two_monitors.sh): each overlay window
paints its monitor's frozen picture under its page, so a picture one pixel
off, scaled, blurred or from the other monitor differs almost everywhere.
Shaded outside the selection, bright inside it, and no darker after the
selection has moved over it; in the colour mode the picture is unshaded and
the loupe shows the frozen pixels under the pointer.

usage: capture_overlay_pixels_test.py PROGRAM"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture_desktop import IMAGE_SHORTCUT, Screen, key, near, running, visible_windows, wait  # noqa: E402

COLOUR_SHORTCUT = "ctrl+shift+alt+c"
# A square of one colour under the colour mode's pointer, for its loupe.
SQUARE, SQUARE_AT = (0x30, 0xC0, 0x60), (1250, 740, 1550, 1000)
POINTER = (1400, 830)
# Both monitors' edges and insides, away from the main window (1100x720 at 0,0) and the hints at the top.
PROBES = [(1150, 1079), (1919, 900), (1920, 900), (2000, 1079), (3839, 1079), (3839, 200), (1800, 400), (3000, 650)]


def fail(msg):
    print("FAIL:", msg, file=sys.stderr)
    raise SystemExit(1)


def shade(c):
    return tuple(round(v * 0.55) for v in c)


def drag_to(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)


def main():
    screen = Screen()
    work = tempfile.mkdtemp(prefix="velk-overlay-pixels-")
    desk = os.path.join(work, "desk.png")
    x0, y0, x1, y1 = SQUARE_AT
    subprocess.run(["convert", "-size", "3840x1080", "-seed", "11", "xc:", "+noise", "Random", "-fill",
                    "#%02X%02X%02X" % SQUARE, "-draw", f"rectangle {x0},{y0} {x1},{y1}", desk], check=True)
    subprocess.run(["display", "-window", "root", desk])  # exits with 1 even when the root shows it
    try:
        with running(sys.argv[1]) as program:
            desktop = {p: screen.pixel(*p) for p in PROBES + [(2400, 500), (2700, 800), (2100, 800)]}
            if len(set(desktop.values())) < len(desktop) - 1:
                fail(f"the desktop is not noise: {desktop}")

            key(IMAGE_SHORTCUT)
            wait(lambda: all(near(screen.pixel(*p), shade(desktop[p])) for p in PROBES), "both pictures shaded")

            # A drag on the right monitor, first wide, then back: inside bright, outside shaded once.
            drag_to(2200, 300)
            subprocess.run(["xdotool", "mousedown", "1"], check=True)
            try:
                drag_to(2800, 900)
                wait(lambda: near(screen.pixel(2700, 800), desktop[(2700, 800)]), "the wide selection bright")
                drag_to(2600, 700)
                inside, left, outside = (2400, 500), (2700, 800), (2100, 800)
                wait(lambda: near(screen.pixel(*left), shade(desktop[left])), "the selection's old area shaded")
                for p, want in ((inside, desktop[inside]), (outside, shade(desktop[outside]))):
                    if not near(screen.pixel(*p), want):
                        fail(f"at {p}: {screen.pixel(*p)}, expected {want}")
                key("Escape")
                wait(lambda: not visible_windows("Velk capture"), "Escape to close the overlays")
            finally:
                subprocess.run(["xdotool", "mouseup", "1"])

            # Colour mode: the picture unshaded, the loupe filled with the square's colour.
            drag_to(*POINTER)
            key(COLOUR_SHORTCUT)
            wait(lambda: len(program.overlays()) == 2, "two overlays")
            wait(lambda: all(near(screen.pixel(*p), desktop[p]) for p in PROBES[4:]), "the colour mode's pictures")
            drag_to(POINTER[0] + 1, POINTER[1])
            # Inside the loupe (150 pixels, 24 right of and below the pointer), off its middle mark.
            spot = (POINTER[0] + 1 + 24 + 40, POINTER[1] + 24 + 75)
            wait(lambda: near(screen.pixel(*spot), SQUARE), "the loupe to show the frozen pixels")
            key("Escape")
            wait(lambda: not visible_windows("Velk capture"), "Escape to close the overlays")
    finally:
        subprocess.run(["rm", "-rf", work])
    print("capture overlay pixels: ok")


main()
