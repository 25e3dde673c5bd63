#!/usr/bin/python3
"""A graphic panel of our own for the link tests, written from the link's description.

The link: one UDP datagram is one display packet: kind (u8), sequence number (u8), acknowledged number
(u8), data length n (u16, least significant first), n data bytes. The panel acknowledges every data packet
at once with the 5-byte header of length 0 (its own number unchanged, the packet's number in byte 2); a
packet whose number it saw last is acknowledged again and not read twice. Its own data packets (events)
carry its own number, stepped before each.

The panel records what it is sent: one line a packet ("PACKET seq=S ack=A len=N codes=C,C,..."), one line
an upload chunk ("CHUNK code=32 offset=O len=L"), and once an upload's chunks fill it ("UPLOAD code=32
total=T"). It prints "listening on UDP AF=2 127.0.0.1:PORT" once bound.

Usage: zgp_panel.py [--png PATH] [--events HEX]...
  --events HEX   after the first data packet, sends these event bytes as one data packet (repeatable: one
                 data packet each, in order, each after the next data packet received)
  --png PATH     on SIGTERM, draws the last screen (the commands since the last clear-page command) as a
                 320 x 240 PNG and prints "PNG PATH"
"""

import signal
import socket
import struct
import sys
import zlib

# Sizes of the system's commands: fixed ones by code; text commands by their length byte.
FIXED = {3: 1, 5: 2, 9: 2, 10: 2, 13: 5, 21: 1, 22: 4, 23: 4, 26: 5, 27: 1, 31: 2, 50: 1, 52: 9, 53: 9,
         54: 9, 61: 7, 100: 1, 250: 1, 251: 35, 252: 2}


def command_size(data, at):
    code = data[at]
    if code in FIXED:
        return FIXED[code]
    if code in (58, 63):
        return 2 + data[at + 1]
    if code in (59, 62):
        return 4 + data[at + 3]
    if code == 12:
        return 6 + data[at + 5]
    return 0


class Panel:
    def __init__(self, events, png):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.events = [bytes.fromhex(e) for e in events]
        self.png = png
        self.own = 0
        self.last = None
        self.uploads = {}
        self.screen = []

    def send(self, seq, ack, data, peer):
        self.sock.sendto(struct.pack("<BBBH", 0, seq, ack, len(data)) + data, peer)

    def run(self):
        print("listening on UDP AF=2 127.0.0.1:%d" % self.sock.getsockname()[1], flush=True)
        while True:
            datagram, peer = self.sock.recvfrom(2048)
            if len(datagram) < 5:
                continue
            _, seq, ack, n = struct.unpack("<BBBH", datagram[:5])
            data = datagram[5:5 + n]
            if n == 0:
                continue
            if seq == self.last:
                self.send(self.own, seq, b"", peer)
                continue
            self.last = seq
            self.record(seq, ack, data)
            self.send(self.own, seq, b"", peer)
            if self.events:
                self.own = (self.own + 1) % 256
                self.send(self.own, seq, self.events.pop(0), peer)

    def record(self, seq, ack, data):
        if data[0] in (32, 33):
            offset, length = struct.unpack("<IH", data[1:7])
            print("PACKET seq=%d ack=%d len=%d codes=%d" % (seq, ack, len(data), data[0]), flush=True)
            print("CHUNK code=%d offset=%d len=%d" % (data[0], offset, length), flush=True)
            if offset != 0xFFFFFFFF:
                up = self.uploads.setdefault(data[0], bytearray())
                if offset != len(up):
                    print("GAP code=%d at=%d" % (data[0], len(up)), flush=True)
                up += data[7:7 + length]
                if data[0] == 32 and len(up) >= 4 and len(up) == struct.unpack("<I", up[:4])[0]:
                    print("PACKAGE " + check_package(bytes(up)), flush=True)
            return
        codes = []
        at = 0
        while at < len(data):
            size = command_size(data, at)
            if size == 0 or at + size > len(data):
                print("BAD code=%d at=%d" % (data[at], at), flush=True)
                break
            command = data[at:at + size]
            codes.append(str(command[0]))
            if command[0] == 250:
                self.screen = []
            self.screen.append(command)
            at += size
        print("PACKET seq=%d ack=%d len=%d codes=%s" % (seq, ack, len(data), ",".join(codes)), flush=True)

    def finish(self, *_):
        for code, up in self.uploads.items():
            print("UPLOAD code=%d total=%d" % (code, len(up)), flush=True)
        if self.png:
            draw_png(self.screen, self.png)
            print("PNG " + self.png, flush=True)
        sys.exit(0)


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def check_package(p):
    """The resource package: total length, header length 16, 152 entries, format 290, a directory of
    9-byte entries (offset from the data area, length, kind 0..3) filling the data in order, then the
    CRC-16 (0xA001, start 0xFFFF) of all before it, least significant byte first."""
    if len(p) < 16 + 152 * 9 + 2:
        return "ok=0 short"
    total, header, count, fmt = struct.unpack("<IIII", p[:16])
    if (total, header, count, fmt) != (len(p), 16, 152, 290):
        return "ok=0 header=%d,%d,%d,%d" % (total, header, count, fmt)
    at = 0
    kinds = []
    for e in range(152):
        offset, length, kind = struct.unpack("<IIB", p[16 + 9 * e:25 + 9 * e])
        if offset != at or kind > 3:
            return "ok=0 entry=%d" % e
        kinds.append(kind)
        at += length
    if 16 + 152 * 9 + at + 2 != len(p):
        return "ok=0 data"
    if struct.unpack("<H", p[-2:])[0] != crc16(p[:-2]):
        return "ok=0 crc"
    return "ok=1 entries=152 format=290 pictures=%d cursors=%d fonts=%d texts=%d" % tuple(
        kinds.count(k) for k in range(4))


