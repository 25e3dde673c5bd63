#!/usr/bin/python3
"""Draws the pictures of the attribute folders and items as GIF files in this folder.

Run by hand after changing a drawing; the GIF files are kept in the repository and the build embeds them
(see manifest.txt). It uses the palette and the GIF writer of ../pictures/draw.py.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "pictures"))
import draw as pictures  # noqa: E402  (the program's picture module, found first on the path)


def write_gif(name, width, height, pixels):
    palette = pictures.PALETTE + [(0, 0, 0)] * (16 - len(pictures.PALETTE))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0xF3, 0, 0)
    for r, g, b in palette:
        data += bytes((r, g, b))
    data += b"\x21\xF9\x04\x01\x00\x00\x00\x00"
    data += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    data += b"\x04"
    body = pictures.lzw(pixels, 4)
    for i in range(0, len(body), 255):
        chunk = body[i:i + 255]
        data += bytes((len(chunk),)) + chunk
    data += b"\x00\x3B"
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def canvas(draw):
    return [draw(x, y) for y in range(16) for x in range(16)]


def circle(x, y, cx, cy, r):
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r


def main():
    # Group: three blue heads.
    def group(x, y):
        for cx in (4, 8, 12):
            if circle(x, y, cx, 6, 2.5) or (circle(x, y, cx, 14, 4) and y >= 10):
                return 3
        return 0
    write_gif("group_16.gif", 16, 16, canvas(group))

    # Equipment: a grey cabinet with a green light.
    def equipment(x, y):
        if not (2 <= x <= 13 and 1 <= y <= 14):
            return 0
        if x in (2, 13) or y in (1, 14):
            return 9
        return 5 if circle(x, y, 8, 5, 2) else 8
    write_gif("equipment_16.gif", 16, 16, canvas(equipment))

    # Class: an orange tag.
    def tag(x, y):
        if circle(x, y, 5, 8, 1.2):
            return 2
        if 2 <= y <= 13 and x <= 10 and x >= 1:
            return 6
        if 11 <= x <= 15 and abs(y + 0.5 - 8) <= 15 - x:
            return 6
        return 0
    write_gif("class_16.gif", 16, 16, canvas(tag))

    # States: a disc in the state's colour (standby, active, acknowledged, not acknowledged, out of
    # service, fault).
    for n, colour in enumerate((8, 4, 6, 10, 7, 1)):
        write_gif("state%d_16.gif" % n, 16, 16,
                  canvas(lambda x, y, c=colour: (9 if not circle(x, y, 8, 8, 5) else c) if circle(x, y, 8, 8, 6) else 0))


if __name__ == "__main__":
    main()
