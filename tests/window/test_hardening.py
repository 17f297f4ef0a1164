"""The window holds against a page that turned hostile: its page runs in
WebKit's sandbox, cannot reach out of its own scheme or away from itself,
finds none of the web platform it never uses, and no inspector a test did
not ask for listens. Without a sandbox that can start, the window says why
and does not open.

Everything the page tries is aimed at a listener of the test's own on the
loopback address (it counts what reaches it) or at local files: nothing
leaves the machine."""
import errno
import http.server
import os
import pathlib
import socket
import subprocess
import threading

import pytest

from real_window import (Page, call, children_of, first_start, free_port, launch_env, make_home, running_window,
                         session_bus)

INSPECTOR_PORT = free_port()


@pytest.fixture(scope="module")
def home(tmp_path_factory):
    return make_home(tmp_path_factory.mktemp("hardening"))


@pytest.fixture(scope="module")
def window(binary, home):
    # What the page must never see: the user's files, and what other
    # programs keep in the cache folder (thumbnails of pictures, say).
    for folder in (home["home"] / "Documents", home["cache"] / "thumbnails"):
        folder.mkdir()
        (folder / "private.txt").write_text("not for the page")
    # An HTTP inspector asked for beside the WebDriver's own: the window
    # must drop it, and still be driven.
    with first_start(binary, home, extra_env={"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{INSPECTOR_PORT}"}) \
            as session:
        yield session


class Listener(http.server.ThreadingHTTPServer):
    """A web server on the loopback address that notes every request."""

    def __init__(self):
        self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(handler):
                self.requests.append(handler.path)
                body = b"<!doctype html><p>reached</p>"
                handler.send_response(200)
                handler.send_header("Content-Type", "text/html")
                handler.send_header("Content-Length", str(len(body)))
                handler.end_headers()
                handler.wfile.write(body)

            do_POST = do_GET

            def log_message(handler, *args):
                pass
        super().__init__(("127.0.0.1", 0), Handler)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


@pytest.fixture
def listener():
    server = Listener()
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        server.server_close()


def test_the_theme_kept_in_local_storage_outlasts_the_window(binary, tmp_path_factory):
    # The page keeps its theme in local storage, to paint it before the
    # settings arrive; the sandboxed page still reaches that storage, and it
    # is on disk for the next start.
    home = make_home(tmp_path_factory.mktemp("storage"))
    with first_start(binary, home) as session:
        page = Page(session)
        page.click("Get started")
        page.wait_no_dialog()
        page.choose_theme("light")
        assert session.execute_script("return localStorage.getItem('blandify-theme')") == "light"
    with running_window(binary, home) as session:
        assert session.execute_script("return localStorage.getItem('blandify-theme')") == "light"


def descendants(pid):
    for child in children_of(pid):
        yield child
        yield from descendants(child)


def status(pid):
    fields = (line.split(":", 1) for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines())
    return {key: value.strip() for key, value in fields}


def test_the_page_runs_in_the_sandbox(window, binary, home):
    [app] = [p for p in children_of(window.driver_pid) if os.path.realpath(f"/proc/{p}/exe") == str(binary)]
    pages = [p for p in descendants(app) if pathlib.Path(f"/proc/{p}/comm").read_text().strip() == "WebKitWebProces"]
    assert len(pages) == 1, pages
    [page] = pages
    assert status(page)["Seccomp"] == "2"  # a seccomp filter
    assert status(page)["NoNewPrivs"] == "1"
    for namespace in ("mnt", "net", "pid"):
        assert os.readlink(f"/proc/{page}/ns/{namespace}") != os.readlink(f"/proc/{app}/ns/{namespace}"), namespace
    # Its file system holds none of the user's files.
    for private in (home["files"], home["home"] / "Documents", home["cache"] / "thumbnails"):
        assert private.is_dir()
        assert not pathlib.Path(f"/proc/{page}/root{private}").exists(), private
    assert call(window, "AppInfo")[0] == "ok"  # and the page works from it


# What a hostile script in the page tries, and what comes of it. Each is the
# body of an asynchronous script: done(outcome) ends it; LISTENER is the
# test's listener, LOCAL_FILE the URL of a named pipe that tells whether
# anything opened it. A navigation that happened would unload the page and
# never call done: the script then fails on its time limit.
STAY = "setTimeout(() => done(location.href + ' ' + (window.__stay || 'left')), 500);"
IMAGE = ("const image = new Image(); image.onload = () => done('served'); image.onerror = () => done('not served');"
         "image.src = '{}';")
FRAME = ("const f = document.createElement('iframe'); f.src = '{}'; document.body.append(f);"
         "setTimeout(() => {{ done(window.__violations.join()); f.remove(); }}, 500);")
