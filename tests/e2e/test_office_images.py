"""Metadata in the pictures of Office packages, against real producers and
readers: Pillow makes JPEGs and PNGs with camera, owner, GPS and orientation
data, python-docx puts them in a document; the deck is a corpus presentation
whose picture is replaced by ours (python-pptx is not installed here), under
its PNG name, so the picture is known by its bytes, not its name. ExifTool
reads what remains in the cleaned pictures and Pillow decodes them."""
import io
import json
import shutil
import subprocess
import zipfile

import pytest

PIL = pytest.importorskip("PIL")
from PIL import Image, PngImagePlugin  # noqa: E402

docx = pytest.importorskip("docx")

DECK = "pptx/pandoc__speaker-notes-templated.pptx"
DECK_PICTURE = "ppt/media/image1.png"
IDENTITY = ("GPS", "Serial", "Artist", "Owner", "Software", "Make", "Model", "Author", "Comment", "XMP")


def picture():
    image = Image.new("RGB", (64, 48))
    image.putdata([((x * 4) % 256, (y * 5) % 256, (x * y) % 256) for y in range(48) for x in range(64)])
    return image


def exif(orientation):
    e = Image.Exif()
    e[0x010F] = "Examplecam"
    e[0x0110] = "EX-1"
    e[0x013B] = "Ana Example"
    e[0x0131] = "Photo Editor 3.1"
    e[0x0112] = orientation
    e[0x8769] = {0xA431: "SN-0042", 0xA430: "Ana Owner"}
    e[0x8825] = {1: "N", 2: (48.0, 51.0, 30.0), 3: "E", 4: (2.0, 17.0, 40.0)}
    return e


def jpeg(orientation):
    out = io.BytesIO()
    picture().save(out, "JPEG", quality=90, exif=exif(orientation), comment=b"taken by Ana Example")
    return out.getvalue()


def png():
    info = PngImagePlugin.PngInfo()
    info.add_text("Author", "Ana Example")
    info.add_itxt("Comment", "holiday", zip=True)
    out = io.BytesIO()
    picture().save(out, "PNG", pnginfo=info, exif=exif(1))
    return out.getvalue()


def media(path):
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist() if "/media/" in n}


def exiftool_tags(data, tmp_path, name):
    f = tmp_path / name
    f.write_bytes(data)
    proc = subprocess.run(["exiftool", "-j", "-a", "-G1", "-ee", str(f)], capture_output=True, text=True,
                          timeout=60)
    tags = json.loads(proc.stdout)[0]
    return {k: v for k, v in tags.items() if not k.startswith(("File:", "System:", "ExifTool:", "SourceFile"))}


def pixels(data):
    return Image.open(io.BytesIO(data)).convert("RGB").tobytes()


@pytest.fixture
def document(tmp_path):
    pictures = {"rotated.jpg": jpeg(6), "upright.jpg": jpeg(1), "tagged.png": png()}
    d = docx.Document()
    for name, data in pictures.items():
        (tmp_path / name).write_bytes(data)
        d.add_picture(str(tmp_path / name))
    path = tmp_path / "photos.docx"
    d.save(path)
    return path


@pytest.fixture
def deck(tmp_path, corpus):
    path = tmp_path / "deck.pptx"
    with zipfile.ZipFile(corpus / DECK) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = jpeg(3) if item.filename == DECK_PICTURE else src.read(item.filename)
            dst.writestr(item, data)
    return path


def clean(run, path, preset):
    r = run("normalize", path, "--preset", preset, "--name", "Bo Example", "--json")
    assert r.code == 0, r.err
    result = r.json()[0]
    return path.with_name(path.stem + ".blandified" + path.suffix), result


def assert_stripped(source, output, tmp_path):
    before, after = media(source), media(output)
    assert sorted(before) == sorted(after)
    for name, data in before.items():
        tags = exiftool_tags(after[name], tmp_path, name.replace("/", "_"))
        assert not [k for k in tags if any(word in k for word in IDENTITY)], (name, tags)
        assert pixels(after[name]) == pixels(data), name
        was = Image.open(io.BytesIO(data)).getexif().get(0x0112, 1)
        assert Image.open(io.BytesIO(after[name])).getexif().get(0x0112, 1) == was, name
        assert len(after[name]) < len(data), name


