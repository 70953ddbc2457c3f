#!/usr/bin/env python3
"""Copies the image corpora files the graphics tests use into tests/data.

Usage: import_corpora.py CORPORA_DIR

CORPORA_DIR holds pngsuite/, bmpsuite/, gif-giflib/ and jpeg-libjpeg-turbo/ as published.
Each corpus keeps its licence file. Reference pixels are stored zlib-compressed:
  pngsuite/expected/NAME.rgba.z    RGBA, 8 bits per sample (from json/NAME.json)
  pngsuite/expected/NAME.rgba16.z  RGBA, 16-bit little-endian samples (16-bit sources)
  gif-giflib/reference/NAME.rgb.z  the screen as RGB triples, as gif2rgb renders it
  jpeg-libjpeg-turbo/testorig.ppm.z
"""
import json
import os
import shutil
import struct
import sys
import zlib

BMP_QUESTIONABLE = [
    "pal1huffmsb.bmp", "pal1p1.bmp", "pal2.bmp", "pal2color.bmp", "pal4rletrns.bmp",
    "pal8offs.bmp", "pal8os2sp.bmp", "pal8os2v2-16.bmp", "pal8os2v2.bmp", "pal8oversizepal.bmp",
    "pal8rlecut.bmp", "rgb16-231.bmp", "rgb16-3103.bmp", "rgb24jpeg.bmp", "rgb24largepal.bmp",
    "rgb24png.bmp", "rgb24rle24.bmp", "rgb32-111110.bmp", "rgb32fakealpha.bmp", "rgba16-4444.bmp",
    "rgba64.bmp",
]
GIF_REFERENCES = ["gifgrid", "porsche", "treescap", "treescap-interlaced", "x-trans"]
JPEG_FILES = ["testorig.jpg", "testimgari.jpg", "testimgint.jpg", "monkey12.jpg"]


def copy(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)


def write_compressed(target, data):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(zlib.compress(data, 9))


def png_bit_depth(path):
    with open(path, "rb") as f:
        head = f.read(33)
    return head[24] if len(head) > 24 and head[12:16] == b"IHDR" else 0


def main():
    corpora = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))

    png = os.path.join(corpora, "pngsuite")
    copy(os.path.join(png, "LICENSE"), os.path.join(here, "pngsuite", "LICENSE"))
    for name in sorted(os.listdir(os.path.join(png, "png"))):
        stem = name[:-4]
        source = os.path.join(png, "png", name)
        copy(source, os.path.join(here, "pngsuite", "png", name))
        reference = os.path.join(png, "json", stem + ".json")
        if not os.path.exists(reference):
            continue
        with open(reference) as f:
            values = json.load(f)
        if png_bit_depth(source) == 16:
            data = struct.pack("<%dH" % len(values), *values)
            target = stem + ".rgba16.z"
        else:
            data = bytes(values)
            target = stem + ".rgba.z"
        write_compressed(os.path.join(here, "pngsuite", "expected", target), data)

    bmp = os.path.join(corpora, "bmpsuite")
    copy(os.path.join(bmp, "readme.txt"), os.path.join(here, "bmpsuite", "readme.txt"))
    for folder in ("g", "b"):
        for name in sorted(os.listdir(os.path.join(bmp, folder))):
            copy(os.path.join(bmp, folder, name), os.path.join(here, "bmpsuite", folder, name))
    for name in BMP_QUESTIONABLE:
        copy(os.path.join(bmp, "q", name), os.path.join(here, "bmpsuite", "q", name))

    gif = os.path.join(corpora, "gif-giflib")
    copy(os.path.join(gif, "COPYING"), os.path.join(here, "gif-giflib", "COPYING"))
    for name in sorted(os.listdir(os.path.join(gif, "pic"))):
        if name.endswith(".gif"):
            copy(os.path.join(gif, "pic", name), os.path.join(here, "gif-giflib", "pic", name))
    for stem in GIF_REFERENCES:
        with open(os.path.join(gif, "tests-reference", stem + ".rgb"), "rb") as f:
            write_compressed(os.path.join(here, "gif-giflib", "reference", stem + ".rgb.z"), f.read())

    jpeg = os.path.join(corpora, "jpeg-libjpeg-turbo")
    for name in ("LICENSE.md", "README.ijg"):
        copy(os.path.join(jpeg, name), os.path.join(here, "jpeg-libjpeg-turbo", name))
    for name in JPEG_FILES:
        copy(os.path.join(jpeg, "testimages", name), os.path.join(here, "jpeg-libjpeg-turbo", name))
    with open(os.path.join(jpeg, "testimages", "testorig.ppm"), "rb") as f:
        write_compressed(os.path.join(here, "jpeg-libjpeg-turbo", "testorig.ppm.z"), f.read())


if __name__ == "__main__":
    main()
