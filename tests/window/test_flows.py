"""Whole flows in the real window, on the real engine and real documents:
choosing a file in the native file dialog, reviewing and cleaning a .docx,
.xlsx, .pptx and .pdf with each cleanup style, overwriting an original with
a backup beside it and restoring it, and handing an output to the default
application (a stand-in xdg-open, first on the window's PATH, records what
it was given).

Screenshots of each view, light and dark, are written for review by eye to
the folder named at the end of the run (BLANDIFY_WINDOW_SCREENSHOTS chooses
it). See test_window.py for what the tests need to run.
"""
import json
import os
import pathlib
import shutil
import sys

import docx
import openpyxl
import pikepdf
import pytest

from real_window import (ROOT, answer_file_dialog, answer_native_question, drop_on_window, first_start,
                         inspect_with_cli, make_home, wait_for, xpath_text)

CORPUS = pathlib.Path(os.environ.get("BLANDIFY_CORPUS", ROOT.parent / "shared" / "corpus"))
# A real presentation with an author, a company and custom properties.
DECK = "pptx/pandoc__document-properties-output.pptx"
# Who wrote the documents: no clean may leave them in.
AUTHORS = ("Dana Whitfield", "A. M.")
PERSONAL_NAME = "Robin Vale"
HOSTILE_TITLE = "<img src=x onerror=alert(1)>"
STYLES = [("privacy", "Privacy"), ("morvantel", "Professional"), ("personal", "Personal")]


@pytest.fixture(scope="module")
def home(tmp_path_factory):
    return make_home(tmp_path_factory.mktemp("flows"))


@pytest.fixture(scope="module")
def opened(home):
    """The record of what the default application was asked to open, one JSON argument list a line."""
    return home["root"] / "opened.jsonl"


@pytest.fixture(scope="module")
def window(binary, home, opened):
    stand_ins = home["root"] / "bin"
    stand_ins.mkdir()
    opener = stand_ins / "xdg-open"
    opener.write_text(f"#!{sys.executable}\n"
                      "# Stands in for the desktop's default application: records its arguments.\n"
                      "import json, sys\n"
                      f"with open({str(opened)!r}, 'a') as log:\n"
                      "    log.write(json.dumps(sys.argv[1:]) + '\\n')\n")
    opener.chmod(0o755)
    with first_start(binary, home, {"PATH": f"{stand_ins}{os.pathsep}{os.environ['PATH']}"}) as session:
        yield session


@pytest.fixture(scope="module")
def deck():
    source = CORPUS / DECK
    if not source.is_file():
        pytest.skip(f"shared corpus not found at {CORPUS}; skipped")
    return source


def make_documents(folder, prefix, deck):
    """A .docx, .xlsx, .pptx and .pdf in a new folder, each naming its author; their paths."""
    folder.mkdir()
    word = folder / f"{prefix} report.docx"
    document = docx.Document()
    document.add_paragraph("Quarterly figures")
    document.core_properties.author = document.core_properties.last_modified_by = AUTHORS[0]
    document.core_properties.title = HOSTILE_TITLE
    document.save(word)

    sheet = folder / f"{prefix} budget.xlsx"
    workbook = openpyxl.Workbook()
    workbook.active["A1"] = 42
    workbook.properties.creator = workbook.properties.lastModifiedBy = AUTHORS[0]
    workbook.save(sheet)

    slides = folder / f"{prefix} deck.pptx"
    shutil.copyfile(deck, slides)

    pdf = folder / f"{prefix} scan.pdf"
    with pikepdf.new() as made:
        made.add_blank_page()
        made.docinfo["/Author"] = AUTHORS[0]
        made.docinfo["/Producer"] = "Acme PDF Writer 3"
        made.save(pdf)
    return [word, sheet, slides, pdf]


def blandified(path):
    return path.with_name(f"{path.stem}.blandified{path.suffix}")


def card(name):
    """XPath of the results card of the file named name."""
    return f"//li[.//*[normalize-space(.)={xpath_text(name)}]]"


class Screenshots:
    """Screenshots of each view in both themes, picked in the drawer. A
    failure to take them is kept for the end of the test (check), so that
    it does not hide what the test is about."""

    def __init__(self, page, folder):
        self.page, self.folder, self.failures = page, folder, []

    def take(self, view, drawer=False):
        try:
            for theme in ("light", "dark"):
                self.page.choose_theme(theme, keep_open=drawer)
                self.page.screenshot(self.folder, f"{view}-{theme}")
        except pytest.fail.Exception as e:
            self.failures.append(f"screenshots of the {view} view: {e}")
            if self.page.drawer_open() and not drawer:
                self.page.click("Close settings")

    def check(self):
        assert not self.failures, "\n".join(self.failures)