def draw_png(commands, path):
    width, height = 320, 240
    pixels = bytearray(width * height * 3)
    colour = (176, 176, 176)
    back = (0, 0, 0)
    cursor = (0, 0)

    def plot(x, y, c):
        if 0 <= x < width and 0 <= y < height:
            pixels[(y * width + x) * 3:(y * width + x) * 3 + 3] = bytes(c)

    def fill(x, y, w, h, c):
        # Clipped to the screen first: a rectangle may reach far past it (sizes up to 32767).
        x0, x1 = max(x, 0), min(x + w, width)
        if x1 <= x0:
            return
        row = bytes(c) * (x1 - x0)
        for yy in range(max(y, 0), min(y + h, height)):
            pixels[(yy * width + x0) * 3:(yy * width + x1) * 3] = row

    def frame(x, y, w, h, c):
        fill(x, y, w, 1, c)
        fill(x, y + h - 1, w, 1, c)
        fill(x, y, 1, h, c)
        fill(x + w - 1, y, 1, h, c)

    def text(x, y, s, c, limit=None):
        # Each character a 6 x 9 block standing on the text position's line.
        for i, ch in enumerate(s):
            cx = x + 8 * i
            if limit is not None and cx + 6 > limit:
                break
            if ch != 32:
                fill(cx, y - 9, 6, 9, c)

    for cmd in commands:
        code = cmd[0]
        if code == 22:
            colour = tuple(cmd[1:4])
        elif code == 23:
            back = tuple(cmd[1:4])
        elif code == 250:
            fill(0, 0, width, height, back)
        elif code == 26:
            cursor = struct.unpack("<hh", cmd[1:5])
        elif code in (53, 54):
            x, y, w, h = struct.unpack("<hhhh", cmd[1:9])
            (fill if code == 54 else frame)(x, y, w, h, colour)
        elif code == 52:
            x1, y1, x2, y2 = struct.unpack("<hhhh", cmd[1:9])
            steps = max(abs(x2 - x1), abs(y2 - y1), 1)
            for i in range(steps + 1):
                plot(x1 + (x2 - x1) * i // steps, y1 + (y2 - y1) * i // steps, colour)
        elif code == 61:
            _, x, y = struct.unpack("<hhh", cmd[1:7])
            frame(x, y, 20, 20, (90, 90, 90))
        elif code == 251:
            x, y, w, h = struct.unpack("<hhhh", cmd[3:11])
            frame(x, y, w, h, (120, 120, 120))
            label = cmd[20:20 + cmd[19]]
            text(x + 6, y + h // 2 + 4, label, colour)
        elif code in (58, 63):
            s = cmd[2:2 + cmd[1]]
            x = cursor[0] - 4 * len(s) if code == 63 else cursor[0]
            text(x, cursor[1], s, colour)
        elif code == 59:
            limit = struct.unpack("<h", cmd[1:3])[0]
            text(cursor[0], cursor[1], cmd[4:4 + cmd[3]], colour, limit)

    raw = b"".join(b"\x00" + bytes(pixels[y * width * 3:(y + 1) * width * 3]) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw)))
        f.write(chunk(b"IEND", b""))


def main(argv):
    events, png = [], None
    args = iter(argv)
    for a in args:
        if a == "--events":
            events.append(next(args))
        elif a == "--png":
            png = next(args)
    panel = Panel(events, png)
    signal.signal(signal.SIGTERM, panel.finish)
    panel.run()


if __name__ == "__main__":
    main(sys.argv[1:])