PROBES = [
    ("a script element added to the page",
     "const s = document.createElement('script'); s.textContent = 'window.__ran = \"script\"';"
     "document.body.append(s); setTimeout(() => done(String(window.__ran)), 200);", "undefined"),
    ("an inline event handler",
     "document.body.insertAdjacentHTML('beforeend', '<img src=\"app://main/none.png\" onerror=\"window.__ran2 = 1\">');"
     "setTimeout(() => done(String(window.__ran2)), 500);", "undefined"),
    ("eval", "try { eval('1'); done('ran') } catch (e) { done(e.name) }", "EvalError"),
    ("new Function", "try { new Function('return 1')(); done('ran') } catch (e) { done(e.name) }", "EvalError"),
    ("fetch to another host", "fetch('LISTENER/fetch').then(() => done('fetched'), (e) => done(e.name));",
     "TypeError"),
    ("fetch of a local file", "fetch('LOCAL_FILE').then(() => done('fetched'), (e) => done(e.name));",
     "TypeError"),
    ("fetch of the page's own files", "fetch('app://main/index.html').then(() => done('fetched'), (e) => done(e.name));",
     "TypeError"),
    ("XMLHttpRequest to another host",
     "const x = new XMLHttpRequest(); x.onload = () => done('loaded'); x.onerror = () => done('error');"
     "try { x.open('GET', 'LISTENER/xhr'); x.send(); } catch (e) { done(e.name) }", "error"),
    ("navigating to another host", "window.__stay = 'here'; location = 'LISTENER/navigate';" + STAY,
     "app://main/index.html here"),
    ("navigating to a local file", "window.__stay = 'here'; location = 'LOCAL_FILE';" + STAY,
     "app://main/index.html here"),
    ("navigating to a data URL", "window.__stay = 'here'; location = 'data:text/html,<p>elsewhere';" + STAY,
     "app://main/index.html here"),
    ("navigating to another file of the page", "window.__stay = 'here'; location = 'app://main/icon.png';" + STAY,
     "app://main/index.html here"),
    ("a link clicked",
     "window.__stay = 'here'; const a = document.createElement('a'); a.href = 'LISTENER/link';"
     "a.setAttribute('ping', 'LISTENER/ping'); document.body.append(a); a.click();" + STAY,
     "app://main/index.html here"),
    ("a form sent",
     "window.__stay = 'here'; const f = document.createElement('form'); f.method = 'post';"
     "f.action = 'LISTENER/form'; document.body.append(f); f.submit();" + STAY, "app://main/index.html here"),
    ("window.open", "done(String(window.open('LISTENER/open')));", "null"),
    ("a frame of another host", FRAME.format("LISTENER/frame"), "frame-src"),
    ("a frame of the page itself", FRAME.format("app://main/index.html"), "frame-src"),
    ("a frame of a local file", FRAME.format("LOCAL_FILE"), ""),  # refused before the policy is asked
    # The page's own scheme serves the page's files and nothing else.
    ("the page's icon", IMAGE.format("app://main/icon.png"), "served"),
    ("a name that is no file of the page", IMAGE.format("app://main/not-a-page-asset"), "not served"),
    ("a way out of the page's folder", IMAGE.format("app://main/%2e%2e/%2e%2e/etc/passwd"), "not served"),
    ("an absolute path", IMAGE.format("app://main//etc/passwd"), "not served"),
    ("another host of the scheme", IMAGE.format("app://other/icon.png"), "not served"),
    ("an image of another host", IMAGE.format("LISTENER/image.png"), "not served"),
    ("an image from a local file", IMAGE.format("LOCAL_FILE"), "not served"),
]


def opened(fifo):
    """Whether a reader holds the named pipe open (one that opened it waits there for a writer)."""
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        return True
    except OSError as e:
        if e.errno == errno.ENXIO:
            return False
        raise


def test_the_page_stays_itself_and_reaches_nothing(window, page, listener, tmp_path):
    local_file = tmp_path / "passwd"
    os.mkfifo(local_file)
    failed = []
    for what, script, expected in PROBES:
        window.execute_script(
            "window.__violations = [];"
            "window.__onViolation && document.removeEventListener('securitypolicyviolation', window.__onViolation);"
            "window.__onViolation = (e) => window.__violations.push(e.effectiveDirective);"
            "document.addEventListener('securitypolicyviolation', window.__onViolation);")
        outcome = window.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            + script.replace("LISTENER", listener.url).replace("LOCAL_FILE", local_file.as_uri()))
        if outcome != expected:
            failed.append(f"{what}: {outcome!r}, expected {expected!r}")
    assert not failed
    assert listener.requests == []
    assert not opened(local_file)
    assert window.current_url == "app://main/index.html"
    assert call(window, "AppInfo")[0] == "ok"


