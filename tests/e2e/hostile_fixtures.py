"""Generators of hostile documents for test_hostile.py.

Each generator takes a folder and returns the path of the file it wrote there.
Everything is deterministic and cheap: bombs repeat one pre-compressed block
instead of compressing gigabytes, archives are assembled field by field so that
any header can lie.
"""
import functools
import struct
import zlib

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
CP_NS = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
DC_NS = "http://purl.org/dc/elements/1.1/"

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Default Extension="png" ContentType="image/png"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '<Override PartName="/docProps/core.xml" '
    'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
    '</Types>').encode()
RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Target="word/document.xml" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"/>'
    '<Relationship Id="rId2" Target="docProps/core.xml" '
    'Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"/>'
    '</Relationships>').encode()
DOCUMENT_OPEN = f'<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="{W_NS}"><w:body>'.encode()
DOCUMENT = DOCUMENT_OPEN + b"<w:p><w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>"
CORE_OPEN = f'<?xml version="1.0" encoding="UTF-8"?><cp:coreProperties xmlns:cp="{CP_NS}" xmlns:dc="{DC_NS}">'.encode()


def core(creator=b"Jane Roe", title=b"Plan"):
    return CORE_OPEN + b"<dc:creator>" + creator + b"</dc:creator><dc:title>" + title + b"</dc:title></cp:coreProperties>"


def docx_parts(**replace):
    parts = {"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": RELS, "word/document.xml": DOCUMENT,
             "docProps/core.xml": core()}
    parts.update(replace)
    return parts


# ---------------------------------------------------------------- ZIP assembly

class Entry:
    """One archive entry; every header field can be overridden to lie."""

    def __init__(self, name, data=b"", method=8, raw=None, usize=None, crc=None, local_name=None,
                 local_usize=None, local_csize=None, csize=None, offset=None, flags=0):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.method = method
        if raw is None:
            raw = data if method == 0 else deflate(data)
        self.raw = raw
        self.usize = len(data) if usize is None else usize
        self.crc = zlib.crc32(data) if crc is None else crc
        self.csize = len(raw) if csize is None else csize
        self.local_name = self.name if local_name is None else local_name
        self.local_usize = self.usize if local_usize is None else local_usize
        self.local_csize = self.csize if local_csize is None else local_csize
        self.offset = offset  # a central-directory offset that points elsewhere
        self.flags = flags


def deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def zip_bytes(entries, cd_cut=0, eocd_count=None, comment=b""):
    out = bytearray()
    offsets = []
    for e in entries:
        offsets.append(len(out))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.flags, e.method, 0, 0x21, e.crc & 0xFFFFFFFF,
                           e.local_csize & 0xFFFFFFFF, e.local_usize & 0xFFFFFFFF, len(e.local_name), 0)
        out += e.local_name + e.raw
    cd = bytearray()
    for e, off in zip(entries, offsets):
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e.flags, e.method, 0, 0x21,
                          e.crc & 0xFFFFFFFF, e.csize & 0xFFFFFFFF, e.usize & 0xFFFFFFFF, len(e.name), 0, 0, 0, 0,
                          0, off if e.offset is None else e.offset)
        cd += e.name
    cd_offset = len(out)
    count = len(entries) if eocd_count is None else eocd_count
    out += cd[:len(cd) - cd_cut] if cd_cut else cd
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count & 0xFFFF, count & 0xFFFF, len(cd),
                       cd_offset, len(comment)) + comment
    return bytes(out)


def package(parts, **entry_overrides):
    """A package of Entry objects; entry_overrides maps a part name to Entry keyword overrides."""
    return [Entry(name, data, **entry_overrides.get(name, {})) for name, data in parts.items()]


def write(folder, name, data):
    path = folder / name
    path.write_bytes(data)
    return path


# ---------------------------------------------------------------- bombs

