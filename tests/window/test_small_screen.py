"""The window on a laptop-sized screen: its usual size does not fit a
1280x800 screen, so it opens smaller, and the action bar with its clean
button stays on screen. Runs on a virtual screen of its own, in a module of
its own, so its window is the only one there."""
import os
import subprocess

import pytest

from real_window import Page, first_start, find_window, make_home, unavailable, wait_for

SCREEN = (1280, 800)


@pytest.fixture
def small_screen(monkeypatch):
    """A 1280x800 X screen of its own, made the display of this test."""
    read_end, write_end = os.pipe()
    try:
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        unavailable("Xvfb not found (scripts/install-deps --tests installs it)")
    os.close(write_end)
    try:
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number.isdigit():
            pytest.fail("Xvfb did not say which display it took")
        display = f":{number}"
        # xdotool and the window both reach the small screen, not the suite's.
        monkeypatch.setenv("DISPLAY", display)
        monkeypatch.delenv("XAUTHORITY", raising=False)
        yield display
    finally:
        server.terminate()
        server.wait(timeout=10)


def test_window_fits_a_laptop_screen_with_its_clean_button_on_it(binary, tmp_path_factory, small_screen, screenshots):
    home = make_home(tmp_path_factory.mktemp("small-screen"))
    with first_start(binary, home, extra_env={"DISPLAY": small_screen}) as session:
        page = Page(session, evidence=home["root"])
        page.click("Get started")
        page.wait_no_dialog()
        x, y, width, height = find_window("^Blandify$")
        assert x >= 0 and y >= 0 and x + width <= SCREEN[0] and y + height <= SCREEN[1], (x, y, width, height)
        # Never below the window's minimum size.
        assert width >= 1040 and height >= 700, (width, height)

        page.click("or try a sample")
        page.wait_status("Demo file ready. Nothing was uploaded.")
        button = page.button("Create clean copies")
        bottom = wait_for("the action bar to settle", lambda: session.execute_async_script(
            "const [button, done] = arguments;"
            "requestAnimationFrame(() => requestAnimationFrame(() =>"
            "  done({bottom: button.getBoundingClientRect().bottom, view: window.innerHeight})));", button))
        assert bottom["bottom"] <= bottom["view"], bottom
        assert y + bottom["view"] <= SCREEN[1], (y, bottom)
        page.screenshot(screenshots, "small-screen")
