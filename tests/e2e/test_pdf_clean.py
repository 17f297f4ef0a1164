"""PDF cleaning as a user sees it: what the result says against what the
cleaned file really holds. pikepdf builds the fixtures; the cleaned files are
read again by `blandify inspect`, pikepdf and pdftotext."""
import pathlib
import subprocess

import pikepdf
import pytest

CONTENT = b"BT /F1 12 Tf 72 720 Td (Quarterly figures) Tj ET"


def new_pdf():
    """One page with a line of text."""
    pdf = pikepdf.new()
    pdf.add_blank_page()
    page = pdf.pages[0]
    page.Contents = pdf.make_stream(CONTENT)
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica)))
    return pdf


def clean(run, path, *flags):
    r = run("clean", path, "--json", *flags)
    return r.code, r.json()[0]


def cleaned(path):
    return pathlib.Path(path).with_name(pathlib.Path(path).stem + ".blandified.pdf")


def inspect(run, path):
    return run("inspect", path, "--json").json()[0]


def test_info_object_the_document_also_refers_to_loses_its_keys(run, tmp_path):
    src = tmp_path / "s.pdf"
    pdf = new_pdf()
    pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(Author=pikepdf.String("Alice Secret"),
                                                            Company=pikepdf.String("Acme Secret")))
    pdf.Root.X = pdf.trailer.Info
    pdf.save(src)
    code, result = clean(run, src)
    assert (code, result["message"]) == (0, "Cleaned copy created")
    assert [(c["key"], c["before"]) for c in result["removed"]] == [("Author", "Alice Secret")]
    data = cleaned(src).read_bytes()
    assert b"Alice Secret" not in data and b"Acme Secret" not in data
    with pikepdf.open(cleaned(src)) as out:
        assert dict(out.Root.X) == {} and dict(out.trailer.Info) == {}