def repeated_stream(*pieces):
    """(deflate stream, CRC-32) of pieces given as (bytes, times), built cheaply.

    A full flush resets the compressor, so a piece compressed after one gives
    the same bytes every time; a piece repeated a thousand times is compressed
    once and its output repeated.
    """
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = []
    crc = 0
    for data, times in pieces:
        block = c.compress(data) + c.flush(zlib.Z_FULL_FLUSH)
        out.append(block * times)
        for _ in range(times):
            crc = zlib.crc32(data, crc)
    return b"".join(out) + c.flush(zlib.Z_FINISH), crc


@functools.lru_cache(maxsize=None)
def zero_bomb(gib):
    return repeated_stream((bytes(1 << 20), gib * 1024))


def bomb_entry(name, gib=3, declared=None):
    raw, crc = zero_bomb(gib)
    usize = (gib << 30) if declared is None else declared
    return Entry(name, raw=raw, usize=min(usize, 0xFFFFFFFF), crc=crc)


def bomb_docx(folder, part="word/document.xml", declared=None, gib=3):
    parts = docx_parts()
    entries = [bomb_entry(n, gib, declared) if n == part else Entry(n, d) for n, d in parts.items()]
    if part not in parts:
        entries.append(bomb_entry(part, gib, declared))
    return write(folder, "bomb.docx", zip_bytes(entries))


def nested_bomb_docx(folder):
    inner = zip_bytes([Entry(n, d) for n, d in docx_parts().items() if n != "word/document.xml"]
                      + [bomb_entry("word/document.xml", 3, declared=4096)])
    entries = package(docx_parts()) + [Entry("word/embeddings/inner.docx", inner, method=0),
                                       Entry("word/embeddings/inner2.docx", zip_bytes([Entry("a.docx", inner)]))]
    return write(folder, "nested.docx", zip_bytes(entries))


def overlapping_docx(folder):
    """Thousands of central records sharing one local entry: a tiny file declaring terabytes."""
    raw, crc = zero_bomb(1)
    entries = package(docx_parts()) + [Entry("word/media/image0.png", raw=raw, usize=1 << 30, crc=crc)]
    out = bytearray()
    offsets = []
    for e in entries:
        offsets.append(len(out))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, e.method, 0, 0x21, e.crc, e.csize, e.usize,
                           len(e.name), 0) + e.name + e.raw
    records = list(zip(entries, offsets))
    records += [(Entry(f"word/media/image{i}.png", raw=raw, usize=1 << 30, crc=crc), offsets[-1])
                for i in range(1, 4000)]
    cd = bytearray()
    for e, off in records:
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, e.method, 0, 0x21, e.crc, e.csize,
                          e.usize, len(e.name), 0, 0, 0, 0, 0, off) + e.name
    n = len(records)
    eocd = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(cd), len(out), 0)
    return write(folder, "overlap.docx", bytes(out + cd) + eocd)


def many_entries_docx(folder, count=100_000):
    entries = package(docx_parts()) + [Entry(f"x/{i}", b"", method=0) for i in range(count)]
    # The 16-bit EOCD count wraps; the reader must not trust either figure blindly.
    return write(folder, "many.docx", zip_bytes(entries))


# ---------------------------------------------------------------- lying headers

def lying_docx(folder, **overrides):
    """A package whose word/document.xml entry carries the given Entry overrides."""
    return write(folder, "lying.docx", zip_bytes(package(docx_parts(), **{"word/document.xml": overrides})))


def lying_core_docx(folder, **overrides):
    return write(folder, "lying.docx", zip_bytes(package(docx_parts(), **{"docProps/core.xml": overrides})))


def truncated_cd_docx(folder, cut):
    data = zip_bytes(package(docx_parts()))
    return write(folder, "truncated.docx", data[:len(data) - cut])


def short_cd_docx(folder):
    """The end record promises more central records than there are bytes for."""
    return write(folder, "shortcd.docx", zip_bytes(package(docx_parts()), cd_cut=30))


