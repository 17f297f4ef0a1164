#!/usr/bin/env python3
"""Writes small seed documents, made here, for the document-level targets:
Office packages into fuzz/corpus/package_check/ and (with one more whose
properties name a generator) fuzz/corpus/package_write/, and PDFs into
fuzz/corpus/pdf_inspect/ and fuzz/corpus/pdf_clean/. Run again to
regenerate them. Real documents are added at run time by scripts/fuzz."""
import io
import pathlib
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"

CT = "http://schemas.openxmlformats.org/package/2006/content-types"
RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
OFFICE = "http://schemas.openxmlformats.org/officeDocument/2006"
PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"

KINDS = {
    "docx": ("word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
             '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p>'
             '<w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>'),
    "xlsx": ("xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
             '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>'),
    "pptx": ("ppt/presentation.xml",
             "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
             '<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>'),
}

CORE = ('<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/">'
        '<dc:creator>Alice</dc:creator><dc:title> Report </dc:title><cp:lastModifiedBy>Bob</cp:lastModifiedBy>'
        '<cp:revision>3</cp:revision><dcterms:created>2024-01-02T03:04:05Z</dcterms:created>'
        '</cp:coreProperties>')
APP = ('<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       '<Application>Microsoft Office Word</Application><Company>Acme</Company><TotalTime>5</TotalTime>'
       '</Properties>')
CUSTOM = ('<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
          'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
          '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="Client">'
          '<vt:lpwstr>Contoso</vt:lpwstr></property></Properties>')


def package(kind, props=True, custom=False, extra=()):
    main, ctype, body = KINDS[kind]
    overrides = [(main, ctype)]
    rels = [("officeDocument", OFFICE + "/relationships/officeDocument", main)]
    parts = {main: body}
    if props:
        parts["docProps/core.xml"] = CORE
        parts["docProps/app.xml"] = APP
        overrides += [("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"),
                      ("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml")]
        rels += [("core", PKG_RELS, "docProps/core.xml"),
                 ("app", OFFICE + "/relationships/extended-properties", "docProps/app.xml")]
    if custom:
        parts["docProps/custom.xml"] = CUSTOM
        overrides.append(("docProps/custom.xml",
                          "application/vnd.openxmlformats-officedocument.custom-properties+xml"))
        rels.append(("custom", OFFICE + "/relationships/custom-properties", "docProps/custom.xml"))
    parts.update(dict(extra))
    types = (f'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="{CT}">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             + "".join(f'<Override PartName="/{p}" ContentType="{t}"/>' for p, t in overrides) + "</Types>")
    package_rels = (f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{RELS}">'
                    + "".join(f'<Relationship Id="{i}" Type="{t}" Target="{p}"/>' for i, t, p in rels)
                    + "</Relationships>")
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("[Content_Types].xml", types), ("_rels/.rels", package_rels)] + list(parts.items()):
            z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    return buf.getvalue()


