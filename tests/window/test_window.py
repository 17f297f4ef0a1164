"""The real desktop window, driven from outside as a person and the page would.

WebKitWebDriver starts build/blandify with no arguments (the window), with
automation allowed by BLANDIFY_ALLOW_AUTOMATION=1 and every per-user folder
inside a fresh temporary folder. The tests call operations over the page's
wire, drag real files onto the window with the X11 drag and drop protocol
(a small GTK drag source moved by xdotool), and look at the screen itself.

They need an X display (scripts/test runs them under xvfb-run), xdotool,
WebKitWebDriver, selenium and PyGObject with GTK 3. Run by hand without
these they skip; with BLANDIFY_WINDOW_TESTS=required (set by scripts/test)
a missing piece fails them instead, so a broken setup cannot pass silently.
"""
import json
import os
import pathlib
import select
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
HERE = pathlib.Path(__file__).resolve().parent
WEBDRIVER = "/usr/bin/WebKitWebDriver"
REQUIRED = os.environ.get("BLANDIFY_WINDOW_TESTS") == "required"

BACKGROUND = (13, 18, 26)
WINDOW_SIZE = (1240, 820)
SOURCE_SIZE = 160
# Seconds any one request to the driver may take; scripts get a little less.
COMMAND_TIMEOUT = 45
SCRIPT_TIMEOUT = 30
SOURCE_TITLE = "blandify-test-drag-source"


def unavailable(reason):
    if REQUIRED:
        pytest.fail(reason)
    pytest.skip(reason)


def wait_for(what, probe, timeout, interval=0.1):
    """Polls probe() until it returns something truthy; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def xdotool(*args):
    proc = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=10)
    return proc.stdout if proc.returncode == 0 else ""


def find_window(name_pattern, timeout=15):
    """(x, y, width, height) of the one visible window whose name matches.
    GTK's own 1x1 helper windows (one appears after a drop) share the
    toplevel's name and are left out."""
    def probe():
        areas = [window_geometry(i) for i in xdotool("search", "--onlyvisible", "--name", name_pattern).split()]
        areas = [a for a in areas if a and a[2] > 1 and a[3] > 1]
        return areas[0] if len(areas) == 1 else None
    return wait_for(f"one window named {name_pattern}", probe, timeout)


def window_geometry(window_id):
    """(x, y, width, height) of an X window, or None when it is gone."""
    values = {}
    for line in xdotool("getwindowgeometry", "--shell", window_id).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    keys = ("X", "Y", "WIDTH", "HEIGHT")
    return tuple(values[k] for k in keys) if all(k in values for k in keys) else None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def driver_answers(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=1) as response:
            return response.status == 200
    except OSError:
        return False


@pytest.fixture(scope="module")
def prerequisites():
    if not os.environ.get("DISPLAY"):
        unavailable("no X display; run under xvfb-run (scripts/test does)")
    for tool in ("xdotool", WEBDRIVER):
        if not shutil.which(tool):
            unavailable(f"{tool} not found (scripts/install-deps installs it)")
    try:
        import selenium  # noqa: F401
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk  # noqa: F401
    except (ImportError, ValueError) as e:
        unavailable(f"python module missing: {e}")
    binary = pathlib.Path(os.environ.get("BLANDIFY_BIN", ROOT / "build" / "blandify"))
    if not binary.is_file():
        pytest.fail(f"blandify binary not found at {binary}; build first (scripts/build)")
    return binary.resolve()


@pytest.fixture(scope="module")
def home(tmp_path_factory):
    """A fresh folder holding every per-user folder the window may use."""
    root = pathlib.Path(os.path.realpath(tmp_path_factory.mktemp("window")))
    folders = {name: root / name for name in ("home", "config", "cache", "blandify-config", "files")}
    for folder in folders.values():
        folder.mkdir()
    return folders


