#!/usr/bin/env python3
"""Capture through velk-invoke --stdio on a real two-monitor X desktop (run
under two_monitors.sh): frozen monitors and their windows, screenshots on the
clipboard, colour, text, picking, empty selections and a scrolling xterm.

usage: capture_x_test.py BUILD_DIR"""
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from stdio_client import HANG_LIMIT, Invoke, check, wait_until  # noqa: E402

BUILD = sys.argv[1]
TMP = tempfile.mkdtemp(prefix="velk-capture-test-")
SHOTS = os.path.join(TMP, "shots")
children = []


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def rgba(path_or_bytes):
    """Raw RGBA bytes and size of a PNG, through ImageMagick."""
    data = path_or_bytes if isinstance(path_or_bytes, bytes) else open(path_or_bytes, "rb").read()
    w, h = struct.unpack(">II", data[16:24])
    raw = subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=data, capture_output=True,
                         check=True).stdout
    return w, h, raw


def grab_root(x, y, w, h):
    out = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "png:-"],
                         capture_output=True, check=True).stdout
    return rgba(out)


def capture(inv, mode, index, rect):
    inv.ok("capture_start", mode=mode)
    return inv.call("capture_finish", index=index, rect=rect)


def settled(x, y, w, h):
    """The picture of a root rectangle once three grabs in a row agree: what
    a person waits for before looking at a window that is still drawing."""
    grabs = []

    def same():
        grabs.append(grab_root(x, y, w, h))
        return len(grabs) >= 3 and grabs[-1] == grabs[-2] == grabs[-3]

    wait_until(same, "a still picture", step=0.2)
    return grabs[-1]


def clipboard(target=None):
    args = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
    return subprocess.run(args, capture_output=True, timeout=HANG_LIMIT).stdout


def start(args):
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(p)
    return p


def wait_for_window(title):
    """Until a window of this title is mapped."""
    wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                      capture_output=True).returncode == 0, f"the window {title!r} shown")


def main():
    os.makedirs(os.path.join(TMP, "cfg", "com.zurozovad.pdf"))
    with open(os.path.join(TMP, "cfg", "com.zurozovad.pdf", "capture.json"), "w") as f:
        json.dump({"screenshotDir": SHOTS, "ocrLanguages": ["eng"]}, f)
    # A text picture on the left monitor's root, blue elsewhere.
    backdrop = os.path.join(TMP, "backdrop.png")
    subprocess.run(["convert", "-size", "3840x1080", "xc:#1F6FEB", "-fill", "white", "-draw",
                    "rectangle 100,100 699,199", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize", "56",
                    "-annotate", "+130+175", "HELLO WORLD", backdrop], check=True)
    start(["display", "-window", "root", backdrop]).wait(timeout=HANG_LIMIT)

    start(["xterm", "-T", "Span", "-geometry", "80x10+1700+600"])
    start(["xterm", "-T", " ", "-geometry", "20x5+2500+600"])
    wait_for_window("Span")
    wait_for_window(" ")

    inv = Invoke(BUILD, TMP, children)

    # Frozen monitors, keys in order, windows per monitor.
    inv.ok("capture_start", mode="image")
    shots = []
    for i in (0, 1):
        mode, shot = inv.ok("capture_info", index=i)
        check(mode == "image", mode)
        check(list(shot) == ["index", "x", "y", "width", "height", "image", "windows"], list(shot))
        check((shot["x"], shot["y"], shot["width"], shot["height"]) == (1920 * i, 0, 1920, 1080), shot)
        check(png_size(shot["image"]) == (1920, 1080), shot["image"])
        titles = [w["title"] for w in shot["windows"]]
        check(titles.count("Span") == 1, f"monitor {i}: {titles}")
        check(" " not in titles, f"blank title listed: {titles}")
        shots.append(shot)
    span = [w for w in shots[1]["windows"] if w["title"] == "Span"][0]
    check(span["x"] < 0 < span["x"] + span["width"], span)
    check(inv.call("capture_info", index=5)["err"] == "unknown screen", "index 5")

    # A 300 x 200 region: the file, the toast, the clipboard.
    check(inv.call("capture_finish", index=1, rect={"x": 1000, "y": 100, "width": 300, "height": 200}) ==
          {"id": inv.next_id, "ok": None}, "finish")
    check(not os.path.exists(os.path.dirname(shots[0]["image"])), "frozen pictures left behind")
    toast = inv.ok("preview_info")
    check(toast["kind"] == "image" and (toast["width"], toast["height"]) == (300, 200), toast)
    name = os.path.basename(toast["path"])
    check(name.startswith("Screenshot ") and name.endswith(".png"), name)
    check(png_size(toast["path"]) == (300, 200), toast["path"])
    check(b"image/png" in clipboard("TARGETS"), clipboard("TARGETS"))
    w, h, _ = rgba(clipboard("image/png"))
    check((w, h) == (300, 200), (w, h))

    # A taken name gets " (1)": every name up to the hang limit is taken first.
    now = time.time()
    for d in range(0, HANG_LIMIT + 1):
        stamp = time.strftime("%Y-%m-%d %H-%M-%S", time.localtime(now + d))
        open(os.path.join(SHOTS, f"Screenshot {stamp}.png"), "w").close()
    capture(inv, "image", 0, {"x": 0, "y": 0, "width": 10, "height": 10})
    check(inv.ok("preview_info")["path"].endswith(" (1).png"), inv.ok("preview_info"))

    # Colour of the desktop under a click.
    capture(inv, "color", 1, {"x": 1500, "y": 1000, "width": 1, "height": 1})
    check(inv.ok("preview_info") == {"kind": "color", "hex": "#1F6FEB"}, inv.ok("preview_info"))
    check(clipboard() == b"#1F6FEB", clipboard())

    # Text, and a region with none.
    capture(inv, "text", 0, {"x": 100, "y": 100, "width": 600, "height": 100})
    toast = inv.ok("preview_info")
    check(toast == {"kind": "text", "text": "HELLO WORLD"}, toast)
    check(clipboard() == b"HELLO WORLD", clipboard())
    capture(inv, "text", 0, {"x": 1000, "y": 400, "width": 300, "height": 100})
    check(inv.ok("preview_info") == {"kind": "error", "message": "No text was found in that area."},
          inv.ok("preview_info"))

    # A selection off every edge ends the capture.
    a = capture(inv, "image", 0, {"x": -900, "y": -900, "width": 100, "height": 100})
    check(a.get("err") == "Invalid options: the selected area is empty", a)
    check(inv.call("capture_info", index=0).get("err") == "no capture in progress", "session left")

    # "pick" hands desktop coordinates to the main window.
    capture(inv, "pick", 1, {"x": 10, "y": 20, "width": 30, "height": 40})
    picked = inv.event("capture://picked")
    check(picked == {"x": 1930, "y": 20, "width": 30, "height": 40}, picked)

    shortcuts(inv)
    scrolling(inv)
    inv.close()
    left = [n for n in os.listdir(inv.env["TMPDIR"]) if n.startswith("velk-work-")]
    check(not left, f"work folders left: {left}")
    check(not [n for n in os.listdir(SHOTS) if n.endswith(".part")], "temporary files left")
    print("capture on X: all checks passed")


