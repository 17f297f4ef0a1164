"""Driving the real desktop window from outside: starting it through
WebKitWebDriver, using its page as a person would (by role, accessible name
and visible text), and acting on the X screen with xdotool (native drags,
the native file dialog, screenshots).

Every wait is bounded and polls; nothing sleeps for long on the chance that
the window has caught up.
"""
import contextlib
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

WINDOW_BACKGROUND = (13, 18, 26)   # the window's own colour, shown before the page paints
PAGE_BACKGROUND = {"dark": (11, 16, 24), "light": (244, 241, 236)}
WINDOW_SIZE = (1240, 820)
SOURCE_SIZE = 160
# Seconds any one request to the driver may take; scripts get a little less.
COMMAND_TIMEOUT = 45
SCRIPT_TIMEOUT = 30
# Seconds the page may take to show the outcome of one step, cleaning included.
STEP_TIMEOUT = 20
SOURCE_TITLE = "blandify-test-drag-source"
FILE_DIALOG_TITLE = "Choose Office or PDF files"


def unavailable(reason):
    if REQUIRED:
        pytest.fail(reason)
    pytest.skip(reason)


def wait_for(what, probe, timeout=STEP_TIMEOUT, interval=0.1):
    """Polls probe() until it returns something truthy; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def check_prerequisites():
    """The built binary, or a skip (a failure when the window tests are required)."""
    if not os.environ.get("DISPLAY"):
        unavailable("no X display; run under xvfb-run (scripts/test does)")
    for tool in ("xdotool", WEBDRIVER, "dbus-daemon"):
        if not shutil.which(tool):
            unavailable(f"{tool} not found (scripts/install-deps --tests installs it)")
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


def make_home(root):
    """A fresh set of every per-user folder the window may use, under root."""
    root = pathlib.Path(os.path.realpath(root))
    folders = {name: root / name for name in ("home", "config", "cache", "blandify-config", "files")}
    for folder in folders.values():
        folder.mkdir()
    folders["root"] = root
    return folders


# ---------------------------------------------------------------------------
# The X screen

def xdotool(*args):
    proc = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=10)
    return proc.stdout if proc.returncode == 0 else ""


def window_geometry(window_id):
    """(x, y, width, height) of an X window, or None when it is gone."""
    values = {}
    for line in xdotool("getwindowgeometry", "--shell", window_id).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    keys = ("X", "Y", "WIDTH", "HEIGHT")
    return tuple(values[k] for k in keys) if all(k in values for k in keys) else None


def visible_windows(name_pattern, smallest=100):
    """(id, geometry) of the visible windows whose name matches. GTK's own
    windows share the toplevel's name and are left out by their size: 1x1
    helpers (one appears after a drop) and tooltips (the page's titles)."""
    found = [(i, window_geometry(i)) for i in xdotool("search", "--onlyvisible", "--name", name_pattern).split()]
    return [(i, g) for i, g in found if g and g[2] >= smallest and g[3] >= smallest]


def find_window(name_pattern, timeout=15):
    """(x, y, width, height) of the one visible window whose name matches."""
    found = []

    def probe():
        found[:] = visible_windows(name_pattern)
        return found[0][1] if len(found) == 1 else None
    deadline = time.monotonic() + timeout
    while not (area := probe()) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not area:
        pytest.fail(f"not one window named {name_pattern} after {timeout} s: {found}")
    return area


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


def drop_on_window(paths, arrived):
    """Drags paths from a file-manager-like source onto the middle of the
    window with the X11 drag and drop protocol. arrived() tells whether
    the window received the drop: a synthetic drag on a bare X server can be
    lost before it starts, so it is tried again only while nothing arrived,
    and a drop that did happen is never made twice."""
    x, y, width, height = find_window("^Blandify$")
    target = (x + width // 2, y + height // 2)
    source = subprocess.Popen([sys.executable, str(HERE / "drag_source.py"), SOURCE_TITLE,
                               *map(str, beside((x, y, width, height))), *map(str, paths)],
                              stdout=subprocess.PIPE, text=True)
    try:
        ready, _, _ = select.select([source.stdout], [], [], 15)
        assert ready and source.stdout.readline().strip() == "ready", "the drag source did not come up"
        sx, sy, sw, sh = find_window(f"^{SOURCE_TITLE}$")
        start = (sx + sw // 2, sy + sh // 2)
        for _ in range(3):
            drag(start, target)
            deadline = time.monotonic() + 5
            while not arrived() and time.monotonic() < deadline:
                time.sleep(0.1)
            if arrived():
                return
        pytest.fail(f"three drags of {len(paths)} items onto the window never arrived")
    finally:
        source.kill()
        source.wait()


def answer_file_dialog(path, title=FILE_DIALOG_TITLE):
    """Answers the window's native file dialog as a person at the keyboard
    would: the location field (ctrl+L), the path typed in full, Enter. The
    dialog is a GtkFileChooserDialog on a bare X server (no portal)."""
    dialog_id = wait_for(f"the file dialog {title!r}", lambda: next(
        (i for i, _ in visible_windows(f"^{title}$")), None))
    # No window manager runs on the virtual screen: give the dialog the
    # keyboard ourselves, and wait until it has it before typing.
    wait_for("the file dialog to take the keyboard", lambda: (
        xdotool("windowfocus", "--sync", dialog_id) is not None
        and xdotool("getwindowfocus").strip() == dialog_id), timeout=5)
    xdotool("key", "--clearmodifiers", "ctrl+l")
    time.sleep(0.2)  # the location field appears on the key press
    xdotool("type", "--delay", "5", str(path))
    time.sleep(0.2)  # the field's completion runs on idle
    xdotool("key", "Return")
    wait_for("the file dialog to close", lambda: not visible_windows(f"^{title}$"), timeout=10)


def answer_native_question(title, keys):
    """Answers a native question dialog of the window from the keyboard, as
    a person would (keys: "alt+e" for a button's mnemonic, "Escape" to
    decline), and waits for it to close."""
    pattern = "^" + "".join("\\" + c if c in ".?*+()[]{}|^$" else c for c in title) + "$"
    dialog_id = wait_for(f"the question {title!r}", lambda: next(
        (i for i, _ in visible_windows(pattern)), None))
    wait_for("the question to take the keyboard", lambda: (
        xdotool("windowfocus", "--sync", dialog_id) is not None
        and xdotool("getwindowfocus").strip() == dialog_id), timeout=5)
    xdotool("key", "--clearmodifiers", keys)
    wait_for(f"the question {title!r} to close", lambda: not visible_windows(pattern), timeout=10)


def grab_screen(path):
    """The whole X screen as RGB pixels (a function of x, y), also saved as a PNG at path."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    assert pixbuf is not None, "could not read the screen"
    pixbuf.savev(str(path), "png", [], [])
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    return lambda px, py: tuple(data[py * stride + px * channels:py * stride + px * channels + 3])


# ---------------------------------------------------------------------------
# Starting the window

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


def children_of(pid):
    """The ids of the processes whose parent is pid."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The name in parentheses may hold spaces; the parent id follows the state after it.
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            found.append(int(entry.name))
    return found


def end_processes(pids, grace=5):
    """Waits up to grace seconds for the processes to end, then kills those left."""
    deadline = time.monotonic() + grace
    for pid in pids:
        while time.monotonic() < deadline and pathlib.Path(f"/proc/{pid}").exists() and not zombie(pid):
            time.sleep(0.1)
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def zombie(pid):
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return True
    return stat[stat.rindex(")") + 2] == "Z"


# A session bus of the test's own: the window keeps to one instance per
# session bus, so a window under test must neither find a Blandify the
# person running the tests has open nor be found by it. It activates no
# services (the accessibility bus, file managers): the window does without.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


@contextlib.contextmanager
def session_bus(folder):
    """The address of a private session bus, running until the block ends."""
    config = pathlib.Path(folder) / "session-bus.conf"
    config.write_text(BUS_CONFIG)
    # Its complaints (as root, that it may not raise its file limit) go to a log.
    with open(pathlib.Path(folder) / "session-bus.log", "ab") as log:
        daemon = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log, text=True)
    try:
        ready, _, _ = select.select([daemon.stdout], [], [], 10)
        address = daemon.stdout.readline().strip() if ready else ""
        if not address:
            pytest.fail("dbus-daemon did not start a session bus")
        yield address
    finally:
        daemon.terminate()
        daemon.wait(timeout=10)


def launch_env(home, bus_address):
    """What the window sees as its user's environment: home's folders and the bus."""
    return dict(os.environ, HOME=str(home["home"]), XDG_CONFIG_HOME=str(home["config"]),
                XDG_CACHE_HOME=str(home["cache"]), BLANDIFY_CONFIG_DIR=str(home["blandify-config"]),
                DBUS_SESSION_BUS_ADDRESS=bus_address)


@contextlib.contextmanager
def running_window(binary, home, extra_env=None, args=()):
    """A selenium session on the real window, started by WebKitWebDriver with
    every per-user folder in home, a session bus of its own and automation
    allowed; the window is closed on leaving. extra_env reaches the window
    (through the driver), args its command line. The bus's address is the
    session's bus_address."""
    with session_bus(home["root"]) as address, \
            _window_on_bus(binary, home, address, extra_env, args) as session:
        session.bus_address = address
        yield session


@contextlib.contextmanager
def _window_on_bus(binary, home, bus_address, extra_env, args):
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.options import ArgOptions
    from selenium.webdriver.remote.remote_connection import RemoteConnection

    env = dict(launch_env(home, bus_address), BLANDIFY_ALLOW_AUTOMATION="1", **(extra_env or {}))
    options = ArgOptions()
    options.set_capability("browserName", "Blandify")
    options.set_capability("webkitgtk:browserOptions", {"binary": str(binary), "args": [str(a) for a in args]})

    log_path = home["root"] / "webdriver.log"
    driver_log = open(log_path, "wb")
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
            pytest.fail(f"WebKitWebDriver did not start; see {log_path}")
        # The driver waits long for a window that never connects (one that
        # exited at once, or ignores automation): bound every request.
        RemoteConnection.set_timeout(COMMAND_TIMEOUT)
        try:
            session = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        except Exception as e:  # selenium's own errors and the HTTP client's timeouts alike
            driver_log.flush()
            log = log_path.read_text(errors="replace")[-2000:]
            pytest.fail(f"WebKitWebDriver could not start the window: {e}\n--- its log, with the window's "
                        f"output ---\n{log}")
        session.set_script_timeout(SCRIPT_TIMEOUT)
        session.driver_pid = server.pid  # the window is its child
        wait_for("the page's wire", lambda: session.execute_script(
            "return document.readyState === 'complete' && window.blandify !== undefined"), 20)
        yield session
    finally:
        # The driver ends the window it started when the session is deleted;
        # a driver stopped before it could (a quit that timed out) leaves the
        # window running on its own, and the next test would find two.
        windows = children_of(server.pid) if server is not None else []
        if session is not None:
            try:
                session.quit()
            except WebDriverException:
                pass  # the window is gone already; the driver is stopped below
        end_processes(windows)
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        driver_log.close()


@contextlib.contextmanager
def first_start(binary, home, extra_env=None, args=()):
    """The window on a first start (no settings file): up once start-up has
    put the backend's version into the header and opened the welcome."""
    with running_window(binary, home, extra_env, args) as session:
        page = Page(session)
        page.wait_text("v4.2.0")
        page.dialog("Clean metadata. Human files.")
        yield session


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


def inspect_with_cli(binary, path):
    """The command line's report on one file, as JSON."""
    proc = subprocess.run([str(binary), "inspect", "--json", str(path)], capture_output=True, text=True,
                          timeout=60, stdin=subprocess.DEVNULL)
    assert proc.returncode == 0, proc.stderr
    [report] = json.loads(proc.stdout)
    return report


# ---------------------------------------------------------------------------
# The page, as a person sees it

def xpath_text(text):
    """text as an XPath string literal, whatever quotes it holds."""
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


def named(name):
    """XPath predicate: an element whose accessible name is name (its
    aria-label, else its visible text)."""
    n = xpath_text(name)
    return f"[@aria-label={n} or (not(@aria-label) and normalize-space(.)={n})]"


class Page:
    """The window's page, used by role, accessible name and visible text."""

    def __init__(self, session, evidence=None):
        self.session = session
        self.evidence = evidence  # a folder for a screenshot of what a failed wait saw

    def _wait(self, what, probe, timeout=STEP_TIMEOUT):
        from selenium.common.exceptions import StaleElementReferenceException

        def guarded():
            try:
                return probe()
            except StaleElementReferenceException:
                return None
        deadline = time.monotonic() + timeout
        while not (value := guarded()) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not value:
            pytest.fail(f"timed out after {timeout} s waiting for {what}{self._evidence()}")
        return value

    def _evidence(self):
        if self.evidence is None:
            return ""
        path = pathlib.Path(self.evidence) / f"failed-wait-{time.monotonic_ns()}.png"
        return f"; the page then: {path}" if self.session.get_screenshot_as_file(str(path)) else ""

    def shown(self, xpath):
        return [e for e in self.session.find_elements("xpath", xpath) if e.is_displayed()]

    def find(self, what, xpath, timeout=STEP_TIMEOUT):
        """The one displayed element matching xpath, once there is exactly one."""
        def probe():
            found = self.shown(xpath)
            return found[0] if len(found) == 1 else None
        return self._wait(what, probe, timeout)

    def button(self, name, within="", timeout=STEP_TIMEOUT):
        return self.find(f"a button named {name!r}", f"{within}//button{named(name)}", timeout)

    def click(self, name, within="", timeout=STEP_TIMEOUT):
        """Clicks the button named name once it is shown, enabled and not
        covered (a drawer or dialog may still be sliding away)."""
        button = self.button(name, within, timeout)
        self._wait(f"the button {name!r} to be enabled", button.is_enabled, timeout)
        self.session.execute_script("arguments[0].scrollIntoView({block: 'nearest'})", button)
        self._wait(f"the button {name!r} to stop moving", lambda: self._settled(button), timeout)
        deadline = time.monotonic() + timeout
        while (covering := self._covering(button)) and time.monotonic() < deadline:
            time.sleep(0.1)
        if covering:
            pytest.fail(f"the button {name!r} stays covered by {covering}{self._evidence()}")
        button.click()

    def _settled(self, element):
        """Whether element stays in place over two frames (a drawer or
        dialog sliding in moves its buttons under the pointer)."""
        return self.session.execute_async_script(
            "const [element, done] = arguments;"
            "const where = () => JSON.stringify(element.getBoundingClientRect());"
            "const before = where();"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(where() === before)));", element)

    def _covering(self, element):
        """What lies over the middle of element instead of it, or None."""
        return self.session.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "const e = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
            "if (e && (e === arguments[0] || arguments[0].contains(e))) return null;"
            "return e ? e.outerHTML.slice(0, 300) : 'nothing';", element)

    def has_button(self, name, within=""):
        return bool(self.shown(f"{within}//button{named(name)}"))

    def checkbox(self, label):
        """The checkbox whose accessible name or label text is label."""
        n = xpath_text(label)
        return self.find(f"a checkbox labelled {label!r}",
                         f"//input[@type='checkbox'][@aria-label={n}"
                         f" or @id=//label[normalize-space(.)={n}]/@for]"
                         f" | //label[normalize-space(.)={n}]//input[@type='checkbox']"
                         f" | //*[@role='checkbox']{named(label)}")

    def field(self, what, xpath_predicate):
        return self.find(what, f"//input{xpath_predicate}")

    def text_shown(self, text, exact=True):
        n = xpath_text(text)
        test = f"normalize-space(.)={n}" if exact else f"contains(normalize-space(.), {n})"
        return bool(self.shown(f"//body//*[{test}][not(*[{test}])]"))

    def wait_text(self, text, exact=True, timeout=STEP_TIMEOUT):
        self._wait(f"the page to show {text!r}", lambda: self.text_shown(text, exact), timeout)

    def dialog(self, title, timeout=STEP_TIMEOUT):
        """XPath of the open modal dialog whose title is title (to search within)."""
        xpath = f"//*[@role='dialog' or @role='alertdialog' or self::dialog][.//*[normalize-space(.)={xpath_text(title)}]]"
        self.find(f"the dialog {title!r}", xpath, timeout)
        return xpath

    def wait_no_dialog(self, timeout=STEP_TIMEOUT):
        self._wait("every dialog to close", lambda: not self.shown(
            "//*[@role='dialog' or @role='alertdialog' or self::dialog][@aria-modal='true']"), timeout)

    def status(self):
        """What the status line says (with the mode label it sits beside)."""
        return self.session.execute_script(
            "return [...document.querySelectorAll('[role=status], [aria-live], [role=alert]')]"
            ".map((e) => e.textContent).join(' | ')")

    def record_status(self):
        """Starts keeping every text the status line shows, however briefly."""
        self.session.execute_script(
            "const seen = window.__statusSeen = [];"
            "const read = () => [...document.querySelectorAll('[role=status], [aria-live], [role=alert]')]"
            "  .map((e) => e.textContent).join(' | ');"
            "seen.push(read());"
            "window.__statusObserver && window.__statusObserver.disconnect();"
            "window.__statusObserver = new MutationObserver(() => {"
            "  const now = read(); if (now !== seen[seen.length - 1]) seen.push(now); });"
            "window.__statusObserver.observe(document.body, {subtree: true, childList: true, characterData: true});")

    def status_seen(self):
        return self.session.execute_script("return window.__statusSeen || []")

    def wait_status(self, text, timeout=STEP_TIMEOUT):
        self._wait(f"the status line to read {text!r} (it reads {self.status()!r})",
                   lambda: text in self.status(), timeout)

    def queue_rows(self):
        """Accessible names of the file list's row buttons, in order."""
        return [e.get_attribute("aria-label") for e in self.shown("//button[starts-with(@aria-label, 'Inspect ')]")]

    def ticked(self, name):
        return self.checkbox(f"Select {name}").is_selected()

    def choose_theme(self, theme, keep_open=False):
        """Picks the theme ("light" or "dark") in the settings drawer, as a
        person would, and closes the drawer again unless asked not to."""
        from selenium.webdriver.support.select import Select
        if not self.drawer_open():
            self.click("Settings")
        # The drawer is open: its choice is there at once or not at all.
        Select(self.find("the theme choice", "//select[@id=//label[normalize-space(.)='Theme']/@for]", timeout=5)) \
            .select_by_visible_text(theme.capitalize())
        self._wait(f"the {theme} theme", lambda: self.theme() == theme)
        if not keep_open:
            self.click("Close settings")
            self._wait("the drawer to close", lambda: not self.drawer_open())

    def drawer_open(self):
        return bool(self.session.find_elements("xpath", "//*[@role='dialog' or self::dialog][@aria-label='Settings']"))

    def ticked_files(self):
        """Names of the queue files whose row checkbox is ticked."""
        return {e.get_attribute("aria-label").removeprefix("Select ")
                for e in self.shown("//input[@type='checkbox'][starts-with(@aria-label, 'Select ')]")
                if e.is_selected()}

    def theme(self):
        return self.session.execute_script("return document.documentElement.getAttribute('data-theme')")

    def screenshot(self, folder, name):
        path = pathlib.Path(folder) / f"{name}.png"
        # Two frames, so what was just changed is painted.
        self.session.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
        assert self.session.get_screenshot_as_file(str(path)), f"no screenshot for {name}"
        return path
