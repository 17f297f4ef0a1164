"""The window started as "Open with Blandify" starts it: "blandify --window
FILE...". Runs in a module of its own, so that its window is the only one on
the screen and is gone before the other window tests start theirs."""
import subprocess

import docx
import pytest

from real_window import Page, call, first_start, launch_env, make_home, visible_windows, wait_for, xdotool


def test_started_with_files_queues_and_inspects_them(binary, tmp_path_factory):
    # What "Open with Blandify" does: the desktop entry starts "blandify
    # --window" with the chosen files; a file the window cannot take is left
    # out, as from a drop.
    home = make_home(tmp_path_factory.mktemp("launch"))
    document = home["files"] / "opened from the file manager.docx"
    docx.Document().save(document)
    notes = home["files"] / "notes.txt"
    notes.write_text("not a document")
    with first_start(binary, home, args=["--window", document, notes]) as session:
        page = Page(session)
        wait_for("the opened file in the queue",
                 lambda: page.queue_rows() == ["Inspect opened from the file manager.docx"])
        assert page.ticked("opened from the file manager.docx")
        page.dialog("Clean metadata. Human files.")  # a first start still welcomes
        page.click("Get started")
        page.wait_status("1 file inspected.")
        # The class the installed menu entry names (StartupWMClass), by which
        # desktops match the window to its entry and icon.
        windows = {i for i, _ in visible_windows("^Blandify$")}
        by_class = set(xdotool("search", "--classname", r"^org\.blandify\.Blandify$").split())
        assert windows and windows <= by_class, (windows, by_class)
        # Taken once: the page (or a reload of it) cannot queue them again.
        kind, launch = call(session, "TakeLaunchFiles")
        assert kind == "ok" and launch == {"accepted": [], "rejected": []}
    # Closed before the next window test looks for the one window it started.
    wait_for("the launched window to close", lambda: not visible_windows("^Blandify$"), 30)


def test_a_second_launch_adds_its_files_to_the_open_window(binary, tmp_path_factory):
    # "Open with Blandify" on more files while the window is open: one
    # window, holding both, as desktop applications do; the second launch
    # ends at once. A launch with no files only raises the window.
    home = make_home(tmp_path_factory.mktemp("second-launch"))
    first = home["files"] / "first.docx"
    second = home["files"] / "second report.docx"
    for path in (first, second):
        docx.Document().save(path)
    with first_start(binary, home, args=["--window", first]) as session:
        page = Page(session)
        page.click("Get started")
        page.wait_status("1 file inspected.")
        for args in (["--window", second], []):
            try:
                later = subprocess.run([str(binary), *args], env=launch_env(home, session.bus_address),
                                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
            except subprocess.TimeoutExpired:
                pytest.fail(f"the launch with {args} opened a window of its own instead of handing over")
            assert later.returncode == 0, later.stderr
        wait_for("the second launch's file in the first window's queue",
                 lambda: page.queue_rows() == ["Inspect first.docx", "Inspect second report.docx"])
        page.wait_status("1 file inspected.")
        assert page.ticked("second report.docx")
        assert len(visible_windows("^Blandify$")) == 1
    wait_for("the window to close", lambda: not visible_windows("^Blandify$"), 30)
