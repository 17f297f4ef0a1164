"""Overwrite mode with cleaned copies set to go to a custom folder: the
original is replaced where it is, its backup beside it, and nothing lands in
the custom folder; a restore from a backup changed since is refused in sight. The engine refuses an output folder with overwrite, so a
window that sent one would fail here. Runs in a module of its own, its window
started with the file as "Open with Blandify" starts it."""
import json
import os

import docx

from real_window import Page, inspect_with_cli, make_home, running_window

AUTHOR = "Ada Overwrite"


def test_overwrite_with_a_custom_output_folder_replaces_the_original_in_place(binary, tmp_path_factory):
    home = make_home(tmp_path_factory.mktemp("overwrite-elsewhere"))
    elsewhere = home["files"] / "copies elsewhere"
    elsewhere.mkdir()
    word = home["files"] / "in place.docx"
    document = docx.Document()
    document.add_paragraph("Quarterly figures")
    document.core_properties.author = AUTHOR
    document.save(word)
    original = word.read_bytes()

    settings = home["blandify-config"] / "settings.json"
    settings.write_text(json.dumps({
        "showWelcomeOnStartup": False, "outputFolderBehavior": "custom",
        "customOutputFolder": str(elsewhere), "advancedOverwrite": True,
    }))
    os.chmod(settings, 0o600)

    with running_window(binary, home, args=["--window", word]) as session:
        page = Page(session, evidence=home["root"])
        page.wait_status("1 file inspected.")
        page.click("Settings")
        page.checkbox("Use overwrite mode for the next clean").click()
        page.click("Close settings")
        page.wait_text("Overwrite mode · backup created first")

        page.click("Clean originals")
        page.click("Continue", within=page.dialog("Overwrite originals?"))
        page.click("Yes, overwrite", within=page.dialog("Confirm overwrite mode"))
        page.wait_text("1 file cleaned")

        assert word.with_name(word.name + ".bak").read_bytes() == original
        assert word.read_bytes() != original
        assert list(elsewhere.iterdir()) == []
        cleaned = inspect_with_cli(binary, word)
        assert not [f for f in cleaned["fields"] if AUTHOR in f["value"]], cleaned["fields"]

        # A backup changed since the clean is refused, and the refusal is
        # in sight in the results view, where the restore was asked for.
        backup = word.with_name(word.name + ".bak")
        backup.write_bytes(original + b"changed")
        page.click("Restore original")
        page.click("Restore", within=page.dialog("Restore original?"))
        page.wait_text("backup is not available for restore in this session")
        assert word.read_bytes() != original
