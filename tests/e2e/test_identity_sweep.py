"""The privacy promise over the whole corpus, judged by ExifTool: after a
privacy clean, no author, creator, user name, location or camera serial
remains in a cleaned file (its property parts, its XMP, the images inside
it) unless that file's result warned about it.

Prints a count of what ExifTool still found and how much of it was warned
about, so the figures can be quoted."""
import json
import pathlib
import re
import shutil
import subprocess
import zipfile

import pytest

pytestmark = pytest.mark.slow

DOCUMENTS = (".docx", ".xlsx", ".pptx", ".pdf")
IMAGES = (".jpg", ".jpeg", ".png", ".tif", ".tiff")
# Tag names (without their group) that say who made a file or where.
IDENTITY_TAGS = re.compile(r"^(Author|Authors|Creator|LastModifiedBy|Company|Manager|Artist|OwnerName|"
                           r"CameraOwnerName|By-line|Writer-Editor|SerialNumber|BodySerialNumber|"
                           r"LensSerialNumber|InternalSerialNumber|GPS.*)$")
# A user's own folder in a path: Windows, UNC, macOS, Linux.
USER_PATH = re.compile(r"(?i)([a-z]:[\\/]+(users|documents and settings)[\\/]+[^\\/]+|\\\\[^\\/]+\\[^\\/]+|"
                       r"/Users/[^/]+|/home/[^/]+)")
IGNORED_GROUPS = ("ExifTool:", "System:", "File:", "ZIP:", "Composite:")


def exiftool(paths):
    if not paths:
        return []
    proc = subprocess.run(["exiftool", "-a", "-G1", "-ee", "-j", "-q", "-q", *map(str, paths)],
                          capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
    return json.loads(proc.stdout or "[]")


def identity_in(record):
    found = []
    for key, value in record.items():
        if key.startswith(IGNORED_GROUPS) or key == "SourceFile":
            continue
        text = value if isinstance(value, str) else json.dumps(value)
        if not text.strip():
            continue
        tag = key.split(":", 1)[-1]
        if IDENTITY_TAGS.match(tag) or USER_PATH.search(text):
            found.append((key, text))
    return found


def images_inside(package, into):
    """The images of an Office package, written out for ExifTool."""
    out = []
    with zipfile.ZipFile(package) as z:
        for i, name in enumerate(z.namelist()):
            if name.lower().endswith(IMAGES):
                target = into / f"{i}{pathlib.PurePosixPath(name).suffix.lower()}"
                target.write_bytes(z.read(name))
                out.append((name, target))
    return out


def warned(value, key, warnings):
    text = " ".join(warnings)
    if key.split(":", 1)[-1].startswith("GPS") or key.startswith(("EXIF", "IFD", "XMP-tiff", "GPS", "MakerNotes",
                                                                    "PNG", "IPTC", "Photoshop", "XMP-exif")):
        return "image" in text.lower()
    return value[:24] in text


def test_privacy_clean_leaves_no_unnamed_identity(blandify_bin, corpus, tmp_path):
    inputs = tmp_path / "in"
    inputs.mkdir()
    for source in sorted(corpus.rglob("*")):
        if source.is_file() and source.suffix.lower() in DOCUMENTS:
            shutil.copyfile(source, inputs / f"{source.parent.name}__{source.name}")
    proc = subprocess.run([blandify_bin, "batch", str(inputs), "--preset", "privacy", "--output",
                           str(tmp_path / "out"), "--json"], capture_output=True, text=True, timeout=1800,
                          stdin=subprocess.DEVNULL)
    assert proc.returncode in (0, 1), proc.stderr
    results = json.loads(proc.stdout)["results"]
    cleaned = [r for r in results if r["status"] == "Blandified"]
    assert cleaned

    media = tmp_path / "media"
    media.mkdir()
    found, unwarned = 0, []
    records = {r["SourceFile"]: r for r in exiftool([r["outputPath"] for r in cleaned])}
    for result in cleaned:
        output = result["outputPath"]
        warnings = result.get("warnings") or []
        leaks = identity_in(records.get(output, {}))
        if output.lower().endswith((".docx", ".xlsx", ".pptx")):
            folder = media / pathlib.Path(output).name
            folder.mkdir()
            inside = images_inside(output, folder)
            by_file = {r["SourceFile"]: r for r in exiftool([p for _, p in inside])}
            for name, path in inside:
                leaks += [(f"{name} {k}", v) for k, v in identity_in(by_file.get(str(path), {}))]
        for key, value in leaks:
            found += 1
            if not warned(value, key.split(" ")[-1], warnings):
                unwarned.append(f"{pathlib.Path(output).name}: {key} = {value[:80]}")
    print(f"\nidentity sweep: {len(cleaned)} cleaned files; ExifTool found {found} identity values, "
          f"{found - len(unwarned)} of them named by a warning, {len(unwarned)} not")
    assert not unwarned, "\n".join(unwarned[:60])