def shortcuts(inv):
    # "capture.json" existed at start: its accelerators were registered then.
    defaults = ["CommandOrControl+Shift+X", "CommandOrControl+Shift+Alt+T", "CommandOrControl+Shift+Alt+R",
                "CommandOrControl+Shift+Alt+C"]
    check(inv.ok("capture_shortcuts") == [[a, True] for a in defaults], inv.ok("capture_shortcuts"))
    check(inv.ok("snipping_tool_owns_prtscn") is False, "Print Screen is free")
    # A press starts a capture.
    subprocess.run(["xdotool", "key", "ctrl+shift+x"], check=True)
    a = wait_until(lambda: (lambda a: "ok" in a and a)(inv.call("capture_info", index=0)), "a capture on the key")
    check(a.get("ok", [None])[0] == "image", a)
    inv.ok("capture_cancel")

    # Another program: what the first one holds is refused, once.
    other = Invoke(BUILD, TMP, children, config="cfg2")
    wanted = {"image": "Alt+F9", "text": "CommandOrControl+Shift+X", "record": "Alt+F10", "color": "PrintScreen"}
    status = other.ok("set_capture_settings", settings={"shortcuts": wanted, "screenshotDir": SHOTS})
    want = [["Alt+F9", True], ["CommandOrControl+Shift+X", False], ["Alt+F10", True], ["PrintScreen", True]]
    check(status == want, status)
    # The failures are announced before the save answers.
    check(other.drain("capture://shortcut-failed") == [["CommandOrControl+Shift+X"]], "failure event")
    # The same accelerators again: nothing is registered, nothing announced.
    check(other.ok("set_capture_settings", settings={"shortcuts": wanted}) == want, "unchanged save")
    check(other.drain("capture://shortcut-failed") == [], "unchanged save announced failures")
    check(inv.ok("snipping_tool_owns_prtscn") is True, "Print Screen held by the other program")
    check(other.ok("snipping_tool_owns_prtscn") is False, "Print Screen held by this program")
    other.close()


def scrolling(inv):
    # An xterm of varied lines, scrolled back to its top.
    text = os.path.join(TMP, "lines.txt")
    rnd = random.Random(7)
    with open(text, "w") as f:
        for i in range(400):
            f.write("".join(rnd.choice("abcdefghijklmnopqrstuvwxyz0123456789#@%") for _ in range(78)) + "\n")
    shown = os.path.join(TMP, "lines-shown")
    start(["xterm", "-T", "Scroller", "-sl", "2000", "-geometry", "80x50+2100+50", "-e", "sh", "-c",
           f"cat {text}; touch {shown}; exec sleep {HANG_LIMIT * 2}"])
    wait_for_window("Scroller")
    wait_until(lambda: os.path.exists(shown), "the lines written")
    # 448 wide: the fingerprints sample every 7th pixel, which walks across
    # the 6-pixel glyph cells instead of hitting one blank column of each.
    region = {"x": 200, "y": 80, "width": 448, "height": 560}
    bottom = settled(1920 + 200, 80, 448, 560)
    subprocess.run(["xdotool", "mousemove", "2300", "300", "click", "--repeat", "150", "--delay", "5", "4"],
                   check=True)
    wait_until(lambda: grab_root(1920 + 200, 80, 448, 560) != bottom, "the scroll back")
    first = settled(1920 + 200, 80, 448, 560)
    a = capture(inv, "scroll", 1, region)
    check(a.get("ok", "x") is None, a)
    toast = inv.ok("preview_info")
    check(toast["kind"] == "image", toast)
    last = grab_root(1920 + 200, 80, 448, 560)
    w, h, raw = rgba(toast["path"])
    check(w == 448 and h > 560, (w, h))
    row = 448 * 4
    check(raw[:560 * row] == first[2], "the top rows differ from the first view")
    check(raw[(h - 560) * row:] == last[2], "the bottom rows differ from the final view")


if __name__ == "__main__":
    try:
        main()
    finally:
        for p in children:
            if p.poll() is None:
                p.kill()
        shutil.rmtree(TMP, ignore_errors=True)
