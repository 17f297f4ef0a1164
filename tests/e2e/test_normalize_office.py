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


def with_folder_records(src, dst, folder_data=None):
    """Copies the package at src to dst with folder records before its parts,
    as WPS Office, ONLYOFFICE and LibreOffice write them: stored or as an empty
    deflate stream; folder_data puts data into the "word/" one."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for name, method in (("_rels/", zipfile.ZIP_STORED), ("docProps/", zipfile.ZIP_DEFLATED),
                             ("word/", zipfile.ZIP_DEFLATED)):
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            if name == "word/" and folder_data is not None:
                with zout.open(info, "w") as f:
                    f.write(folder_data)
            else:
                zout.writestr(info, b"")
        for item in zin.infolist():
            zout.writestr(item, zin.read(item))
    return dst


def test_folder_records_are_skipped_and_left_out(run, sample, tmp_path):
    src = with_folder_records(sample, tmp_path / "folders.docx")
    assert fields(run, src) == fields(run, sample)
    report = run("report", src, "--preset", "privacy", "--json")
    assert report.code == 0, report.out + report.err
    for preset in ("privacy", "morvantel"):
        out = tmp_path / f"out-{preset}.docx"
        r = run("normalize", src, "--preset", preset, "--output", out, "--json")
        assert r.code == 0, r.out + r.err
        assert r.json()[0]["status"] == "Blandified"
        with zipfile.ZipFile(out) as z:
            assert [n for n in z.namelist() if n.endswith("/")] == []
            assert "word/document.xml" in z.namelist()


def test_a_folder_record_holding_data_is_refused(run, sample, tmp_path):
    src = with_folder_records(sample, tmp_path / "holding.docx", folder_data=b"<x/>")
    r = run("inspect", src, "--json")
    assert r.code == 1
    assert r.json()[0]["error"] == 'invalid Office package: unsafe zip entry "word/"'
    r = run("normalize", src, "--preset", "privacy", "--json")
    assert r.code == 1
    assert r.json()[0]["status"] == "Error"
    assert [p for p in os.listdir(tmp_path) if "blandified" in p or ".blandify-" in p] == []


@pytest.fixture
def forecast_xlsx(tmp_path):
    """A workbook whose first sheet computes from a sheet named after an
    online editor, through a formula and a defined name."""
    import openpyxl
    from openpyxl.workbook.defined_name import DefinedName

    wb = openpyxl.Workbook()
    summary = wb.active
    summary.title = "Summary"
    forecast = wb.create_sheet("Google Forecast")
    forecast["A1"] = 21
    summary["A1"] = "='Google Forecast'!A1*2"
    summary["B1"] = "=Google_Total+1"
    wb.defined_names.append(DefinedName("Google_Total", attr_text="'Google Forecast'!$A$1"))
    path = tmp_path / "forecast.xlsx"
    wb.save(path)
    return path


KEPT_SHEET = ('Sheet name "Google Forecast" still contains a generator term (xl/workbook.xml). '
              "Blandify leaves it as it is because formulas refer to it by name.")


def clean_forecast(run, src, tmp_path):
    out = tmp_path / "out.xlsx"
    r = run("normalize", src, "--preset", "privacy", "--output", out, "--json")
    assert r.code == 0, r.out + r.err
    result = r.json()[0]
    assert result["status"] == "Blandified"
    return out, result


def test_privacy_keeps_sheet_names_formulas_refer_to(run, forecast_xlsx, tmp_path):
    import openpyxl

    out, result = clean_forecast(run, forecast_xlsx, tmp_path)
    assert KEPT_SHEET in result["warnings"]
    wb = openpyxl.load_workbook(out)
    assert wb.sheetnames == ["Summary", "Google Forecast"]
    assert wb["Summary"]["A1"].value == "='Google Forecast'!A1*2"
    assert [d.name for d in wb.defined_names.definedName] == ["Google_Total"]


@pytest.mark.slow
def test_formulas_still_evaluate_after_a_privacy_clean(run, forecast_xlsx, tmp_path):
    out, _ = clean_forecast(run, forecast_xlsx, tmp_path)
    csv_dir = tmp_path / "csv"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{tmp_path / 'profile'}", "--headless", "--norestore",
                    "--convert-to", "csv", "--outdir", str(csv_dir), str(out)],
                   check=True, capture_output=True, timeout=180)
    assert (csv_dir / "out.csv").read_text().strip() == "42,22"