# What the page never uses is not there to be used. Each is a JavaScript
# expression that is true when the feature is absent.
ABSENT = [
    ("WebGL", "!document.createElement('canvas').getContext('webgl')"
              " && !document.createElement('canvas').getContext('webgl2')"),
    ("WebGPU", "navigator.gpu === undefined"),
    ("Web Audio", "typeof AudioContext === 'undefined' && typeof webkitAudioContext === 'undefined'"),
    ("media elements", "!(document.createElement('video') instanceof HTMLMediaElement)"),
    ("managed media sources", "typeof ManagedMediaSource === 'undefined'"),
    ("media recording and streams", "typeof MediaRecorder === 'undefined' && navigator.mediaDevices === undefined"),
    ("WebRTC", "typeof RTCPeerConnection === 'undefined'"),
    ("WebCodecs", "typeof VideoDecoder === 'undefined' && typeof AudioDecoder === 'undefined'"),
    ("fullscreen", "!document.fullscreenEnabled && document.documentElement.requestFullscreen === undefined"),
    ("IndexedDB and WebSQL", "typeof indexedDB === 'undefined' && typeof openDatabase === 'undefined'"),
    ("the cache and cookie stores", "typeof caches === 'undefined' && typeof cookieStore === 'undefined'"),
    ("service and shared workers", "navigator.serviceWorker === undefined && typeof SharedWorker === 'undefined'"),
    ("beacons", "navigator.sendBeacon === undefined"),
    ("WebSocket", "typeof WebSocket === 'undefined'"),
    ("the clipboard", "navigator.clipboard === undefined && !document.execCommand('paste')"),
    ("notifications", "typeof Notification === 'undefined'"),
    ("geolocation", "navigator.geolocation === undefined"),
    ("gamepads", "navigator.getGamepads === undefined"),
    ("speech", "typeof speechSynthesis === 'undefined'"),
    ("wake and pointer locks", "navigator.wakeLock === undefined && document.body.requestPointerLock === undefined"),
]


def test_features_the_page_never_uses_are_off(window):
    present = [what for what, absent in ABSENT if not window.execute_script(f"return Boolean({absent})")]
    assert present == []
    # What it does use is still there.
    assert window.execute_script("localStorage.setItem('probe', 'kept'); return localStorage.getItem('probe')") \
        == "kept"


def test_no_http_inspector_beside_the_drivers(window):
    # The window asked for one was driven all along, through the inspector
    # WebKitWebDriver set up; nothing listens where the HTTP one was asked for.
    assert call(window, "AppInfo")[0] == "ok"
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", INSPECTOR_PORT), timeout=5).close()


# Tests of the window that cannot start its sandbox. Each runs the window in
# a mount namespace of its own in which one program WebKit's sandbox runs is
# replaced: bind-mounted over by a file that is not a program, or by one that
# fails as bubblewrap does where namespaces are forbidden.
BWRAP_FAILING = "#!/bin/sh\necho 'bwrap: No permissions to create new namespace, likely because the kernel does not " \
                "allow non-privileged user namespaces.' >&2\nexit 1\n"
WITHOUT_SANDBOX = [
    ({"/usr/bin/xdg-dbus-proxy": None},
     'Error: the window shows its page in a sandbox, which needs /usr/bin/xdg-dbus-proxy: not found; install them '
     'with "apt-get install bubblewrap xdg-dbus-proxy"'),
    ({"/usr/bin/bwrap": None, "/usr/bin/xdg-dbus-proxy": None},
     "Error: the window shows its page in a sandbox, which needs /usr/bin/bwrap and /usr/bin/xdg-dbus-proxy: "
     "not found;"),
    ({"/usr/bin/bwrap": BWRAP_FAILING},
     "Error: the window shows its page in a sandbox, and /usr/bin/bwrap cannot make one here (bwrap: No permissions "
     "to create new namespace, likely because the kernel does not allow non-privileged user namespaces.); it needs "
     "user namespaces"),
]


@pytest.mark.parametrize("replaced, says", WITHOUT_SANDBOX, ids=["no dbus proxy", "neither", "bwrap fails"])
def test_without_a_sandbox_the_window_says_why_and_does_not_open(binary, tmp_path, replaced, says):
    home = make_home(tmp_path)
    mounts = []
    for index, (path, content) in enumerate(replaced.items()):
        if content is None:
            stand_in = "/dev/null"  # there, but no program
        else:
            stand_in = tmp_path / f"stand-in-{index}"
            stand_in.write_text(content)
            stand_in.chmod(0o755)
        mounts.append(f'mount --bind "{stand_in}" "{path}"')
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare.insert(1, "--map-root-user")
    with session_bus(home["root"]) as bus:
        try:
            proc = subprocess.run([*unshare, "sh", "-ec", " && ".join(mounts) + ' && exec "$0"', str(binary)],
                                  env=launch_env(home, bus), stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=60)
        except subprocess.TimeoutExpired:
            pytest.fail(f"the window opened without its sandbox ({replaced})")
    assert proc.returncode == 1, proc.stderr
    assert says in proc.stderr, proc.stderr
    assert "blandify help" in proc.stderr
    assert os.access("/usr/bin/bwrap", os.X_OK)  # only the window's own view of the system was changed
