#!/usr/bin/python3
"""Draws the program's own pictures as GIF files in this folder.

Run by hand after changing a drawing; the GIF files are kept in the repository and the build embeds them
(see manifest.txt and library.txt). Every picture is a simple geometric drawing made here.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Palette shared by all pictures: index 0 is transparent.
PALETTE = [
    (255, 255, 255),  # 0 transparent
    (0, 0, 0),        # 1 black
    (255, 255, 255),  # 2 white
    (52, 110, 194),   # 3 blue
    (220, 60, 50),    # 4 red
    (60, 160, 80),    # 5 green
    (255, 172, 51),   # 6 orange
    (150, 150, 150),  # 7 grey
    (220, 220, 220),  # 8 light grey
    (90, 90, 90),     # 9 dark grey
    (250, 220, 60),   # 10 yellow
    (120, 200, 240),  # 11 light blue
]


def lzw(pixels, min_size):
    """GIF LZW compression of palette indices."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {(i,): i for i in range(clear)}
    size, next_code = min_size + 1, end + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = ()
    for p in pixels:
        candidate = current + (p,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            size, next_code = min_size + 1, end + 1
        current = (p,)
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(name, width, height, pixels):
    palette = PALETTE + [(0, 0, 0)] * (16 - len(PALETTE))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0xF3, 0, 0)  # global table of 16 colours
    for r, g, b in palette:
        data += bytes((r, g, b))
    data += b"\x21\xF9\x04\x01\x00\x00\x00\x00"  # transparent index 0
    data += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    data += b"\x04"
    body = lzw(pixels, 4)
    for i in range(0, len(body), 255):
        chunk = body[i:i + 255]
        data += bytes((len(chunk),)) + chunk
    data += b"\x00\x3B"
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def canvas(width, height, draw):
    return [draw(x, y) for y in range(height) for x in range(width)]


def inside_circle(x, y, cx, cy, r):
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r


def main():
    # Default node icon, 16 x 16: a blue rounded tile with a white dot.
    def node(x, y):
        corner = min(x, 15 - x) + min(y, 15 - y) < 2
        if corner:
            return 0
        if inside_circle(x, y, 8, 8, 3):
            return 2
        return 9 if x in (0, 15) or y in (0, 15) else 3
    write_gif("node_16.gif", 16, 16, canvas(16, 16, node))

    # One transparent pixel.
    write_gif("blank_1.gif", 1, 1, [0])

    # Sort order markers, 10 x 10: triangles pointing up (ascending) and down (descending).
    def up(x, y):
        return 9 if 2 <= y <= 7 and abs(x + 0.5 - 5) <= (y - 1) * 0.7 else 0
    write_gif("sort_up_10.gif", 10, 10, canvas(10, 10, up))
    write_gif("sort_down_10.gif", 10, 10, canvas(10, 10, lambda x, y: up(x, 9 - y)))

    # Side picture of the system pages, 101 x 121: a PC tower with a drive slot and a power light.
    def tower(x, y):
        if not (18 <= x <= 82 and 6 <= y <= 114):
            return 0
        if x in (18, 82) or y in (6, 114):
            return 1
        if 28 <= x <= 72 and 20 <= y <= 26:
            return 9
        if 28 <= x <= 72 and 34 <= y <= 38:
            return 7
        if inside_circle(x, y, 50, 96, 5):
            return 5
        return 8
    write_gif("system_side.gif", 101, 121, canvas(101, 121, tower))

    # Picture library: simple 32 x 32 symbols and two 80 x 80 panels.
    def lamp(x, y):
        if inside_circle(x, y, 16, 13, 10):
            return 10
        return 7 if 11 <= x <= 20 and 23 <= y <= 29 else 0
    def pump(x, y):
        if inside_circle(x, y, 16, 16, 13):
            if inside_circle(x, y, 16, 16, 11):
                return 2 if abs((y - 16) - 0.8 * abs(x - 16)) < 2 and x >= 12 else 3
            return 1
        return 0
    def thermometer(x, y):
        if inside_circle(x, y, 16, 25, 5):
            return 4
        if 14 <= x <= 18 and 3 <= y <= 24:
            return 4 if y >= 12 else 8
        return 0
    def valve(x, y):
        dx = abs(x + 0.5 - 16)
        if 8 <= y <= 24 and dx <= abs(y + 0.5 - 16) + 0.5:
            return 5
        return 1 if 15 <= x <= 16 and 2 <= y <= 8 else 0
    def alarm(x, y):
        if 4 <= y <= 28 and abs(x + 0.5 - 16) <= (y - 3) * 0.5:
            return 1 if 15 <= x <= 16 and (8 <= y <= 20 or 23 <= y <= 25) else 6
        return 0
    def fan(x, y):
        a = math.atan2(y + 0.5 - 16, x + 0.5 - 16)
        r = math.hypot(y + 0.5 - 16, x + 0.5 - 16)
        if r <= 3:
            return 9
        if r <= 14 and math.cos(3 * a) > 0.3:
            return 11
        return 1 if 14 < r <= 15 else 0
    def meter(x, y):
        if 3 <= x <= 28 and 6 <= y <= 25:
            if x in (3, 28) or y in (6, 25):
                return 1
            if 7 <= x <= 24 and 11 <= y <= 16:
                return 5
            return 8
        return 0
    def door(x, y):
        if 8 <= x <= 23 and 2 <= y <= 29:
            if x in (8, 23) or y == 2:
                return 9
            return 1 if x == 20 and 15 <= y <= 16 else 6
        return 0
    def panel(colour):
        def draw(x, y):
            if x in (0, 79) or y in (0, 79):
                return 1
            if 8 <= x <= 71 and 8 <= y <= 40:
                return colour
            return 8
        return draw
    library = [
        (1, lamp, 32, "lamp_32.gif"), (2, pump, 32, "pump_32.gif"), (3, thermometer, 32, "thermometer_32.gif"),
        (4, valve, 32, "valve_32.gif"), (5, alarm, 32, "alarm_32.gif"), (6, fan, 32, "fan_32.gif"),
        (7, meter, 32, "meter_32.gif"), (8, door, 32, "door_32.gif"),
        (9, panel(3), 80, "panel_blue_80.gif"), (10, panel(5), 80, "panel_green_80.gif"),
    ]
    for _, draw, size, name in library:
        write_gif(name, size, size, canvas(size, size, draw))


if __name__ == "__main__":
    main()
