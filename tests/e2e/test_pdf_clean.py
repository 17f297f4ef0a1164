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


def xmp(pdf, creator):
    return pdf.make_stream(
        b'<?xpacket begin=""?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF><rdf:Description>'
        b"<dc:creator><rdf:Seq><rdf:li>" + creator.encode() + b"</rdf:li></rdf:Seq></dc:creator>"
        b'</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>',
        Type=pikepdf.Name.Metadata, Subtype=pikepdf.Name.XML)


def test_xmp_and_piece_info_on_pages_and_objects_are_removed(run, tmp_path):
    src = tmp_path / "page.pdf"
    pdf = new_pdf()
    page = pdf.pages[0].obj
    page.Metadata = xmp(pdf, "Bob Page")
    page.PieceInfo = pikepdf.Dictionary(InDesign=pikepdf.Dictionary(DocumentID=pikepdf.String("xmp.did:0815")))
    form = pdf.make_stream(b"0 0 10 10 re f", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                           BBox=[0, 0, 10, 10], Metadata=xmp(pdf, "Form Fay"))
    page.Resources.XObject = pikepdf.Dictionary(Fm0=form)
    pdf.save(src)
    assert inspect(run, src)["risk"]["level"] == "High"
    code, result = clean(run, src)
    assert (code, result["message"]) == (0, "Cleaned copy created")
    assert {(c["key"], c["before"]) for c in result["removed"]} >= {("Creator", "Bob Page")}
    assert result["changes"] == [] and result.get("warnings") is None
    data = cleaned(src).read_bytes()
    for gone in (b"xmpmeta", b"Bob Page", b"Form Fay", b"xmp.did:0815"):
        assert gone not in data
    assert inspect(run, cleaned(src))["risk"]["level"] == "Clean"
    assert subprocess.run(["pdftotext", "-q", str(cleaned(src)), "-"], capture_output=True).stdout == \
        subprocess.run(["pdftotext", "-q", str(src), "-"], capture_output=True).stdout