@pytest.fixture
def shots(page, screenshots):
    return Screenshots(page, screenshots)


def drop_and_wait(page, paths):
    names = [p.name for p in paths]
    drop_on_window(paths, lambda: all(f"Inspect {n}" in page.queue_rows() for n in names))
    page.wait_status(f"{len(paths)} file inspected." if len(paths) == 1 else f"{len(paths)} files inspected.")


def shown(name):
    """A file name as the page draws it: bytes that are not UTF-8 as U+FFFD."""
    return os.fsencode(name).decode("utf-8", "replace")


def tick_only(page, home, dropped):
    """Checks what a drop ticked, then leaves only the dropped files ticked."""
    names = {p.name for p in dropped}
    ticked = page.ticked_files()
    assert names <= ticked
    # Earlier cleans' outputs are in the queue; they and their inputs are unticked.
    outputs = {shown(p.name) for p in home["files"].rglob("*.blandified.*")}
    assert {f"Inspect {name}" for name in outputs} <= set(page.queue_rows())
    assert not ticked & (outputs | {name.replace(".blandified.", ".") for name in outputs})
    # What a failed earlier test left ticked is not this test's business.
    for name in ticked - names:
        page.checkbox(f"Select {name}").click()
    page._wait(f"only {sorted(names)} ticked", lambda: page.ticked_files() == names)


def opened_lines(opened):
    return [json.loads(line) for line in opened.read_text().splitlines()] if opened.exists() else []


def test_browse_answers_the_native_file_dialog(page, home, deck, shots):
    shots.take("empty")
    word = make_documents(home["files"] / "browse", "browsed", deck)[0]

    page.click("Browse files")
    answer_file_dialog(word)
    page.wait_status("1 file inspected.")
    assert page.queue_rows() == [f"Inspect {word.name}"]
    assert page.ticked_files() == {word.name}
    assert page.has_button("Add files")

    page.click(f"Inspect {word.name}")
    page.wait_text(AUTHORS[0])
    page.wait_text("After cleaning")
    # A value from the document is text, never markup.
    assert page.text_shown(HOSTILE_TITLE)
    assert not page.session.find_elements("xpath", "//img[@src='x']")
    shots.take("working")
    page.click("Deselect")
    page._wait("nothing ticked", lambda: not page.ticked_files())
    shots.check()


@pytest.mark.parametrize("key,label", STYLES, ids=[key for key, _ in STYLES])
def test_review_and_clean_each_kind_with_each_style(page, home, binary, deck, opened, shots, key, label):
    originals = make_documents(home["files"] / key, label, deck)
    before = {p: p.read_bytes() for p in originals}
    drop_and_wait(page, originals)
    tick_only(page, home, originals)

    styles = "//*[@role='radiogroup'][@aria-label='Cleanup style']"
    page.click(label, within=styles)
    page._wait(f"{label} checked", lambda: page.button(label, styles).get_attribute("aria-checked") == "true")
    if key == "personal":
        page.find("the name box", "//input[@placeholder='Required for the Personal preset']").send_keys(PERSONAL_NAME)
    # The review: the preview of the file made current shows what will change.
    page.click(f"Inspect {originals[0].name}")
    page.wait_text("After cleaning")
    if key == "personal":
        page.wait_text(PERSONAL_NAME)
    page.click("Create clean copies")

    page.wait_text("4 files cleaned")
    assert page.text_shown("Originals untouched. Cleaned copies are beside them.")
    for original in originals:
        output = blandified(original)
        assert page.shown(f"{card(original.name)}//*[normalize-space(.)='✓']"), original.name
        assert page.shown(f"{card(original.name)}//*[normalize-space(.)={xpath_text(str(output))}]"), original.name
        assert original.read_bytes() == before[original], f"{original.name} was changed"
        assert_clean(inspect_with_cli(binary, output), key)

    page.click("Open", within=card(originals[0].name))
    wait_for("the default application to be handed the output", lambda: opened_lines(opened))
    assert opened_lines(opened)[-1] == [str(blandified(originals[0]))]
    opened.unlink()
    shots.take(f"results-{key}")
    shots.check()