def test_privacy_strips_pictures_of_a_document_without_changing_them(run, document, tmp_path):
    out, result = clean(run, document, "privacy")
    assert_stripped(document, out, tmp_path)
    assert not [w for w in result.get("warnings") or [] if "image" in w]
    rotated = [d for n, d in media(out).items() if Image.open(io.BytesIO(d)).getexif().get(0x0112) == 6]
    assert len(rotated) == 1
    loaded = docx.Document(out)
    assert len(loaded.inline_shapes) == 3
    # Cleaning the clean copy again changes no picture.
    again, _ = clean(run, out, "privacy")
    assert media(again) == media(out)


def test_privacy_strips_a_jpeg_stored_under_a_png_name(run, deck, tmp_path):
    out, _ = clean(run, deck, "privacy")
    assert_stripped(deck, out, tmp_path)
    assert Image.open(io.BytesIO(media(out)[DECK_PICTURE])).getexif().get(0x0112) == 3


def test_other_presets_warn_and_leave_pictures_alone(run, document):
    r = run("report", document, "--preset", "personal", "--json")
    assert r.code == 0, r.err
    preview = r.json()[0]
    # python-docx's template brings a thumbnail with metadata of its own.
    expected = ["3 images carry a GPS location in their metadata (word/media/image1.jpg and 2 more).",
                "4 images carry metadata such as camera, author or editing details (word/media/image1.jpg and 3 "
                "more)."]
    assert [w for w in preview.get("warnings") or [] if "image" in w] == expected
    found = {(f["key"], f["value"]) for f in preview["file"]["fields"] if f["section"] == "Office Package"}
    assert ("Image metadata with GPS location", "word/media/image1.jpg") in found

    out, result = clean(run, document, "personal")
    assert [w for w in result.get("warnings") or [] if "image" in w] == expected
    assert result["message"] == "Cleaned copy created with warnings"
    assert media(out) == media(document)


def test_privacy_preview_promises_the_removal(run, document):
    r = run("report", document, "--preset", "privacy", "--json")
    preview = r.json()[0]
    assert not [w for w in preview.get("warnings") or [] if "image" in w]
    removed = {(c["key"], c["before"]) for c in preview["willRemove"]}
    assert ("Image metadata with GPS location", "word/media/image2.jpg") in removed, removed


@pytest.mark.slow
def test_libreoffice_opens_the_cleaned_packages(run, document, deck, tmp_path):
    if shutil.which("soffice") is None:
        pytest.fail("soffice not found; scripts/install-deps --tests installs LibreOffice")
    outs = [clean(run, path, "privacy")[0] for path in (document, deck)]
    profile = (tmp_path / "lo-profile").as_uri()
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--norestore", "--convert-to",
                    "pdf", "--outdir", str(tmp_path / "pdf"), *map(str, outs)], capture_output=True, timeout=300,
                   stdin=subprocess.DEVNULL)
    for out in outs:
        pdf = tmp_path / "pdf" / (out.stem + ".pdf")
        assert pdf.exists() and pdf.stat().st_size > 0, out.name


@pytest.mark.slow
def test_corpus_pictures_decode_the_same_and_lose_their_metadata(run, corpus, tmp_path):
    """Every corpus package with pictures, cleaned under privacy: each
    picture that changed decodes to the same pixels and keeps only what
    shows (ExifTool finds no EXIF beyond the orientation, no XMP, IPTC,
    Photoshop, comment or text chunk)."""
    metadata_groups = ("XMP", "IPTC", "Photoshop", "Ducky", "ExifIFD", "GPS", "IFD1", "MPF", "FlashPix")
    changed = 0
    for src in sorted(p for ext in ("docx", "xlsx", "pptx") for p in corpus.glob(f"*/*.{ext}")):
        try:
            before = media(src)
        except zipfile.BadZipFile:
            continue
        if not before:
            continue
        out_dir = tmp_path / f"{src.parent.name}-{src.name}"
        out_dir.mkdir()
        r = run("normalize", src, "--preset", "privacy", "--output", out_dir, "--json")
        if r.code != 0:
            continue  # refused for reasons of its own, covered elsewhere
        after = media(next(out_dir.iterdir()))
        for name, data in before.items():
            if after.get(name, data) == data:
                continue
            changed += 1
            assert pixels(after[name]) == pixels(data), (src.name, name)
            tags = exiftool_tags(after[name], tmp_path, "probe")
            left = [k for k in tags if k.split(":")[0] in metadata_groups or k.split(":")[-1] in
                    ("Comment", "ModifyDate", "Software", "Artist", "Make", "Model")]
            assert not left, (src.name, name, left)
    print(f"\ncorpus pictures stripped: {changed}")
    assert changed > 0
