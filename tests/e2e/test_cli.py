"""The command line as a user meets it: exit codes, streams, and no writes."""
import json
import os
import subprocess

import pytest


@pytest.mark.parametrize("args,code,stream", [
    (["help"], 0, "out"),
    (["--version"], 0, "out"),
    (["--json"], 2, "err"),
    (["frobnicate"], 2, "err"),
    (["inspect"], 2, "err"),
])
def test_exit_codes_and_streams(run, args, code, stream):
    r = run(*args)
    assert r.code == code
    assert (r.out if stream == "out" else r.err) != ""
    assert (r.err if stream == "out" else r.out) == ""


def test_inspect_sample_documents(run, tmp_path):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    subprocess.run(["/usr/bin/python3", os.path.join(root, "scripts", "make-samples.py"), str(tmp_path)], check=True)
    pdf = tmp_path / "sample-report.pdf"
    (tmp_path / "notes.txt").write_text("x")
    before = sorted(p.name for p in tmp_path.iterdir())

    r = run("inspect", pdf, tmp_path / "notes.txt", "--json")
    assert r.code == 1  # the unsupported file
    reports = r.json()
    assert [x["status"] for x in reports] == ["Ready", "Unsupported"]
    fields = {(f["section"], f["key"]): f["value"] for f in reports[0]["fields"]}
    assert fields[("PDF Info", "Author")] == "Ana Example"
    assert fields[("XMP", "Creator Tool")] == "Writer (LibreOffice 7.6)"
    assert reports[0]["suspicious"] == ["libreoffice"]

    text = run("inspect", pdf)
    assert text.code == 0
    assert "  Producer: LibreOffice 7.6 [fingerprint: libreoffice]\n" in text.out
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_control_characters_in_values_cannot_drive_the_terminal(run, tmp_path):
    # UTF-16BE, since in PDFDocEncoding the low bytes are accents, not controls.
    title = "Evil\x1b[2J title\u202e".encode("utf-16-be").hex().encode()
    body = b"<< /Title <feff" + title + b"> >>"
    pdf = (b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           b"2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n3 0 obj\n" + body + b"\nendobj\n")
    xref = len(pdf)
    offsets = [pdf.index(b"%d 0 obj" % n) for n in (1, 2, 3)]
    pdf += b"xref\n0 4\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    pdf += b"trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    path = tmp_path / "evil.pdf"
    path.write_bytes(pdf)
    text = run("inspect", path)
    assert "\x1b" not in text.out
    assert "Title: Evil\\x1b[2J title\\u202e\n" in text.out
    data = run("inspect", "--json", path).json()
    assert data[0]["fields"][0]["value"] == "Evil\x1b[2J title\u202e"