def assert_clean(report, key):
    name = report["name"]
    assert report["status"] == "Ready", report
    values = {f["key"]: f["value"] for f in report["fields"]}
    assert not [v for v in values.values() if any(a in v for a in AUTHORS)], (name, values)
    assert not [f for f in report["fields"] if f["suspicious"]], name
    if key == "privacy" or report["extension"] == ".pdf":
        assert report["risk"]["level"] == "Clean", (name, report["risk"], values)
    else:
        assert values.get("Creator") == {"morvantel": "Morvantel", "personal": PERSONAL_NAME}[key], (name, values)


def test_a_file_name_that_is_not_utf8_is_reviewed_cleaned_and_opened(page, home, binary, opened):
    # File names on Linux are bytes: a Latin-1 name from an old archive shows
    # with replacement characters and still names the real file, for the
    # review, the clean, the copy beside it and Open.
    folder = home["files"] / "latin1"
    folder.mkdir()
    original = pathlib.Path(os.fsdecode(os.fsencode(folder) + b"/r\xe9sum\xe9.docx"))
    document = docx.Document()
    document.core_properties.author = AUTHORS[0]
    document.save(original)
    before = original.read_bytes()

    def row():
        return next((r for r in page.queue_rows() if r == f"Inspect {shown(original.name)}"), None)
    drop_on_window([original], row)
    page.wait_status("1 file inspected.")
    name = row().removeprefix("Inspect ")
    for other in page.ticked_files() - {name}:
        page.checkbox(f"Select {other}").click()
    page._wait("only the Latin-1 file ticked", lambda: page.ticked_files() == {name})
    styles = "//*[@role='radiogroup'][@aria-label='Cleanup style']"
    page.click("Privacy", within=styles)
    page.click(f"Inspect {name}")
    page.wait_text(AUTHORS[0])
    page.wait_text("After cleaning")
    page.click("Create clean copies")

    page.wait_text("1 file cleaned")
    output = pathlib.Path(os.fsdecode(os.fsencode(folder) + b"/r\xe9sum\xe9.blandified.docx"))
    assert output.is_file(), sorted(os.listdir(os.fsencode(folder)))
    assert original.read_bytes() == before
    assert not [f for f in inspect_with_cli(binary, output)["fields"] if AUTHORS[0] in f["value"]]
    page.click("Open", within=card(name))
    wait_for("the default application to be handed the output", lambda: opened_lines(opened))
    assert opened_lines(opened)[-1] == [str(output)]
    opened.unlink()

def test_overwrite_with_a_backup_then_restore_the_original(page, home, binary, deck, shots):
    word = make_documents(home["files"] / "overwrite", "overwritten", deck)[0]
    original = word.read_bytes()
    drop_and_wait(page, [word])
    tick_only(page, home, [word])

    page.click("Settings")
    page.checkbox("Enable advanced overwrite mode (replace originals with verified backup)").click()
    # Only the person turns it on: the window asks natively, outside the page.
    answer_native_question("Enable overwrite mode?", "alt+e")
    page.checkbox("Use overwrite mode for the next clean").click()
    shots.take("drawer", drawer=True)
    page.click("Close settings")
    page.wait_text("Overwrite mode · backup created first")

    page.click("Clean originals")
    first = page.dialog("Overwrite originals?")
    assert page.text_shown("You are about to clean 1 file. Backups will be created before originals are replaced.")
    page.click("Continue", within=first)
    second = page.dialog("Confirm overwrite mode")
    page.click("Yes, overwrite", within=second)

    page.wait_text("1 file cleaned")
    assert page.text_shown("Originals replaced with backups beside them.")
    backup = word.with_name(word.name + ".bak")
    assert backup.read_bytes() == original
    assert word.read_bytes() != original
    assert not blandified(word).exists()
    cleaned = inspect_with_cli(binary, word)
    assert not [f for f in cleaned["fields"] if AUTHORS[0] in f["value"]], cleaned["fields"]

    page.click("Restore original", within=card(word.name))
    confirm = page.dialog("Restore original?")
    page.click("Restore", within=confirm)
    page.wait_text("Original restored from its backup.")
    assert word.read_bytes() == original
    assert backup.read_bytes() == original
    assert not page.has_button("Restore original", within=card(word.name))
    shots.check()

