"""normalize on an Office file, end to end: request, writer, checks, placement."""
import os
import subprocess
import zipfile

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture
def sample(tmp_path):
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "make-samples.py"), str(tmp_path)], check=True)
    return tmp_path / "sample-report.docx"


def fields(run, path):
    r = run("inspect", path, "--json")
    report = r.json()[0]
    assert report["status"] == "Ready", report
    return {(f["section"], f["key"]): f["value"] for f in report["fields"]}


@pytest.mark.parametrize("preset,creator,company,gone", [
    ("privacy", None, None, {"word/comments.xml"}),
    ("personal", "Ana", None, set()),
    ("morvantel", "Morvantel", "Morvantel", set()),
])
def test_normalize_writes_a_cleaned_copy(run, sample, tmp_path, preset, creator, company, gone):
    out = tmp_path / "out.docx"
    r = run("normalize", sample, "--preset", preset, "--name", "Ana", "--output", out, "--json")
    assert r.code == 0, r.out + r.err
    result = r.json()[0]
    assert result["status"] == "Blandified"
    assert result["outputPath"] == str(out)
    assert [p for p in os.listdir(tmp_path) if ".blandify-" in p] == []

    after = fields(run, out)
    assert after.get(("Core", "Creator")) == creator
    assert after.get(("Application", "Company")) == company
    assert ("Core", "Last Modified By") not in after or after[("Core", "Last Modified By")] == creator
    with zipfile.ZipFile(out) as z:
        names = set(z.namelist())
        assert not gone & names
        assert {"docProps/core.xml", "docProps/app.xml"} <= names
        for info in z.infolist():
            if info.filename.startswith("docProps/"):
                assert info.date_time == (1980, 1, 1, 0, 0, 0)


def test_overwrite_replaces_the_original_after_a_backup(run, sample):
    original = sample.read_bytes()
    r = run("normalize", sample, "--preset", "morvantel", "--overwrite", "--json")
    assert r.code == 0, r.out + r.err
    result = r.json()[0]
    assert result["status"] == "Blandified"
    backup = result["backupPath"]
    assert open(backup, "rb").read() == original
    assert fields(run, sample)[("Core", "Creator")] == "Morvantel"
    assert [p for p in os.listdir(sample.parent) if ".blandify-" in p] == []


def test_a_package_that_cannot_be_cleaned_leaves_nothing(run, tmp_path):
    bad = tmp_path / "bad.docx"
    with zipfile.ZipFile(bad, "w") as z:
        z.writestr("[Content_Types].xml", "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'/>")
    r = run("normalize", bad, "--preset", "privacy", "--json")
    assert r.code == 1
    assert r.json()[0]["status"] == "Error"
    assert sorted(os.listdir(tmp_path)) == ["bad.docx"]


@pytest.mark.parametrize("preset", ["morvantel", "personal"])
def test_a_far_created_date_keeps_its_instant(run, corpus, tmp_path, preset):
    # 1601-01-01 is what Windows writes for "no date"; it lies outside the
    # system clock's nanosecond range, as do 0001 and 9999.
    src = corpus / "pptx" / "tika__testPPT_embedded_two_slides.pptx"
    assert fields(run, src)[("Core", "Created")] == "1601-01-01T00:00:00Z"
    out = tmp_path / "out.pptx"
    r = run("normalize", src, "--preset", preset, "--name", "Ana", "--output", out, "--json")
    assert r.code == 0, r.out + r.err
    result = r.json()[0]
    assert result["status"] == "Blandified"
    assert [c for c in result["changes"] or [] if c["key"] == "Created"] == []
    with zipfile.ZipFile(out) as z:
        core = z.read("docProps/core.xml").decode()
    assert '<dcterms:created xsi:type="dcterms:W3CDTF">1601-01-01T00:00:00Z</dcterms:created>' in core
    assert fields(run, out)[("Core", "Created")] == "1601-01-01T00:00:00Z"
