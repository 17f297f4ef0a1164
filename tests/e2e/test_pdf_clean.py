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
    assert [(c["key"], c["before"]) for c in result["removed"]] == [("Author", "Alice Secret"),
                                                                    ("Company", "Acme Secret")]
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


def jpeg_with_xmp(creator_tool):
    """A 1x1 JPEG whose APP1 segment holds an XMP packet, as Photoshop writes them."""
    import io
    from PIL import Image
    buffer = io.BytesIO()
    Image.new("RGB", (1, 1), "white").save(buffer, "JPEG")
    packet = (b"http://ns.adobe.com/xap/1.0/\x00<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
              b"<xmp:CreatorTool>" + creator_tool.encode() + b"</xmp:CreatorTool></x:xmpmeta><?xpacket end=\"w\"?>")
    segment = b"\xff\xe1" + (len(packet) + 2).to_bytes(2, "big") + packet
    data = buffer.getvalue()
    return data[:2] + segment + data[2:]


def write_in_order(path, objects):
    """A classic PDF whose objects appear in the order given (1 is the catalog)."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    path.write_bytes(bytes(out))


def stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n%s\nendstream" % (dictionary, len(data), data)


@pytest.mark.parametrize("overwrite", [False, True], ids=["copy", "overwrite"])
def test_metadata_that_remains_is_reported_never_a_plain_success(run, tmp_path, overwrite):
    # The catalog's packet comes first, so inspecting the source finds its
    # tool name; the one inside the image's data is all that is left after.
    src = tmp_path / "photo.pdf"
    contents = CONTENT + b" q 10 0 0 10 72 600 cm /Im0 Do Q"
    write_in_order(src, [
        b"<< /Type /Catalog /Pages 3 0 R /Metadata 2 0 R >>",
        stream(b"/Type /Metadata /Subtype /XML",
               b'<?xpacket begin=""?><x:xmpmeta xmlns:x="adobe:ns:meta/"><xmp:CreatorTool>CatalogToolPlant'
               b'</xmp:CreatorTool></x:xmpmeta><?xpacket end="w"?>'),
        b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R"
        b" /Resources << /Font << /F1 6 0 R >> /XObject << /Im0 7 0 R >> >> >>",
        stream(b"", contents),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8"
               b" /Filter /DCTDecode", jpeg_with_xmp("PageXmpToolPlant")),
    ])
    assert subprocess.run(["qpdf", "--check", str(src)], capture_output=True).returncode == 0
    assert [f["value"] for f in inspect(run, src)["fields"] if f["key"] == "Creator Tool"] == ["CatalogToolPlant"]
    code, result = clean(run, src, *(["--overwrite"] if overwrite else []))
    assert code == 0
    assert result["message"] == ("Original cleaned with warnings and backup created" if overwrite
                                 else "Cleaned copy created with warnings")
    assert result["warnings"] == ["Some metadata remains in the cleaned PDF: XMP Packet (XMP Metadata), "
                                  "Creator Tool (XMP Metadata)."]
    # The catalog's tool name was removed; the one inside the image is not a
    # value we wrote in its place.
    assert result["changes"] == []
    assert ("Creator Tool", "CatalogToolPlant", "") in {(c["key"], c["before"], c["after"]) for c in result["removed"]}
    assert result["validation"]["warnings"] == result["warnings"]
    assert result["validation"]["details"] == [
        "Output exists and can be inspected.", "Document Info dictionary cleared.", "XMP metadata remains in the output."]
    assert result["report"]["warnings"] == result["warnings"]
    out = src if overwrite else cleaned(src)
    assert [f["value"] for f in inspect(run, out)["fields"] if f["key"] == "Creator Tool"] == ["PageXmpToolPlant"]


def pageless(tmp_path):
    """A document whose catalog lost its page tree, as recovery reads a damaged file."""
    src = tmp_path / "pageless.pdf"
    pdf = new_pdf()
    pdf.docinfo["/Author"] = "Alice"
    del pdf.Root["/Pages"]
    pdf.save(src)
    return src


def damaged_corpus_file(tmp_path, corpus):
    """2.8 MB that recovery reads as a document without pages."""
    src = tmp_path / "unreadable.pdf"
    src.write_bytes((corpus / "pdf" / "pypdf-samples__unreadablemetadata.pdf").read_bytes())
    return src


@pytest.mark.parametrize("overwrite", [False, True], ids=["copy", "overwrite"])
@pytest.mark.parametrize("make", [pageless, damaged_corpus_file], ids=["fixture", "corpus"])
def test_a_clean_without_pages_is_refused_and_writes_nothing(run, request, tmp_path, make, overwrite):
    args = (tmp_path, request.getfixturevalue("corpus")) if make is damaged_corpus_file else (tmp_path,)
    src = make(*args)
    original = src.read_bytes()
    code, result = clean(run, src, *(["--overwrite"] if overwrite else []))
    assert code == 1
    assert (result["status"], result["message"]) == ("Skipped", "This PDF could not be safely cleaned")
    assert result.get("outputPath", "") == "" and result.get("backupPath", "") == ""
    assert src.read_bytes() == original
    assert sorted(p.name for p in tmp_path.iterdir()) == [src.name]


def test_every_information_entry_is_shown_and_removed(run, tmp_path):
    src = tmp_path / "s.pdf"
    pdf = new_pdf()
    pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(
        Title=pikepdf.String("Plan"), Company=pikepdf.String("Acme Widgets"),
        SourceModified=pikepdf.String("D:20231231"), AuthoringApplication=pikepdf.String("Writer Deluxe 7")))
    pdf.save(src)
    fields = {f["label"]: f for f in inspect(run, src)["fields"]}
    assert fields["Company"]["value"] == "Acme Widgets"
    assert fields["Source Modified"]["explanation"] == \
        "An extra document information entry written by the program that made this PDF."
    assert fields["Authoring Application"]["value"] == "Writer Deluxe 7"
    code, result = clean(run, src)
    assert code == 0
    assert sorted(c["key"] for c in result["removed"]) == ["AuthoringApplication", "Company", "SourceModified", "Title"]
    out = subprocess.run(["exiftool", "-a", "-G1", "-ee", str(cleaned(src))], capture_output=True, text=True).stdout
    for gone in ("Acme Widgets", "D:20231231", "2023:12:31", "Writer Deluxe"):
        assert gone not in out


def document_id(path):
    with pikepdf.open(path) as pdf:
        return [bytes(x) for x in pdf.trailer.ID]


def test_the_cleaned_copy_gets_a_fresh_document_id_of_its_own(run, tmp_path):
    src = tmp_path / "s.pdf"
    pdf = new_pdf()
    pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(Author=pikepdf.String("Ana Example")))
    pdf.save(src)  # pikepdf writes a new ID of two random halves
    source = document_id(src)
    clean(run, src)
    first = cleaned(src).read_bytes()
    copy = document_id(cleaned(src))
    assert copy[0] != source[0] and copy[1] != source[1]
    cleaned(src).unlink()
    clean(run, src)
    assert cleaned(src).read_bytes() == first
    assert subprocess.run(["qpdf", "--check", str(cleaned(src))], capture_output=True).returncode == 0


def test_pdftex_figure_paths_are_removed(run, tmp_path):
    src = tmp_path / "thesis.pdf"
    pdf = new_pdf()
    figure = pdf.make_stream(b"0 0 10 10 re f", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                             BBox=[0, 0, 10, 10])
    figure["/PTEX.FileName"] = pikepdf.String("/home/ana/thesis/fig1.pdf")
    figure["/PTEX.PageNumber"] = 1
    figure["/PTEX.InfoDict"] = pdf.make_indirect(pikepdf.Dictionary(Author=pikepdf.String("Ana Example"),
                                                                    Producer=pikepdf.String("Figure Tool")))
    page = pdf.pages[0]
    page.Resources.XObject = pikepdf.Dictionary(Fm1=figure)
    page.Contents = pdf.make_stream(CONTENT + b" q /Fm1 Do Q")
    pdf.save(src)
    assert b"/home/ana" in src.read_bytes()
    code, result = clean(run, src)
    assert code == 0
    data = cleaned(src).read_bytes()
    for gone in (b"/home/ana", b"PTEX", b"Ana Example", b"Figure Tool"):
        assert gone not in data
    assert subprocess.run(["qpdf", "--check", str(cleaned(src))], capture_output=True).returncode == 0
    with pikepdf.open(cleaned(src)) as out:
        assert out.pages[0].Resources.XObject.Fm1.read_bytes() == b"0 0 10 10 re f"
    exif = subprocess.run(["exiftool", "-a", "-G1", "-ee", str(cleaned(src))], capture_output=True, text=True).stdout
    assert "home/ana" not in exif and "Ana Example" not in exif


def test_what_stays_is_named_in_the_preview_and_the_result(run, tmp_path):
    src = tmp_path / "reviewed.pdf"
    pdf = new_pdf()
    page = pdf.pages[0]
    page.Annots = pdf.make_indirect(pikepdf.Array([
        pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text, Rect=[0, 0, 9, 9],
                                             T=pikepdf.String(name), Contents=pikepdf.String("Check")))
        for name in ("Ana Example", "Ben Example", "Ana Example")]))
    sig = pikepdf.Dictionary(FT=pikepdf.Name.Sig, T=pikepdf.String("Signature1"),
                             V=pikepdf.Dictionary(Type=pikepdf.Name.Sig, Name=pikepdf.String("Ana Example")))
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[pdf.make_indirect(sig)], SigFlags=3)
    pdf.save(src)
    expected = ["Comments by 2 people remain in this PDF: Ana Example, Ben Example.",
                "This PDF was signed by Ana Example; the cleaned copy's signature is no longer valid but still "
                "names the signer."]
    preview = run("report", src, "--json").json()
    preview = preview[0] if isinstance(preview, list) else preview
    assert all(w in preview["warnings"] for w in expected)
    code, result = clean(run, src)
    assert (code, result["message"]) == (0, "Cleaned copy created with warnings")
    assert result["warnings"] == expected
    assert result["validation"]["warnings"] == expected
    with pikepdf.open(cleaned(src)) as out:
        assert len(out.pages[0].Annots) == 3
