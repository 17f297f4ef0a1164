#!/usr/bin/python3
"""Writes large, valid Office packages for the inspection benchmark.

  big-media.pptx  one slide and --media-mb MiB of stored random "images"
                  (incompressible, as real JPEGs are), in 16 MiB entries
  big-body.docx   a deflated word/document.xml of about --body-mb MiB of
                  plain paragraphs (no revision markup, so the body scan
                  reads it to the end)

Same arguments, same bytes (the random data comes from a seeded generator).
Usage: make_large_office.py OUTDIR [--media-mb 400] [--body-mb 100]
"""
import argparse
import os
import random
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CORE = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>Benchmark</dc:title>'
        '<dc:creator>bench</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">2024-01-01T00:00:00Z'
        '</dcterms:created></cp:coreProperties>')
APP = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
       '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       '<Application>Microsoft Office PowerPoint</Application><Company>Acme</Company></Properties>')


def content_types(main_part, main_type, defaults=""):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>' + defaults +
            f'<Override PartName="/{main_part}" ContentType="{main_type}"/>'
            '<Override PartName="/docProps/core.xml" '
            'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
            '<Override PartName="/docProps/app.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>')


def package_rels(main_part):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<Relationships xmlns="{PKG_REL}">'
            f'<Relationship Id="rId1" Type="{R}/officeDocument" Target="{main_part}"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/'
            'core-properties" Target="docProps/core.xml"/>'
            f'<Relationship Id="rId3" Type="{R}/extended-properties" Target="docProps/app.xml"/></Relationships>')


def info(name, method):
    zi = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    zi.compress_type = method
    return zi


def big_media(path, media_mb):
    rng = random.Random(1)
    piece = 16 << 20
    count = max(1, (media_mb << 20) // piece)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(info("[Content_Types].xml", zipfile.ZIP_DEFLATED), content_types(
            "ppt/presentation.xml",
            "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
            '<Default Extension="jpeg" ContentType="image/jpeg"/>'))
        z.writestr(info("_rels/.rels", zipfile.ZIP_DEFLATED), package_rels("ppt/presentation.xml"))
        z.writestr(info("ppt/presentation.xml", zipfile.ZIP_DEFLATED),
                   f'<p:presentation xmlns:p="{P}" xmlns:r="{R}"><p:sldIdLst/></p:presentation>')
        z.writestr(info("ppt/slides/slide1.xml", zipfile.ZIP_DEFLATED),
                   f'<p:sld xmlns:p="{P}"><p:cSld/></p:sld>')
        for i in range(count):
            with z.open(info(f"ppt/media/image{i + 1}.jpeg", zipfile.ZIP_STORED), "w", force_zip64=False) as out:
                left = piece
                while left:
                    n = min(left, 1 << 20)
                    out.write(rng.randbytes(n))
                    left -= n
        z.writestr(info("docProps/core.xml", zipfile.ZIP_DEFLATED), CORE)
        z.writestr(info("docProps/app.xml", zipfile.ZIP_DEFLATED), APP)


def big_body(path, body_mb):
    paragraph = (f'<w:p><w:r><w:t xml:space="preserve">Paragraph {{}} of the benchmark body, plain text '
                 'with nothing to find in it at all.</w:t></w:r></w:p>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(info("[Content_Types].xml", zipfile.ZIP_DEFLATED), content_types(
            "word/document.xml",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"))
        z.writestr(info("_rels/.rels", zipfile.ZIP_DEFLATED), package_rels("word/document.xml"))
        with z.open(info("word/document.xml", zipfile.ZIP_DEFLATED), "w") as out:
            out.write(f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                      f'<w:document xmlns:w="{W}"><w:body>'.encode())
            written, i = 0, 0
            while written < body_mb << 20:
                block = "".join(paragraph.format(i + k) for k in range(1000)).encode()
                out.write(block)
                written += len(block)
                i += 1000
            out.write(b"</w:body></w:document>")
        z.writestr(info("docProps/core.xml", zipfile.ZIP_DEFLATED), CORE)
        z.writestr(info("docProps/app.xml", zipfile.ZIP_DEFLATED), APP.replace("PowerPoint", "Word"))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("outdir")
    ap.add_argument("--media-mb", type=int, default=400)
    ap.add_argument("--body-mb", type=int, default=100)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    big_media(os.path.join(args.outdir, "big-media.pptx"), args.media_mb)
    big_body(os.path.join(args.outdir, "big-body.docx"), args.body_mb)


if __name__ == "__main__":
    main()
