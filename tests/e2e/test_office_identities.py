"""Local paths and names of people that Office packages carry outside their
property parts: removed by the privacy preset where that changes nothing the
document shows, and named in the preview and the result wherever they stay.

Real files: corpus workbooks that Excel saved with the folder they lived in
(x15ac:absPath) and with personal views, Word files with tracked changes, a
presentation with comment authors, documents linking local files; and a Word
document made with python-docx to which the attached template is added as
Word writes it. The slow test converts sources and cleaned copies with
LibreOffice and compares their text.
"""
import pathlib
import re
import shutil
import subprocess
import zipfile

import pytest

TEMPLATE_PATH = r"C:\Users\Ana Example\AppData\Roaming\Microsoft\Templates\Normal.dotm"
TEMPLATE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/attachedTemplate"


def normalize(run, path, preset, out_dir, dry_run=False):
    args = ["normalize", path, "--preset", preset, "--name", "Ana", "--json"]
    args += ["--dry-run"] if dry_run else ["--output", out_dir / f"{preset}-{path.name}"]
    r = run(*args)
    assert r.code == 0, r.out + r.err
    [doc] = r.json()
    return doc


def clean(run, path, preset, out_dir):
    """(the preview's warnings, the result's warnings, the cleaned path)."""
    preview = normalize(run, path, preset, out_dir, dry_run=True)
    result = normalize(run, path, preset, out_dir)
    return preview.get("warnings") or [], result.get("warnings") or [], result["outputPath"]


def part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode("utf-8")


def with_template(tmp_path):
    """A python-docx document given an attached template the way Word writes
    one: w:attachedTemplate in word/settings.xml, its external relationship in
    word/_rels/settings.xml.rels."""
    import docx

    made = tmp_path / "made.docx"
    document = docx.Document()
    document.add_paragraph("Quarterly figures for the board.")
    document.save(made)
    out = tmp_path / "template.docx"
    with zipfile.ZipFile(made) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        names = src.namelist()
        for info in src.infolist():
            data = src.read(info)
            if info.filename == "word/settings.xml":
                data = re.sub(rb"(<w:settings\b[^>]*>)", rb'\1<w:attachedTemplate r:id="rIdTpl"/>', data, count=1)
                assert b"attachedTemplate" in data and b"xmlns:r=" in data
            dst.writestr(info, data)
        assert "word/_rels/settings.xml.rels" not in names
        dst.writestr("word/_rels/settings.xml.rels",
                     '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                     f'<Relationship Id="rIdTpl" Type="{TEMPLATE_TYPE}" Target="file:///{TEMPLATE_PATH}" '
                     'TargetMode="External"/></Relationships>')
    return out


WORKBOOKS = [
    ("xlsx/poi__simple-monthly-budget.xlsx",
     'Workbook save location at the local path "C:\\Users\\Johannes\\Documents\\" remains, naming the user '
     'account "Johannes" (xl/workbook.xml).'),
    ("xlsx/sheetjs__metadata_2019.xlsx",
     'Workbook save location at the local path "/Users/sheetjs/Desktop/" remains, naming the user account '
     '"sheetjs" (xl/workbook.xml).'),
    ("xlsx/openpyxl__print_area_table_defined_name.xlsx",
     'Workbook save location at the local path "C:\\Users\\hrgadmin\\Desktop\\1843\\QT\\" remains, naming '
     'the user account "hrgadmin" (xl/workbook.xml).'),
]


@pytest.mark.parametrize("name,warning", WORKBOOKS)
def test_workbook_save_folder(run, corpus, tmp_path, name, warning):
    source = corpus / name
    assert b"absPath" in part(source, "xl/workbook.xml").encode()
    preview, result, out = clean(run, source, "personal", tmp_path)
    assert warning in preview and warning in result
    assert "absPath" in part(out, "xl/workbook.xml")

    preview, result, out = clean(run, source, "privacy", tmp_path)
    workbook = part(out, "xl/workbook.xml")
    assert "absPath" not in workbook and "AlternateContent" not in workbook
    assert not [w for w in preview + result if "save location" in w]
    # Everything else of the workbook part is as it was.
    assert workbook == re.sub(r"<mc:AlternateContent\b.*?</mc:AlternateContent>", "",
                              part(source, "xl/workbook.xml"), count=1, flags=re.S)


def test_attached_template(run, tmp_path):
    import docx

    source = with_template(tmp_path)
    warning = (f'Attached template at the local path "{TEMPLATE_PATH}" remains, naming the user account '
               '"Ana Example" (word/_rels/settings.xml.rels).')
    preview, result, out = clean(run, source, "morvantel", tmp_path)
    assert warning in preview and warning in result

    preview, result, out = clean(run, source, "privacy", tmp_path)
    assert "attachedTemplate" not in part(out, "word/settings.xml")
    assert "attachedTemplate" not in part(out, "word/_rels/settings.xml.rels")
    assert not [w for w in preview + result if "template" in w]
    assert [p.text for p in docx.Document(out).paragraphs] == ["Quarterly figures for the board."]


