#!/usr/bin/env python3
"""Writes the seed archives of zip_fuzz into fuzz/corpus/zip/ (small, made
here, never taken from a real corpus). Run again to regenerate them."""
import io
import pathlib
import zipfile

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "zip"

CONTENT_TYPES = (b'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
                 b'package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
RELS = (b'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
        b'relationships"><Relationship Id="rId1" Type="t" Target="word/document.xml"/></Relationships>')
DOC = b'<w:document xmlns:w="urn:w"><w:body><w:p><w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>'


class NoSeek(io.RawIOBase):
    """A sink that cannot seek, so zipfile writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def info(name, method=zipfile.ZIP_DEFLATED, date=(1980, 1, 1, 0, 0, 0)):
    i = zipfile.ZipInfo(name, date)
    i.compress_type = method
    return i


def package(z):
    z.writestr(info("[Content_Types].xml"), CONTENT_TYPES)
    z.writestr(info("_rels/.rels"), RELS)
    z.writestr(info("word/document.xml"), DOC)


def build(name, fill, **kw):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", **kw) as z:
        fill(z)
    (OUT / name).write_bytes(buf.getvalue())


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    build("package.zip", package)
    build("empty.zip", lambda z: None)

    def mixed(z):
        z.writestr(info("stored.bin", zipfile.ZIP_STORED, (2024, 5, 17, 13, 45, 30)), b"\x89PNG\r\n\x1a\n" * 8)
        i = info("with/comment.xml")
        i.comment = b"entry comment"
        i.extra = b"UT\x05\x00\x01\x00\x00\x00\x00"
        i.external_attr = 0o100644 << 16
        z.writestr(i, DOC * 4)
        z.writestr(info("dir/", zipfile.ZIP_STORED), b"")
        z.writestr(info("caf\u00e9.xml"), b"x")
        z.comment = b"archive comment"

    build("mixed.zip", mixed)

    def duplicates(z):
        z.writestr(info("word/document.xml"), DOC)
        z.writestr(info("word/document.xml"), b"<w:document/>")

    build("duplicates.zip", duplicates)

    def zip64(z):
        for n in ("a.xml", "b.bin"):
            with z.open(info(n), "w", force_zip64=True) as f:
                f.write(DOC)

    build("zip64.zip", zip64)

    sink = NoSeek()
    with zipfile.ZipFile(sink, "w") as z:
        package(z)
    (OUT / "descriptors.zip").write_bytes(bytes(sink.data))


if __name__ == "__main__":
    main()