def pdf(objects, trailer_extra="", info=True):
    """A classic PDF from object bodies (1-based), with a correct xref."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{n} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    info_ref = f" /Info {len(objects)} 0 R" if info else ""
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R{info_ref}{trailer_extra} >>\n"
            f"startxref\n{xref}\n%%EOF\n").encode()
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


XMP = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
       b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
       b'xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">'
       b'<xmp:CreatorTool>Writer &amp; Co</xmp:CreatorTool><xmp:CreateDate>2024-01-02</xmp:CreateDate>'
       b'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Report</rdf:li></rdf:Alt></dc:title>'
       b'</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
INFO = (b"<< /Title (Report) /Author <FEFF0041006C006900630065> /Producer (pdfTeX-1.40.25) "
        b"/CreationDate (D:20240102030405Z) /Company (Acme) >>")
PAGES = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
PAGE = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"
CONTENT = stream(b"BT /F1 12 Tf 20 100 Td (Hello) Tj ET")


def pdfs():
    yield "info.pdf", pdf([b"<< /Type /Catalog /Pages 2 0 R >>", PAGES, PAGE, CONTENT, INFO])
    yield "xmp.pdf", pdf([b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /PieceInfo << /X << /Private 1 >> >> >>",
                          PAGES, PAGE, CONTENT, stream(XMP, b" /Type /Metadata /Subtype /XML"), INFO])
    # A figure's Info beside its form, and an Info that only an unknown trailer key reaches.
    form = stream(b"0 0 10 10 re f", b" /Type /XObject /Subtype /Form /BBox [0 0 10 10] /PTEX.InfoDict 6 0 R")
    yield "ptex.pdf", pdf([b"<< /Type /Catalog /Pages 2 0 R >>", PAGES,
                           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                           b"/Resources << /XObject << /Fm1 5 0 R >> >> >>",
                           stream(b"/Fm1 Do"), form, b"<< /Producer (GPL Ghostscript) /Creator (dvips) >>",
                           b"<< /Producer (old) /ModDate (D:2020) >>", INFO],
                          trailer_extra=" /Backup 7 0 R")
    yield "no-info.pdf", pdf([b"<< /Type /Catalog /Pages 2 0 R >>", PAGES, PAGE, CONTENT], info=False)
    # An incremental update that changes the Info dictionary.
    base = pdf([b"<< /Type /Catalog /Pages 2 0 R >>", PAGES, PAGE, CONTENT, INFO])
    prev = int(base.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    off = len(base)
    update = b"5 0 obj\n<< /Title (Second) /ModDate (D:20250101) >>\nendobj\n"
    xref = off + len(update)
    update += (f"xref\n5 1\n{off:010d} 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R /Prev {prev} >>\n"
               f"startxref\n{xref}\n%%EOF\n").encode()
    yield "update.pdf", base + update
    # Damage that recovery handles: a wrong xref offset, and no xref at all.
    good = pdf([b"<< /Type /Catalog /Pages 2 0 R >>", PAGES, PAGE, CONTENT, INFO])
    yield "bad-startxref.pdf", good.replace(b"startxref\n", b"startxref\n9").rstrip() + b"\n"
    yield "no-xref.pdf", good[:good.index(b"xref\n")] + b"trailer\n<< /Root 1 0 R /Info 5 0 R >>\n%%EOF\n"


def office_seeds():
    for kind in KINDS:
        yield f"plain.{kind}", package(kind)
    yield "custom.docx", package("docx", custom=True, extra=[
        ("word/comments.xml", '<w:comments xmlns:w="urn:w"/>'),
        ("word/people.xml", '<w15:people xmlns:w15="urn:w15"/>'),
        ("customXml/item1.xml", "<b:Sources xmlns:b='urn:b'/>")])
    yield "no-props.docx", package("docx", props=False)
    yield "doctype.docx", package("docx", extra=[
        ("docProps/core.xml", '<!DOCTYPE x [<!ENTITY a "b">]><cp:coreProperties xmlns:cp="urn:c">&a;'
                              '</cp:coreProperties>')])


# Values a clean must take out: a generator's name in core and app
# properties, a manager, and custom properties.
GENERATED_APP = ('<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
                 '<Application>LibreOffice/7.6.4.1$Linux_X86_64</Application><Company>Acme</Company>'
                 '<Manager>Carol</Manager><Template>python-pptx default</Template></Properties>')
GENERATED_CORE = CORE.replace("<cp:revision>", "<dc:description>made with Apache POI</dc:description><cp:revision>")


def main():
    check = ROOT / "package_check"
    write = ROOT / "package_write"
    for folder in (check, write):
        folder.mkdir(parents=True, exist_ok=True)
    for file, data in office_seeds():
        (check / file).write_bytes(data)
        (write / file).write_bytes(data)
    for kind in ("xlsx", "pptx"):
        (write / f"generator.{kind}").write_bytes(package(kind, custom=True, extra=[
            ("docProps/app.xml", GENERATED_APP), ("docProps/core.xml", GENERATED_CORE)]))
    for name in ("pdf_inspect", "pdf_clean"):
        folder = ROOT / name
        folder.mkdir(parents=True, exist_ok=True)
        for file, data in pdfs():
            (folder / file).write_bytes(data)


if __name__ == "__main__":
    main()
