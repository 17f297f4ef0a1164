"""The real desktop window, driven from outside as a person and the page would.

WebKitWebDriver starts build/blandify with no arguments (the window), with
automation allowed by BLANDIFY_ALLOW_AUTOMATION=1 and every per-user folder
inside a fresh temporary folder. The tests call operations over the page's
wire, drag real files onto the window with the X11 drag and drop protocol
(a small GTK drag source moved by xdotool), read what the page shows, and
look at the screen itself.

They need an X display (scripts/test runs them under xvfb-run), xdotool,
WebKitWebDriver, selenium and PyGObject with GTK 3. Run by hand without
these they skip; with BLANDIFY_WINDOW_TESTS=required (set by scripts/test)
a missing piece fails them instead, so a broken setup cannot pass silently.
"""
import re
import time

import docx
import pytest
from selenium.webdriver.support.wait import WebDriverWait

from real_window import (PAGE_BACKGROUND, WINDOW_SIZE, call, drop_on_window, find_window, first_start,
                         grab_screen, make_home, xpath_text)


@pytest.fixture(scope="module")
def home(tmp_path_factory):
    return make_home(tmp_path_factory.mktemp("window"))


@pytest.fixture(scope="module")
def window(binary, home):
    with first_start(binary, home) as session:
        yield session


def test_first_start_welcomes_with_get_started_focused(window):
    # The dialog takes the focus once it is shown, a frame or two after the
    # page has loaded: on a loaded machine later than the first look.
    focused = "return document.activeElement.textContent"
    WebDriverWait(window, 10).until(lambda w: w.execute_script(focused) == "Get started")
    assert window.execute_script(focused) == "Get started"
    assert window.execute_script(
        "return document.activeElement.closest('[role=dialog]').getAttribute('aria-modal')") == "true"
    window.switch_to.active_element.click()
    assert not window.find_elements("xpath", "//*[@role='dialog']")


def test_app_info_over_the_wire_and_in_the_header(window, page):
    assert call(window, "AppInfo") == ("ok", {
        "name": "Blandify", "tagline": "Clean metadata. Human files.",
        "description": "Local-only desktop document-property studio", "version": "4.2.0"})
    assert page.text_shown("v4.2.0")
    assert window.title == "Blandify"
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
    [report] = reports
    sample = home["cache"] / "Blandify" / report["name"]
    assert re.fullmatch(r"blandify-demo(-\d+)?\.pptx", report["name"])
    assert report["path"] == str(sample) and sample.is_file()
    assert report["status"] == "Ready"
    assert any(f["value"] == "PptxGenJS" and f["suspicious"] for f in report["fields"]), report["fields"]
    assert not [p.name for p in sample.parent.iterdir() if p.name.endswith(".tmp")]


def test_native_drop_of_a_file_and_a_folder(window, page, home):
    # The status line lives in the working view: put the sample in the queue first.
    page.click("or try a sample")
    page.wait_status("Demo file ready. Nothing was uploaded.")
    document = home["files"] / "dropped report.docx"
    docx.Document().save(document)
    folder = home["files"] / "a folder"
    folder.mkdir()

    page.record_status()
    drop_on_window([document, folder], lambda: "Inspect dropped report.docx" in page.queue_rows())
    page.wait_status("1 file inspected.")
    assert window.current_url == "app://main/index.html"  # the view never opened the dropped file itself
    sample, dropped = page.queue_rows()
    assert re.fullmatch(r"Inspect blandify-demo(-\d+)?\.pptx", sample) and dropped == "Inspect dropped report.docx"
    assert page.ticked("dropped report.docx")
    assert not page.text_shown("Drop files to clean"), "the drag overlay stayed after the drop"

    seen = page.status_seen()
    ignored = [i for i, s in enumerate(seen) if "Ignored 1 folder. Choose .pptx, .docx, .xlsx, or .pdf files." in s]
    inspected = [i for i, s in enumerate(seen) if "1 file inspected." in s]
    assert ignored and inspected and ignored[0] < inspected[0], seen


def test_sample_reviewed_and_cleaned(page, home):
    # The drop test leaves a sample in the queue; alone, this test makes it.
    if not any("blandify-demo" in row for row in page.queue_rows()):
        page.click("or try a sample")
        page.wait_status("Demo file ready. Nothing was uploaded.")
    # Earlier tests made samples too, so its name may have a number.
    [sample] = [row.removeprefix("Inspect ") for row in page.queue_rows() if "blandify-demo" in row]
    page.click("Deselect")
    page.checkbox(f"Select {sample}").click()
    # Ticking refreshes the preview, after which the button offers the clean.
    page.click("Create clean copies")
    page.wait_text("1 file cleaned")
    assert page.text_shown("Originals untouched. Cleaned copies are beside them.")
    output = home["cache"] / "Blandify" / sample.replace(".pptx", ".blandified.pptx")
    assert output.is_file()
    card = f"//li[.//*[normalize-space(.)={xpath_text(sample)}]]"
    assert page.shown(f"{card}//*[normalize-space(.)='✓']")
    assert page.shown(f"{card}//*[normalize-space(.)={xpath_text(str(output))}]")


@pytest.mark.parametrize("theme", ["dark", "light"])
def test_window_size_and_page_background_on_screen(page, home, theme):
    x, y, width, height = find_window("^Blandify$")
    assert (width, height) == WINDOW_SIZE
    page.choose_theme(theme)

    screenshot = home["root"] / f"window-{theme}.png"
    expected = PAGE_BACKGROUND[theme]
    # A band along the right edge, between the header and the bottom: the
    # views are centred and narrower than the window, so only the page's
    # background shows there.
    points = [(x + px, y + py) for px in range(width - 150, width - 4, 23) for py in range(80, height - 120, 29)]
    odd = set()

    def only_background():
        pixel = grab_screen(screenshot)
        odd.clear()
        odd.update(c for c in {pixel(px, py) for px, py in points}
                   if any(abs(a - b) > 2 for a, b in zip(c, expected)))
        return not odd
    # The screen catches up with the page a few frames after the drawer has
    # gone from it.
    deadline = time.monotonic() + 5
    while not only_background() and time.monotonic() < deadline:
        time.sleep(0.2)
    print(f"screenshot of the window: {screenshot}")
    assert not odd, f"not the {theme} page background {expected}: {odd}; see {screenshot}"
