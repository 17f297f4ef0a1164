"""Office inspection on the shared corpus: no crash, actionable errors, and
property values that agree with an independent reader (ExifTool)."""
import collections
import json
import os
import pathlib
import re
import shutil
import subprocess

import pytest

KINDS = ("docx", "xlsx", "pptx")

# Texts an Office inspection error may start with: the reader's own contexts,
# the structure and entry-name checks, and the ZIP layer passed through.
ERROR_PREFIXES = (
    "open Office package: ",
    "validate Office package: ",
    "invalid Office package: ",
    "OOXML package exceeds safe limits: ",
    "Office package part ",
    "parse docProps/",
    "scan word/document.xml for tracked changes: ",
    "zip: ",
    "unexpected EOF",
)

ENCRYPTED = "this is an encrypted or legacy Office document, not an Office Open XML package"

# Our key -> the ExifTool tags (-G1, -n) that carry the same property. The
# prefixed forms appear when a part's root element has a namespace prefix.
EXIFTOOL_TAGS = {
    ("Core", "Title"): ["XMP-dc:Title"],
    ("Core", "Subject"): ["XMP-dc:Subject"],
    ("Core", "Creator"): ["XMP-dc:Creator", "XML:CorePropertiesCreator"],
    ("Core", "Description"): ["XMP-dc:Description"],
    ("Core", "Keywords"): ["XML:Keywords"],
    ("Core", "Last Modified By"): ["XML:LastModifiedBy", "XML:CorePropertiesLastModifiedBy"],
    ("Core", "Created"): ["XML:CreateDate", "XML:CorePropertiesCreated"],
    ("Core", "Modified"): ["XML:ModifyDate", "XML:CorePropertiesModified"],
    ("Core", "Category"): ["XML:Category"],
    ("Core", "Revision"): ["XML:RevisionNumber", "XML:CorePropertiesRevision"],
    ("Application", "Application"): ["XML:Application", "XML:PropertiesApplication"],
    ("Application", "AppVersion"): ["XML:AppVersion", "XML:PropertiesAppVersion"],
    ("Application", "Company"): ["XML:Company", "XML:PropertiesCompany"],
    ("Application", "Manager"): ["XML:Manager", "XML:PropertiesManager"],
    ("Application", "Template"): ["XML:Template", "XML:PropertiesTemplate"],
    ("Application", "TotalTime"): ["XML:TotalEditTime", "XML:PropertiesTotalTime"],
}


def office_files(corpus):
    return sorted(p for kind in KINDS for p in (corpus / kind).iterdir() if p.suffix.lower() == "." + kind)


def inspect(run, paths, binary=None):
    r = run("inspect", "--json", *paths, timeout=600, binary=binary)
    assert r.code in (0, 1), r.err
    reports = r.json()
    assert len(reports) == len(paths)
    return reports


def normalise_text(value):
    # ExifTool decodes the _xHHHH_ escapes of Office text; compare decoded,
    # with runs of white space as one space.
    value = re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), str(value))
    return " ".join(value.split())


def normalise_date(value):
    # "2024-01-02T03:04:05Z" and ExifTool's "2024:01:02 03:04:05Z": the
    # date and time digits, whatever the punctuation.
    return re.sub(r"\D", "", str(value))[:14]


def agrees(key, ours, theirs):
    if key in ("Created", "Modified"):
        return normalise_date(ours) == normalise_date(theirs)
    if isinstance(theirs, (int, float)) and not isinstance(theirs, bool):
        try:
            return float(ours) == float(theirs)
        except ValueError:
            return False
    return normalise_text(ours) == normalise_text(theirs)


def custom_collisions(report):
    # ExifTool files custom properties under XML:<Name> too, so a custom
    # property named like an extended one hides it there.
    return {re.sub(r"[^0-9a-z]", "", f["key"].lower()) for f in report["fields"] if f["section"] == "Custom"}


def exiftool_disagreements(report, exif):
    problems = []
    fields = [f for f in report["fields"] if (f["section"], f["key"]) in EXIFTOOL_TAGS]
    hidden = custom_collisions(report)
    for (section, key), tags in EXIFTOOL_TAGS.items():
        ours = [f["value"] for f in fields if (f["section"], f["key"]) == (section, key)]
        theirs = [exif[t] for t in tags if t in exif and normalise_text(exif[t]) != ""]
        if any(re.sub(r"^xml:(properties|coreproperties)?", "", t.lower()) in hidden for t in tags):
            continue
        if not ours and not theirs:
            continue
        if len(ours) != 1 or not theirs:
            problems.append(f"{section}/{key}: ours {ours!r}, ExifTool {theirs!r}")
        elif not agrees(key, ours[0], theirs[0]):
            problems.append(f"{section}/{key}: ours {ours[0]!r}, ExifTool {theirs[0]!r}")
    return problems


