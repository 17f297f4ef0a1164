#!/usr/bin/python3
"""Writes the application icon into a hicolor icon theme tree, at the sizes
desktops look for, from the same artwork the window shows.

Usage: make-icons.py SOURCE.png OUTPUT-FOLDER ICON-NAME
Writes OUTPUT-FOLDER/hicolor/<n>x<n>/apps/ICON-NAME.png for every size up to
the source's own (the source is copied as it is at its own size; smaller
sizes are downscaled, never enlarged).
"""
import pathlib
import shutil
import sys

from PIL import Image

SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def main(source, output, name):
    source = pathlib.Path(source)
    with Image.open(source) as image:
        image.load()
        width, height = image.size
        if width != height:
            sys.exit(f"{source}: the icon must be square, not {width}x{height}")
        for size in SIZES:
            if size > width:
                continue
            folder = pathlib.Path(output) / "hicolor" / f"{size}x{size}" / "apps"
            folder.mkdir(parents=True, exist_ok=True)
            target = folder / f"{name}.png"
            if size == width:
                shutil.copyfile(source, target)
            else:
                image.convert("RGBA").resize((size, size), Image.LANCZOS).save(target, optimize=True)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
