#!/usr/bin/env python3
"""Writes the seed images of image_metadata_fuzz into
fuzz/corpus/image_metadata/: small JPEGs and PNGs made here with Pillow,
carrying EXIF (camera, GPS, orientation), XMP, comments, text chunks, an ICC
profile, data after the end marker, and cut-off copies. Run again to
regenerate them."""
import io
import pathlib

from PIL import Image, ImageCms, PngImagePlugin

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "image_metadata"

XMP = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       b'<rdf:Description xmlns:exif="http://ns.adobe.com/exif/1.0/" exif:GPSLatitude="48,51.5N"/>'
       b'</rdf:RDF></x:xmpmeta>')


def picture():
    image = Image.new("RGB", (16, 16))
    image.putdata([(x * 16, y * 16, (x + y) * 8) for y in range(16) for x in range(16)])
    return image


def exif(orientation):
    e = Image.Exif()
    e[0x010F] = "Seedcam"          # Make
    e[0x0110] = "Model 1"          # Model
    e[0x013B] = "Ana Example"      # Artist
    e[0x0131] = "Editor 2.0"       # Software
    e[0x0112] = orientation
    e[0x8769] = {0xA431: "SN12345", 0xA430: "Ana Owner"}  # serial, owner
    e[0x8825] = {1: "N", 2: (48.0, 51.0, 30.0), 3: "E", 4: (2.0, 17.0, 40.0)}
    return e


def save(name, data):
    (OUT / name).write_bytes(data)


def encoded(image, fmt, **options):
    buffer = io.BytesIO()
    image.save(buffer, fmt, **options)
    return buffer.getvalue()


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    image = picture()
    icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    camera = encoded(image, "JPEG", exif=exif(6), comment=b"shot by Ana", icc_profile=icc)
    save("camera.jpg", camera)
    save("progressive-xmp.jpg", encoded(image, "JPEG", progressive=True, exif=exif(1), xmp=XMP))
    save("plain.jpg", encoded(image, "JPEG"))
    save("trailer.jpg", camera + b"\xff\xd8 appended thumbnail")
    save("cut.jpg", camera[: len(camera) * 2 // 3])

    info = PngImagePlugin.PngInfo()
    info.add_text("Author", "Ana Example")
    info.add_text("Comment", "long text " * 20, zip=True)
    info.add_itxt("XML:com.adobe.xmp", XMP.decode())
    tagged = encoded(image, "PNG", pnginfo=info, exif=exif(8), icc_profile=icc)
    save("tagged.png", tagged)
    save("plain.png", encoded(image, "PNG"))
    save("cut.png", tagged[: len(tagged) - 20])


if __name__ == "__main__":
    main()