def end_record_docx(folder, kind):
    """Nothing but end records whose figures point beyond the file or claim absurd counts."""
    eocd32 = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    if kind == "directory-beyond-file":
        data = b"x" * 100 + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFF0, 0, 0)
    elif kind == "zip64-huge-counts":
        z64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1 << 60, 1 << 60, 1 << 40, 0)
        data = z64 + struct.pack("<IIQI", 0x07064B50, 0, 0, 1) + eocd32
    else:  # a Zip64 locator pointing far past the end
        data = struct.pack("<IIQI", 0x07064B50, 0, 1 << 62, 1) + eocd32
    return write(folder, "ends.docx", data)


def named_docx(folder, name):
    entries = package(docx_parts()) + [Entry(name, b"<x/>")]
    return write(folder, "names.docx", zip_bytes(entries))


# ---------------------------------------------------------------- XML

def deep_docx(folder, part, depth):
    """A part whose elements nest depth levels deep (depth a multiple of 65536)."""
    if part == "docProps/core.xml":
        head, open_, close, tail = CORE_OPEN, b"<a>", b"</a>", b"</cp:coreProperties>"
    else:
        head, open_, close, tail = DOCUMENT_OPEN, b"<w:p>", b"</w:p>", b"</w:body></w:document>"
    n = depth >> 16
    raw, crc = repeated_stream((head, 1), (open_ * 65536, n), (close * 65536, n), (tail, 1))
    usize = len(head) + len(tail) + (len(open_) + len(close)) * (n << 16)
    entries = [Entry(name, d) for name, d in docx_parts().items() if name != part]
    entries.append(Entry(part, raw=raw, usize=usize, crc=crc))
    return write(folder, "deep.docx", zip_bytes(entries))


def endless_token_docx(folder, part, kind, size):
    """A part that opens an attribute value, a text run, a comment or a name and never ends it."""
    opener = {"attribute": b'<w:p w:x="', "text": b"<w:p>", "comment": b"<!--", "name": b"<w:"}[kind]
    if part == "docProps/core.xml":
        head = CORE_OPEN + b"<dc:title>" + (b"" if kind == "text" else opener.replace(b"w:", b"dc:"))
    else:
        head = DOCUMENT_OPEN + opener
    raw, crc = repeated_stream((head, 1), (b"a" * (1 << 20), size >> 20))
    entries = [Entry(n, d) for n, d in docx_parts().items() if n != part]
    entries.append(Entry(part, raw=raw, usize=len(head) + (size >> 20 << 20), crc=crc))
    return write(folder, "token.docx", zip_bytes(entries))


def many_values_docx(folder, part):
    """Half a million values in one property part, from one element repeated or one value cut by comments."""
    if part == "docProps/core.xml":
        body = CORE_OPEN + b"<dc:title>t</dc:title>" * 500_000 + b"</cp:coreProperties>"
    else:
        body = (b'<?xml version="1.0" encoding="UTF-8"?><Properties xmlns="http://schemas.openxmlformats.org/'
                b'officeDocument/2006/custom-properties"><property name="P">' + b"v<!---->" * 500_000
                + b"</property></Properties>")
    parts = docx_parts(**{part: body})
    if part == "docProps/custom.xml":
        parts["[Content_Types].xml"] = CONTENT_TYPES.replace(b"</Types>", b'<Override PartName="/docProps/custom.xml" '
            b'ContentType="application/vnd.openxmlformats-officedocument.custom-properties+xml"/></Types>')
        parts["_rels/.rels"] = RELS.replace(b"</Relationships>", b'<Relationship Id="rId3" Target="docProps/custom.xml" '
            b'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties"/>'
            b"</Relationships>")
    return write(folder, "values.docx", zip_bytes(package(parts)))


def non_utf8_docx(folder):
    return write(folder, "latin.docx", zip_bytes(package(docx_parts(**{
        "docProps/core.xml": core(creator=b"Jos\xe9 \xff\xfe", title=b"\xc3\x28\xa0\xa1")}))))