def test_custom_views(run, corpus, tmp_path):
    source = corpus / "xlsx/oxsdk__SharedWorkbook.xlsx"
    preview, result, out = clean(run, source, "personal", tmp_path)
    named = [w for w in result if w.startswith("Excel custom view")]
    assert named and '"emilioc - Personal View"' in named[0] and named[0] in preview

    preview, result, out = clean(run, source, "privacy", tmp_path)
    assert not [w for w in preview + result if w.startswith("Excel custom view")]
    with zipfile.ZipFile(out) as z:
        for name in z.namelist():
            if name.startswith("xl/") and name.endswith(".xml"):
                assert b"customWorkbookView" not in z.read(name) and b"customSheetView" not in z.read(name), name


PEOPLE = [
    ("docx/poi__delins.docx", "privacy", "Tracked changes by pavel remain (word/document.xml)."),
    ("docx/pandoc__track_changes_move.docx", "personal", "Tracked changes by Jesse Rosenthal remain"),
    ("pptx/tika__testComment.pptx", "personal", "PowerPoint's list of comment authors names "),
    ("docx/tika__testWORD_2006ml.docx", "personal", "Word's list of reviewers names "),
    ("docx/pydocx__shp-inline-shape-access.docx", "privacy",
     'Linked image at the local path "/Users/scanny/Dropbox/src/python-docx/features/steps/test_files/'
     'monty-truth.png" remains, with 1 more like it, naming the user account "scanny"'),
    ("pptx/tika__testPPT_embedded_two_slides.pptx", "privacy",
     'Linked media at the local path "C:\\Documents and Settings\\Nick\\Desktop\\Embeded\\empty.mp3" remains, '
     'naming the user account "Nick"'),
]


@pytest.mark.parametrize("name,preset,warning", PEOPLE)
def test_what_stays_is_named(run, corpus, tmp_path, name, preset, warning):
    preview, result, _ = clean(run, corpus / name, preset, tmp_path)
    assert [w for w in result if w.startswith(warning)], result
    assert preview == result


def test_privacy_drops_lists_of_people(run, corpus, tmp_path):
    for name in ("pptx/tika__testComment.pptx", "docx/tika__testWORD_2006ml.docx"):
        preview, result, out = clean(run, corpus / name, "privacy", tmp_path)
        assert not [w for w in preview + result if "list of" in w], name


def pdf_text(pdf):
    return subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout


def restored(source, cleaned_copy, to):
    """The cleaned copy with the parts this clean takes identity out of put
    back as the source had them: the same clean without those removals."""
    touched = re.compile(r"xl/workbook\.xml|xl/(work|chart)sheets/[^/]+\.xml|word/(_rels/)?settings\.xml(\.rels)?")
    put_back = 0
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(cleaned_copy) as out, \
            zipfile.ZipFile(to, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in out.infolist():
            data = out.read(info)
            if touched.fullmatch(info.filename) and src.read(info.filename) != data:
                data = src.read(info.filename)
                put_back += 1
            dst.writestr(info, data)
    assert put_back > 0, cleaned_copy
    return to


@pytest.mark.slow
def test_libreoffice_shows_the_same_without_them(run, corpus, tmp_path):
    """LibreOffice renders a privacy clean exactly as it renders the same
    clean with the saved-in folder, custom views and template left in."""
    if shutil.which("soffice") is None:
        pytest.fail("soffice not found; scripts/install-deps --tests installs LibreOffice")
    sources = [corpus / name for name, _ in WORKBOOKS]
    sources += [corpus / "xlsx/oxsdk__SharedWorkbook.xlsx",
                corpus / "xlsx/poi__workbookProtection_workbook_revision_protected.xlsx",
                with_template(tmp_path)]
    pairs = []
    for i, source in enumerate(sources):
        _, _, out = clean(run, source, "privacy", tmp_path)
        without = tmp_path / f"without{i}{source.suffix}"
        shutil.copyfile(out, without)
        pairs.append((without, restored(source, out, tmp_path / f"with{i}{source.suffix}")))
    pdfs = tmp_path / "pdf"
    profile = (tmp_path / "lo-profile").as_uri()
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--norestore", "--convert-to",
                    "pdf", "--outdir", str(pdfs), *[str(p) for pair in pairs for p in pair]],
                   capture_output=True, timeout=600, stdin=subprocess.DEVNULL)
    for without, with_ in pairs:
        a, b = pdfs / (without.stem + ".pdf"), pdfs / (with_.stem + ".pdf")
        assert a.exists() and b.exists(), without
        assert pdf_text(a) == pdf_text(b), without
