"""A batch larger than any count the window once kept: 300 documents opened
at once ("Open with Blandify" on a folder's worth) are all inspected,
reviewed and cleaned, and every output of the run can be opened. Runs in a
module of its own, its window the only one on the screen."""
import json
import os
import sys

import docx

from real_window import Page, call, make_home, running_window

COUNT = 300


def test_three_hundred_files_opened_at_once_are_all_cleaned(binary, tmp_path_factory):
    home = make_home(tmp_path_factory.mktemp("large-batch"))
    folder = home["files"] / "memos"
    folder.mkdir()
    paths = []
    for i in range(COUNT):
        document = docx.Document()
        document.add_paragraph(f"Memo {i}")
        document.core_properties.author = "Ada Batch"
        path = folder / f"memo-{i:03}.docx"
        document.save(path)
        paths.append(path)
    home["blandify-config"].joinpath("settings.json").write_text('{"showWelcomeOnStartup": false}')
    # Stands in for the desktop's default application: records what it was asked to open.
    opened = home["root"] / "opened.jsonl"
    stand_ins = home["root"] / "bin"
    stand_ins.mkdir()
    opener = stand_ins / "xdg-open"
    opener.write_text(f"#!{sys.executable}\nimport json, sys\n"
                      f"with open({str(opened)!r}, 'a') as log:\n    log.write(json.dumps(sys.argv[1:]) + '\\n')\n")
    opener.chmod(0o755)

    path_env = {"PATH": f"{stand_ins}{os.pathsep}{os.environ['PATH']}"}
    with running_window(binary, home, path_env, args=["--window", *paths]) as session:
        page = Page(session, evidence=home["root"])
        page.wait_status(f"{COUNT} files inspected.", timeout=120)
        page.record_status()
        page.click("Create clean copies", timeout=120)
        page.wait_text(f"{COUNT} files cleaned", timeout=300)
        counted = [s for s in page.status_seen() if f" of {COUNT}…" in s]
        assert counted, page.status_seen()  # the backend's count of files done reached the page

        outputs = sorted(folder.glob("*.blandified.docx"))
        assert len(outputs) == COUNT
        # The last output of the run is as much the session's as the first.
        for output in (outputs[0], outputs[-1]):
            assert call(session, "OpenPath", str(output)) == ("ok", None)
        assert [json.loads(line) for line in opened.read_text().splitlines()] == [[str(outputs[0])], [str(outputs[-1])]]
