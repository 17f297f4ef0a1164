"""The window started as "Open with Blandify" starts it: "blandify --window
FILE...". Runs in a module of its own, so that its window is the only one on
the screen and is gone before the other window tests start theirs."""
import docx

from real_window import Page, call, first_start, make_home, visible_windows, wait_for, xdotool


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
