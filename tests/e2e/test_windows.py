"""What only the Windows build meets: paths with backslashes and drive
letters, names that differ only in case, device names, and no window. The
suite runs the Windows build through tests/e2e/wine_blandify, whose drive Z:
is the Linux root."""
import os
import pathlib
import subprocess

import pytest

from conftest import ROOT, WINDOWS

pytestmark = pytest.mark.skipif(not WINDOWS, reason="the Windows build only (BLANDIFY_WINDOWS_EXE)")


@pytest.fixture
def samples(tmp_path):
    subprocess.run(["/usr/bin/python3", str(ROOT / "scripts" / "make-samples.py"), str(tmp_path)], check=True)
    return tmp_path


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def test_backslashes_separate_and_results_use_them(run, samples):
    (samples / "sub").mkdir()
    (samples / "sample-report.docx").rename(samples / "sub" / "a.docx")
    r = run("normalize", "sub\\a.docx", cwd=samples)
    assert r.code == 0, r.out + r.err
    assert "  sub\\a.blandified.docx\n" in r.out
    assert (samples / "sub" / "a.blandified.docx").is_file()


def test_drive_letter_paths_and_non_ascii_names(run, samples):
    source = samples / "Zoë – 报告.pdf"
    (samples / "sample-report.pdf").rename(source)
    r = run("clean", windows_path(source), "--json")
    assert r.code == 0, r.out + r.err
    result = r.json()[0]
    assert result["status"] == "Blandified", result
    # The wrapper reads Z:\... back as the Linux path.
    assert result["outputPath"] == str(samples / "Zoë – 报告.blandified.pdf")
    assert (samples / "Zoë – 报告.blandified.pdf").is_file()


def test_a_name_taken_in_other_case_gets_the_next_number(run, samples):
    (samples / "SAMPLE-REPORT.BLANDIFIED.DOCX").write_bytes(b"kept")
    r = run("normalize", samples / "sample-report.docx", "--json")
    assert r.code == 0, r.out + r.err
    assert r.json()[0]["outputPath"] == str(samples / "sample-report.blandified-2.docx")
    assert (samples / "SAMPLE-REPORT.BLANDIFIED.DOCX").read_bytes() == b"kept"


def test_a_device_name_is_never_written_to(run, samples):
    r = run("normalize", "--output", windows_path(samples / "NUL.docx"), samples / "sample-report.docx", "--json")
    assert r.code == 0, r.out + r.err
    out = pathlib.Path(r.json()[0]["outputPath"])
    assert out.name.lower() != "nul.docx" and out.is_file()
    assert not [n for n in os.listdir(samples) if ".blandify-" in n]


@pytest.mark.parametrize("args", [[], ["--window", "a.docx"]], ids=["no arguments", "window"])
def test_there_is_no_window(run, args):
    r = run(*args)
    assert (r.code, r.out) == (1, "")
    assert r.err == "Error: the desktop window is not part of this build; run \"blandify help\" for the commands\n"