@pytest.mark.slow
def test_corpus_inspects_and_agrees_with_exiftool(run, corpus, summary):
    if not shutil.which("exiftool"):
        pytest.skip("exiftool not installed (libimage-exiftool-perl)")
    paths = office_files(corpus)
    reports = inspect(run, paths)
    ready = [r for r in reports if r["status"] == "Ready"]
    exif = {e["SourceFile"]: e for e in json.loads(subprocess.run(
        ["exiftool", "-j", "-G1", "-a", "-n", *[r["path"] for r in ready]],
        capture_output=True, text=True, check=False).stdout)}

    problems = {}
    for r in reports:
        if r["status"] == "Ready":
            assert r["fields"] is not None and r["risk"]["level"] in ("High", "Medium", "Low", "Clean")
            found = exiftool_disagreements(r, exif[r["path"]])
            if found:
                problems[r["name"]] = found
        else:
            assert r["status"] == "Error", r
            assert r["error"].startswith(ERROR_PREFIXES), r["error"]
            assert r["nextAction"] == "Try opening it in Office and saving a fresh copy.", r
    assert problems == {}

    kinds = collections.Counter(
        re.sub(r'"[^"]*"|\S+\.xml|\d+', "…", r["error"]) for r in reports if r["status"] == "Error")
    summary("\n".join([f"Office corpus: {len(ready)} Ready, {len(reports) - len(ready)} Error",
                        *(f"  {n:3d}  {kind}" for kind, n in kinds.most_common())]))


def test_inspect_sample_docx(run, tmp_path):
    root = pathlib.Path(__file__).resolve().parents[2]
    subprocess.run(["/usr/bin/python3", str(root / "scripts" / "make-samples.py"), str(tmp_path)], check=True)
    [report] = inspect(run, [tmp_path / "sample-report.docx"])
    assert report["status"] == "Ready"
    assert [(f["section"], f["key"], f["value"]) for f in report["fields"]] == [
        ("Application", "Application", "LibreOffice/7.6"),
        ("Application", "Company", "Example Ltd"),
        ("Application", "Manager", "Cara Example"),
        ("Core", "Created", "2024-05-01T12:03:09Z"),
        ("Core", "Creator", "Ana Example"),
        ("Core", "Last Modified By", "Ben Example"),
        ("Core", "Modified", "2024-05-02T08:00:00Z"),
        ("Core", "Title", "Quarterly report"),
        ("Custom", "Client", "Internal project"),
        ("Office Package", "Word comments", "word/comments.xml"),
        ("Office Package", "Word revisions or comment anchors", "word/document.xml"),
    ]
    assert report["suspicious"] == ["libreoffice"]
    assert report["summary"] == "11 metadata fields, 1 suspicious trace(s)"
    assert report["risk"]["level"] == "High"


def binaries():
    # The sanitizer build, when there is one, turns a memory fault that the
    # plain build survives by luck into a failure.
    asan = os.environ.get("BLANDIFY_ASAN_BIN")
    return [None] + ([asan] if asan and os.path.exists(asan) else [])


@pytest.mark.parametrize("binary", binaries(), ids=lambda b: "asan" if b else "plain")
def test_hostile_packages_never_crash(run, corpus, binary):
    paths = sorted(p for p in (corpus / "hostile").iterdir() if p.suffix in (".docx", ".xlsx", ".pptx"))
    reports = inspect(run, paths, binary)
    by_name = {r["name"]: r for r in reports}
    for r in reports:
        assert r["status"] in ("Ready", "Error"), r
        if r["status"] == "Error":
            assert r["error"].startswith(ERROR_PREFIXES), r["error"]
    for name in ("oxsdk__document with password.docx", "oxsdk__encrypted_pptx.pptx",
                 "poi__protected_agile.docx", "poi__protected_sha512.xlsx",
                 "tika__testEXCEL_protected_passtika.xlsx", "tika__testPPT_protected_passtika.pptx"):
        assert by_name[name]["error"] == f"open Office package: zip: not a valid zip file ({ENCRYPTED})"
