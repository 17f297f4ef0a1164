"""A page running someone else's script (a renderer bug, a page bug) calls
the real window's bridge directly: every call that would reach a file or a
folder the person did not choose, widen what the window may do, or stall it
is refused, changes nothing on disk, and leaves the window working."""
import hashlib

import docx

from real_window import Page, answer_native_question, call, make_home, running_window

NOT_CHOSEN = " was not chosen in this window; drop it on the window or choose it with Browse files"


def snapshot(folder):
    """Every file and folder under folder, with a digest of each file."""
    return {str(p.relative_to(folder)): hashlib.sha256(p.read_bytes()).hexdigest() if p.is_file() else "folder"
            for p in sorted(folder.rglob("*"))}


def raw_call(session, script):
    """Runs script (which ends in a promise of a call) in the page: ("ok", text) or ("error", text)."""
    return session.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"({script}).then((v) => done(['ok', JSON.stringify(v).slice(0, 200)]),"
        "  (e) => done(['error', e instanceof Error ? e.message : String(e)]));")


def test_the_bridge_refuses_what_the_person_did_not_choose(binary, tmp_path_factory):
    home = make_home(tmp_path_factory.mktemp("hostile"))
    files = home["files"]
    chosen = files / "chosen.docx"
    stranger = files / "stranger.docx"
    for path in (chosen, stranger):
        document = docx.Document()
        document.core_properties.author = "Dana Whitfield"
        document.save(path)
    (files / "elsewhere").mkdir()
    request = {"paths": [str(chosen)], "preset": "privacy", "overwrite": False}
    before = snapshot(home["root"] / "files")

    with running_window(binary, home, args=["--window", chosen]) as session:
        page = Page(session, evidence=home["root"])
        page.wait_status("1 file inspected.")
        cases = [
            ("inspect of a file nobody chose", ("InspectPaths", ["/etc/passwd"]), "/etc/passwd" + NOT_CHOSEN),
            ("preview of a file nobody chose", ("Preview", dict(request, paths=[str(stranger)])),
             str(stranger) + NOT_CHOSEN),
            ("open after that preview", ("OpenPath", str(stranger)), "path is not part of the current Blandify session"),
            ("an output file named by the page",
             ("Process", dict(request, outputPath=str(home["home"] / ".ssh" / "authorized_keys"))),
             "the window does not name output files; copies go beside the originals or into a folder chosen in "
             "the window"),
            ("an output folder nobody chose", ("Process", dict(request, outputDir=str(files / "elsewhere"))),
             f"{files / 'elsewhere'} was not chosen in this window; choose the output folder with Browse or in "
             "Settings"),
            ("overwrite of a file nobody chose",
             ("Process", dict(request, paths=[str(stranger)], overwrite=True, confirmedOverwrite=True)),
             str(stranger) + NOT_CHOSEN),
            ("a custom folder nobody chose", ("SaveSettings", {"customOutputFolder": str(files / "elsewhere")}),
             f"{files / 'elsewhere'} was not chosen in this window; choose the custom output folder with Browse"),
            ("an operation that does not exist", ("RunCommand", "rm -rf ~"), 'unknown operation "RunCommand"'),
        ]
        for what, (operation, *args), error in cases:
            assert call(session, operation, *args) == ("error", error), what

        # Overwrite mode from the page: the person is asked natively, says no.
        settings = home["blandify-config"] / "settings.json"
        settings_before = settings.read_bytes() if settings.exists() else None
        session.set_script_timeout(60)
        pending = session.execute_script(
            "window.__answer = window.blandify.call('SaveSettings', {advancedOverwrite: true})"
            "  .then(() => 'saved', (e) => e.message); return true;")
        assert pending
        answer_native_question("Enable overwrite mode?", "Escape")
        outcome = session.execute_async_script("const done = arguments[0]; window.__answer.then(done);")
        assert outcome == "overwrite mode was not enabled: it was not confirmed"
        assert (settings.read_bytes() if settings.exists() else None) == settings_before

        # Messages no page of ours sends, refused before they are copied. (A
        # message nested tens of thousands of levels deep never leaves the
        # page's own process, which spends seconds on it and is replaced.)
        shapes = [
            ("nested 2000 levels",
             "(() => { let v = []; for (let i = 0; i < 2000; i++) v = [v]; "
             "return window.blandify.call('InspectPaths', v); })()",
             "the call is nested too deeply (more than 16 levels)"),
            ("a list of 100000 paths",
             "window.blandify.call('InspectPaths', Array.from({length: 100000}, (_, i) => '/tmp/' + i))",
             "a list in the call is too long (more than 20000 items)"),
            ("32 MB of text", "window.blandify.call('OpenPath', 'x'.repeat(32 << 20))",
             "the call is too large"),
        ]
        for what, script, error in shapes:
            kind, text = raw_call(session, script)
            assert kind == "error" and (text == error or text.startswith(error + " (")), (what, kind, text)

        # Still alive, and still itself.
        kind, info = call(session, "AppInfo")
        assert kind == "ok" and info["name"] == "Blandify"
        assert call(session, "InspectPaths", [str(chosen)])[0] == "ok"
    assert snapshot(home["root"] / "files") == before
    assert not (home["home"] / ".ssh").exists()