def latin1_docx(folder):
    """Property values in a declared single-byte charset, bytes that are not UTF-8 but well-formed."""
    body = core(creator=b"Jos\xe9 N\xfa\xf1ez \x80\x9f", title=b"\xff\xfe caf\xe9").replace(
        b'encoding="UTF-8"', b'encoding="windows-1252"')
    return write(folder, "latin.docx", zip_bytes(package(docx_parts(**{"docProps/core.xml": body}))))


def fake_end_record_docx(folder):
    """The archive comment carries a second end record that points nowhere."""
    fake = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 3, 3, 999, 123456, 0)
    return write(folder, "comment.docx", zip_bytes(package(docx_parts()), comment=fake + b"x" * 100))


def office_named(folder, name):
    path = folder / name
    path.write_bytes(zip_bytes(package(docx_parts())))
    return path


# ---------------------------------------------------------------- PDF

def pdf_bytes(objects, trailer, xref_prev=None, extra_tail=b""):
    """A classic PDF from numbered object bodies, with a correct xref table."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num] if num in offsets else b"0000000000 65535 f \n"
    prev = b"" if xref_prev is None else b" /Prev %d" % (xref if xref_prev == "self" else xref_prev)
    out += b"trailer\n<< /Size %d %s%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, prev, xref)
    return bytes(out) + extra_tail


PAGE_OBJECTS = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    4: b"<< /Title (Plan) /Author (Jane Roe) >>",
}


def pdf(folder, name="x.pdf", objects=None, trailer=b"/Root 1 0 R /Info 4 0 R", **kw):
    objs = dict(PAGE_OBJECTS)
    objs.update(objects or {})
    return write(folder, name, pdf_bytes(objs, trailer, **kw))


def pdf_xref_prev_loop(folder):
    return pdf(folder, xref_prev="self")


def pdf_kids_cycle(folder):
    return pdf(folder, objects={2: b"<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
                                3: b"<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"})


def pdf_outline_cycle(folder):
    return pdf(folder, objects={
        1: b"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
        5: b"<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>",
        6: b"<< /Title (a) /Parent 5 0 R /Next 7 0 R /First 7 0 R >>",
        7: b"<< /Title (b) /Parent 5 0 R /Next 6 0 R /Prev 6 0 R /First 6 0 R >>"})


def pdf_info_ref_loop(folder):
    return pdf(folder, objects={4: b"<< /Title 5 0 R /Author 6 0 R /Self 4 0 R >>", 5: b"6 0 R", 6: b"5 0 R"})


def pdf_stream_bomb(folder, as_metadata=False):
    """A Flate stream of a few MB that decodes to 3 GiB, as page content or as the XMP stream."""
    raw, _ = zero_bomb(3)
    n = 3 << 30
    zdata = b"\x78\xda" + raw + struct.pack(">I", ((n % 65521) << 16) | 1)  # Adler-32 of zeros
    dict_ = b"<< /Length %d /Filter /FlateDecode" % len(zdata)
    dict_ += b" /Type /Metadata /Subtype /XML >>" if as_metadata else b" >>"
    objects = {5: dict_ + b"\nstream\n" + zdata + b"\nendstream"}
    if as_metadata:
        objects[1] = b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>"
    else:
        objects[3] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>"
    return pdf(folder, objects=objects)


def pdf_deep_info(folder):
    """Info values nested a million arrays and 200,000 dictionaries deep."""
    return pdf(folder, objects={4: b"<< /Title " + b"[" * 1000000 + b"]" * 1000000 + b" /A "
                                   + b"<< /A " * 200000 + b"1" + b" >>" * 200000 + b" >>"})


def pdf_non_utf8_info(folder):
    return pdf(folder, objects={4: b"<< /Title (Caf\xe9 \xff\xfe\x00\x01) /Author <FEFFD800> "
                                   b"/Producer (\\377\\376\\000) /Subject <C328A0A1> >>"})
