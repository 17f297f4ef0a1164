#!/usr/bin/python3
"""How long the desktop window takes to show something, as a person sees it.

Starts the window (`blandify` without arguments) again and again on an X
screen and watches that screen, not the program: each run gives, in
seconds from the start of the process,
  window   the window is on the screen (its own dark background)
  page     the page has painted something of its own over it
  settled  the screen stopped changing: the page is ready to use (the last
           change before --quiet seconds without any)
for a first start (fresh per-user folders: the welcome opens) and a
returning start (settings saved, welcome off). Medians and the slowest run
are printed, with the load average before and after.

Run it on an otherwise idle machine, under a virtual screen:
  xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/window_start.py [--runs N]
Environment: BLANDIFY_BIN (default build/blandify). Each window runs with
per-user folders of its own and no session bus, so it never hands over to a
window already open.
"""
import argparse
import json
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
WINDOW_BACKGROUND = (13, 18, 26)  # what the window shows before the page paints
GRID = 16  # every GRID-th pixel of every GRID-th row is looked at


class Screen:
    def __init__(self):
        self.root = Gdk.get_default_root_window()
        self.width, self.height = self.root.get_width(), self.root.get_height()

    def sample(self):
        """The screen's pixels on a grid, as bytes (3 a pixel)."""
        pixbuf = Gdk.pixbuf_get_from_window(self.root, 0, 0, self.width, self.height)
        data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
        rows = []
        for y in range(0, self.height, GRID):
            row = data[y * stride:y * stride + self.width * channels]
            rows.append(b"".join(row[x:x + 3] for x in range(0, len(row), GRID * channels)))
        return b"".join(rows)


def colours(sample):
    return {sample[i:i + 3] for i in range(0, len(sample), 3)}


def one_run(binary, screen, folders, quiet, limit):
    env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    env.update(HOME=str(folders / "home"), XDG_CONFIG_HOME=str(folders / "config"),
               XDG_CACHE_HOME=str(folders / "cache"), XDG_DATA_HOME=str(folders / "data"),
               BLANDIFY_CONFIG_DIR=str(folders / "blandify-config"))
    blank = colours(screen.sample())
    window_colour = bytes(WINDOW_BACKGROUND)
    start = time.monotonic()
    proc = subprocess.Popen([str(binary)], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    seen = {"window": None, "page": None, "settled": None}
    last, last_change = None, None
    try:
        while time.monotonic() - start < limit:
            sample = screen.sample()
            now = time.monotonic() - start
            if sample != last:
                last, last_change = sample, now
                shown = colours(sample) - blank
                if seen["window"] is None and window_colour in shown:
                    seen["window"] = now
                if seen["page"] is None and shown - {window_colour}:
                    seen["page"] = now
            elif seen["page"] is not None and now - last_change >= quiet:
                seen["settled"] = last_change
                break
            if proc.poll() is not None:
                raise SystemExit(f"the window exited with {proc.returncode} before it settled")
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    # The screen is empty again before the next run looks at it.
    deadline = time.monotonic() + 10
    while colours(screen.sample()) - blank and time.monotonic() < deadline:
        time.sleep(0.05)
    return seen


def folders_for(kind, tmp, index):
    folders = pathlib.Path(tmp) / f"{kind}-{index}"
    for name in ("home", "config", "cache", "data", "blandify-config"):
        (folders / name).mkdir(parents=True)
    if kind == "returning":
        (folders / "blandify-config" / "settings.json").write_text(json.dumps({
            "defaultAuthor": "", "defaultCompany": "", "defaultPreset": "privacy", "theme": "dark",
            "showWelcomeOnStartup": False, "outputFolderBehavior": "same", "customOutputFolder": "",
            "advancedOverwrite": False}))
    return folders


def summary(name, runs):
    parts = [f"{name:<10}"]
    for key in ("window", "page", "settled"):
        values = [r[key] for r in runs if r[key] is not None]
        missing = len(runs) - len(values)
        text = f"{statistics.median(values):.2f} (slowest {max(values):.2f})" if values else "never"
        parts.append(f"{key} {text}" + (f", missing in {missing}" if missing and values else ""))
    return "  ".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=7, help="starts of each kind (default 7)")
    ap.add_argument("--quiet", type=float, default=1.5, help="seconds without change that mean settled")
    ap.add_argument("--limit", type=float, default=30, help="seconds one start may take at most")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no X display: run under xvfb-run (see the top of this file)")
    binary = pathlib.Path(os.environ.get("BLANDIFY_BIN", ROOT / "build" / "blandify")).resolve()
    screen = Screen()
    load_before = os.getloadavg()[0]
    results = {"first": [], "returning": []}
    with tempfile.TemporaryDirectory() as tmp:
        # One start that is not counted: the executable, WebKit and the
        # fonts are read from disk once, as after a person's first login.
        one_run(binary, screen, folders_for("warm-up", tmp, 0), args.quiet, args.limit)
        for i in range(args.runs):
            for kind in results:  # alternated, so a change of load hits both alike
                results[kind].append(one_run(binary, screen, folders_for(kind, tmp, i), args.quiet, args.limit))
    print(f"{binary}; {args.runs} starts each on a {screen.width}x{screen.height} screen; "
          f"load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after; seconds from the start")
    for kind, runs in results.items():
        print(summary(kind, runs))


if __name__ == "__main__":
    main()