@pytest.fixture(scope="module")
def window(prerequisites, home):
    """A selenium session on the real window, started by WebKitWebDriver."""
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.options import ArgOptions
    from selenium.webdriver.remote.remote_connection import RemoteConnection

    env = dict(os.environ, HOME=str(home["home"]), XDG_CONFIG_HOME=str(home["config"]),
               XDG_CACHE_HOME=str(home["cache"]), BLANDIFY_CONFIG_DIR=str(home["blandify-config"]),
               BLANDIFY_ALLOW_AUTOMATION="1")
    options = ArgOptions()
    options.set_capability("browserName", "Blandify")
    options.set_capability("webkitgtk:browserOptions", {"binary": str(prerequisites), "args": []})

    driver_log = open(home["files"].parent / "webdriver.log", "wb")
    server = None
    session = None
    try:
        # A port picked free may be taken before the driver binds it: try a few.
        for _ in range(3):
            port = free_port()
            server = subprocess.Popen([WEBDRIVER, f"--port={port}"], env=env, stdin=subprocess.DEVNULL,
                                      stdout=driver_log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 10
            while server.poll() is None and not driver_answers(port) and time.monotonic() < deadline:
                time.sleep(0.1)
            if server.poll() is None and driver_answers(port):
                break
            server.kill()
            server.wait()
            server = None
        if server is None:
            pytest.fail("WebKitWebDriver did not start; see webdriver.log in " + str(home["files"].parent))
        # The driver waits long for a window that never connects (one that
        # exited at once, or ignores automation): bound every request.
        RemoteConnection.set_timeout(COMMAND_TIMEOUT)
        try:
            session = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        except Exception as e:  # selenium's own errors and the HTTP client's timeouts alike
            driver_log.flush()
            log = (home["files"].parent / "webdriver.log").read_text(errors="replace")[-2000:]
            pytest.fail(f"WebKitWebDriver could not start the window: {e}\n--- its log, with the window's "
                        f"output ---\n{log}")
        session.set_script_timeout(SCRIPT_TIMEOUT)
        wait_for("the page's wire and its AppInfo heading", lambda: session.execute_script(
            "return document.readyState === 'complete' && window.blandify !== undefined"
            " && document.getElementById('app-info').textContent.startsWith('Blandify ')"), 20)
        yield session
    finally:
        if session is not None:
            try:
                session.quit()
            except WebDriverException:
                pass  # the window is gone already; the driver is stopped below
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        driver_log.close()


def call(session, operation, *args):
    """Calls one operation over the page's wire: ("ok", result) or ("error", text)."""
    outcome = session.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.blandify.call(arguments[0], ...arguments[1]).then("
        "  (value) => done(['ok', JSON.stringify(value)]),"
        "  (error) => done(['error', error instanceof Error ? error.message : 'not an Error: ' + String(error)]));",
        operation, list(args))
    kind, value = outcome
    return (kind, json.loads(value)) if kind == "ok" else (kind, value)


def test_app_info_over_the_wire(window):
    assert call(window, "AppInfo") == ("ok", {
        "name": "Blandify", "tagline": "Clean metadata. Human files.",
        "description": "Local-only desktop document-property studio", "version": "4.2.0"})
    assert window.execute_script("return document.getElementById('app-info').textContent") == "Blandify 4.2.0"
    assert window.current_url == "app://main/index.html"


def test_errors_arrive_as_rejections_with_their_text(window, home):
    stranger = home["files"] / "never-inspected.docx"
    stranger.write_bytes(b"not part of this session")
    assert call(window, "OpenPath", str(stranger)) == ("error", "path is not part of the current Blandify session")

    kind, text = call(window, "NoSuchOperation")
    assert kind == "error"
    assert text and not text.startswith("not an Error")


def test_sample_file_is_made_in_the_cache_folder_and_inspected(window, home):
    kind, reports = call(window, "TrySampleFile")
    assert kind == "ok", reports
    sample = home["cache"] / "Blandify" / "blandify-demo.pptx"
    assert sample.is_file()
    assert [r["path"] for r in reports] == [str(sample)]
    report = reports[0]
    assert report["name"] == "blandify-demo.pptx"
    assert report["status"] == "Ready"
    assert any(f["value"] == "PptxGenJS" and f["suspicious"] for f in report["fields"]), report["fields"]
    assert not [p.name for p in sample.parent.iterdir() if p.name.endswith(".tmp")]


def beside(area):
    """A place on the screen for the drag source where it covers no part of area."""
    x, y, width, height = area
    screen_width, screen_height = map(int, xdotool("getdisplaygeometry").split())
    gap = SOURCE_SIZE + 10
    for sx, sy in ((x + width + 10, y + 10), (x + 10, y + height + 10), (x - gap, y + 10), (x + 10, y - gap)):
        if 0 <= sx and sx + SOURCE_SIZE <= screen_width and 0 <= sy and sy + SOURCE_SIZE <= screen_height:
            return sx, sy
    pytest.fail(f"no room beside the window {area} on a {screen_width}x{screen_height} screen")


def drag(from_xy, to_xy, steps=25):
    """A press on from_xy, a move in small steps to to_xy, and a release."""
    xdotool("mousemove", *from_xy)
    time.sleep(0.2)
    xdotool("mousedown", 1)
    for i in range(1, steps + 1):
        x = from_xy[0] + (to_xy[0] - from_xy[0]) * i // steps
        y = from_xy[1] + (to_xy[1] - from_xy[1]) * i // steps
        xdotool("mousemove", x, y)
        time.sleep(0.04)
    time.sleep(0.3)  # let the target answer the last position before the drop
    xdotool("mouseup", 1)


def dropped_events(session):
    return session.execute_script("return window.blandifyEvents")


def test_native_drop_of_a_file_and_a_folder(window, home):
    document = home["files"] / "dropped report.docx"
    document.write_bytes(b"only the drop filter looks at this file")
    folder = home["files"] / "a folder"
    folder.mkdir()
    x, y, width, height = find_window("^Blandify$")
    target = (x + width // 2, y + height // 2)

    source = subprocess.Popen([sys.executable, str(HERE / "drag_source.py"), SOURCE_TITLE,
                               *map(str, beside((x, y, width, height))),
                               str(document), str(folder)], stdout=subprocess.PIPE, text=True)
    try:
        ready, _, _ = select.select([source.stdout], [], [], 15)
        assert ready and source.stdout.readline().strip() == "ready", "the drag source did not come up"
        sx, sy, sw, sh = find_window(f"^{SOURCE_TITLE}$")
        start = (sx + sw // 2, sy + sh // 2)
        # A synthetic drag on a bare X server can be lost before it starts;
        # try again only while nothing at all has arrived, so a drop that did
        # happen is never made twice.
        for _ in range(3):
            drag(start, target)
            deadline = time.monotonic() + 5
            while len(dropped_events(window)) < 2 and time.monotonic() < deadline:
                time.sleep(0.1)
            if dropped_events(window):
                break
    finally:
        source.kill()
        source.wait()
    time.sleep(0.3)  # nothing more than the two events may follow
    assert window.current_url == "app://main/index.html"  # the view never opened the dropped file itself
    assert dropped_events(window) == [
        {"name": "files-dropped", "payload": [str(document)]},
        {"name": "files-dropped-rejected", "payload": [{"path": str(folder), "reason": "folders are not supported"}]},
    ]


def grab_screen(path):
    """The whole X screen as RGB rows, also saved as a PNG at path."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    assert pixbuf is not None, "could not read the screen"
    pixbuf.savev(str(path), "png", [], [])
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    return lambda px, py: tuple(data[py * stride + px * channels:py * stride + px * channels + 3])


def test_window_size_and_background_on_screen(window, home):
    x, y, width, height = find_window("^Blandify$")
    assert (width, height) == WINDOW_SIZE

    screenshot = home["files"].parent / "window.png"
    pixel = grab_screen(screenshot)
    print(f"screenshot of the window: {screenshot}")
    # A grid over the window, keeping off its top left where the page's
    # heading and event list are drawn.
    points = [(x + px, y + py) for px in range(width // 2, width - 4, 37) for py in range(height // 3, height - 4, 29)]
    colours = [pixel(px, py) for px, py in points]
    white = [c for c in colours if min(c) > 230]
    background = [c for c in colours if all(abs(a - b) <= 2 for a, b in zip(c, BACKGROUND))]
    assert not white, f"white shows in the window; see {screenshot}"
    assert len(background) == len(colours), f"not the background colour: {set(colours) - set(background)}; see {screenshot}"
