#!/usr/bin/python3
"""A ZOP peer of our own for the end-to-end tests, written from the protocol's description.

Framing: a message is cut into segments of at most (M - 2) / 2 - 2 bytes (M = 1024 here); a first segment of
a message longer than that carries the length header 0xFF + 4 bytes (least significant first); every segment
starts with its sequence field (short form 0..63, long form from 64; bit 7: more follows) and ends with its
CRC-16/MODBUS (least significant byte first); the bytes 0x02, 0x03 and 0x10 are escaped by 0x10 and the byte
plus 0x80; STX and ETX frame it. A message: header byte (kind << 4 | reference), then the payload.

Usage: zop_peer.py PORT STEP... where each step is one of
  ping IDENT [CREDENTIALS [OPTIONS]]   Ping, prints "PONG <ident> <status>"
  read PATH                            ReadValue, prints "VALUE <kind> <text>" or "STATUS <code>"
  write PATH KIND VALUE                WriteValue of kind s (string), l (long), b (blob: VALUE bytes of 'x'),
                                       t (blob: the text VALUE, "\\t" a TAB and "\\r" a CR)
  zod OPTIONS PATH                     ReadZOD, prints "ZOD <records>" or "STATUS <code>"
  edit OP CLASSID PATH ARG             Edite, prints "STATUS <code>"
  kind K                               a message of kind K (2 payload bytes), prints "SILENT" without answer
  raw HEX                              the bytes as they stand, then the answer or "SILENT"
  quiet HEX                            bytes that must get no answer: "SILENT", or the answer that came
  status                               prints the answer to the last raw step ("STATUS <code>")
  big N                                WriteValue of a blob making a message of N bytes, prints "STATUS <code>"
  wait SECONDS                         reads (and answers Pings) for that long
Kind and quiet wait a short while for an answer that should not come: one that came later would be read as
the next step's, so that the order of the lines still shows it.
The program's own Pings are answered with a Pong of status 0 and printed as "GOTPING <ident>".
"""

import socket
import sys
import time

STX, ETX, DLE = 0x02, 0x03, 0x10
# How long a kind or quiet step waits for an answer that should not come.
QUIET_SECONDS = 0.2
M = 1024


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(segment):
    crc = crc16(segment)
    body = bytes(segment) + bytes([crc & 0xFF, crc >> 8])
    out = bytearray([STX])
    for b in body:
        if b in (STX, ETX, DLE):
            out += bytes([DLE, b + 0x80])
        else:
            out.append(b)
    out.append(ETX)
    return bytes(out)


def seq_field(seq, more):
    bit = 0x80 if more else 0
    if seq <= 63:
        return bytes([bit | seq])
    return bytes([bit | 0x40 | ((seq >> 16) & 0x3F), (seq >> 8) & 0xFF, seq & 0xFF])


def segments(message):
    cap0 = (M - 2) // 2 - 2
    out, pos, seq = [], 0, 0
    while True:
        cap = cap0
        seg = bytearray()
        if seq == 0 and len(message) > cap0:
            seg += bytes([0xFF]) + len(message).to_bytes(4, "little")
            cap -= 5
        cap -= 3 if seq > 63 else 1
        rest = len(message) - pos
        more = rest > cap
        n = cap if more else rest
        seg += seq_field(seq, more) + message[pos:pos + n]
        pos += n
        out.append(bytes(seg))
        if not more:
            return out
        seq += 1


def pstr(text):
    b = text.encode("latin-1")
    return bytes([len(b)]) + b


class Peer:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.raw = bytearray()
        self.partial = bytearray()
        self.expected = 0
        self.ref = 0

    def send(self, message):
        for seg in segments(message):
            self.sock.sendall(frame(seg))

    def request(self, kind, payload):
        self.ref = (self.ref + 1) % 16
        self.send(bytes([kind << 4 | self.ref]) + payload)

    def next_message(self, timeout):
        end = time.monotonic() + timeout
        while True:
            while ETX in self.raw:
                at = self.raw.index(ETX)
                cut, self.raw = self.raw[:at + 1], self.raw[at + 1:]
                if STX not in cut:
                    continue
                body = cut[cut.index(STX) + 1:-1]
                seg, i = bytearray(), 0
                ok = True
                while i < len(body):
                    if body[i] == DLE:
                        if i + 1 >= len(body):
                            ok = False
                            break
                        seg.append((body[i + 1] - 0x80) & 0xFF)
                        i += 2
                    else:
                        seg.append(body[i])
                        i += 1
                if not ok or len(seg) < 3 or crc16(seg) != 0:
                    print("BADFRAME", flush=True)
                    continue
                seg = seg[:-2]
                i = 0
                while seg[i] == 0xFF:
                    i += 5
                more = seg[i] & 0x80
                if seg[i] & 0x40:
                    seq = (seg[i] & 0x3F) << 16 | seg[i + 1] << 8 | seg[i + 2]
                    i += 3
                else:
                    seq = seg[i] & 0x3F
                    i += 1
                if seq != self.expected:
                    self.partial, self.expected = bytearray(), 0
                    continue
                self.partial += seg[i:]
                if more:
                    self.expected += 1
                    continue
                message, self.partial, self.expected = bytes(self.partial), bytearray(), 0
                if len(message) < 2:
                    continue
                if message[0] >> 4 == 8:  # the program's own Ping
                    n = message[1]
                    print("GOTPING", message[2:2 + n].decode("latin-1"), flush=True)
                    self.send(bytes([11 << 4 | (message[0] & 15)]) + pstr("PYPEER") + bytes([0]))
                    continue
                return message
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            except ConnectionResetError:
                data = b""
            if not data:
                print("CLOSED", flush=True)
                return None
            self.raw += data

    def answer(self, timeout=15):
        m = self.next_message(timeout)
        if m is None:
            print("SILENT", flush=True)
            return None
        kind, ref = m[0] >> 4, m[0] & 15
        if kind == 15:
            print("STATUS", m[1], "ref=%d" % ref, flush=True)
        elif kind == 11:
            n = m[1]
            status = m[2 + n] if len(m) > 2 + n else -1
            print("PONG", m[2:2 + n].decode("latin-1"), status, flush=True)
        elif kind == 13:
            print("VALUE", describe(m[1:]), flush=True)
        elif kind == 14:
            print("ZOD", count_records(m[2:]), flush=True)
        else:
            print("KIND", kind, m.hex(), flush=True)
        return m


def describe(record):
    kind = record[0] & 15
    body = record[1:]
    if kind == 1:
        return "Boolean %d" % (record[0] >> 7)
    if kind in (2, 3, 4):
        n = {2: 1, 3: 2, 4: 4}[kind]
        return "Integer %d" % int.from_bytes(body[:n], "big", signed=True)
    if kind == 5:
        import struct
        return "Single %g" % struct.unpack(">f", body[:4])[0]
    if kind == 6:
        import struct
        return "Double %g" % struct.unpack(">d", body[:8])[0]
    if kind == 7:
        return "String " + body[1:1 + body[0]].decode("latin-1")
    return "Kind %d" % kind


def count_records(data):
    sizes = {0: 0, 1: 0, 2: 1, 3: 2, 4: 4, 5: 4, 6: 8}
    n, i = 0, 0
    while i < len(data):
        h = data[i]
        kind = h & 15
        i += 1
        if kind == 7:
            i += 1 + data[i]
        elif kind == 8:
            i += 4 + int.from_bytes(data[i:i + 4], "big")
        else:
            i += sizes.get(kind, 0)
        if h & 0x40:
            flags = data[i]
            i += 1
            if flags & 0x80:
                i += 8
            name = data[i]
            i += 1 + (name & 0x1F)
            if name & 0x40:
                i += 4
            if name & 0x20:
                i += 2
        n += 1
    return n


def record(kind, value):
    first_last = 0x30
    if kind == "s":
        return bytes([first_last | 7]) + pstr(value)
    if kind == "l":
        return bytes([first_last | 4]) + int(value).to_bytes(4, "big", signed=True)
    if kind == "b":
        blob = b"x" * int(value)
        return bytes([first_last | 8]) + len(blob).to_bytes(4, "big") + blob
    if kind == "t":
        blob = value.replace("\\t", "\t").replace("\\r", "\r").encode("latin-1")
        return bytes([first_last | 8]) + len(blob).to_bytes(4, "big") + blob
    raise SystemExit("unknown kind " + kind)


def main():
    peer = Peer(int(sys.argv[1]))
    steps = sys.argv[2:]
    i = 0
    while i < len(steps):
        step = steps[i]
        i += 1
        if step == "ping":
            args = []
            while i < len(steps) and len(args) < 3 and steps[i] not in STEP_NAMES:
                args.append(steps[i])
                i += 1
            payload = pstr(args[0])
            if len(args) > 1:
                payload += pstr(args[1])
            if len(args) > 2:
                payload += pstr(args[2])
            if len(args) == 1:
                payload += pstr("") + pstr("")
            peer.request(8, payload)
            peer.answer()
        elif step == "read":
            peer.request(3, pstr(steps[i]))
            i += 1
            peer.answer()
        elif step == "write":
            peer.request(4, pstr(steps[i]) + record(steps[i + 1], steps[i + 2]))
            i += 3
            peer.answer()
        elif step == "zod":
            peer.request(1, bytes([int(steps[i], 0)]) + pstr(steps[i + 1]))
            i += 2
            peer.answer()
        elif step == "edit":
            op, cls, path, arg = int(steps[i]), int(steps[i + 1]), steps[i + 2], steps[i + 3]
            i += 4
            peer.request(9, bytes([op]) + cls.to_bytes(4, "little") + pstr(path) + pstr(arg))
            peer.answer()
        elif step == "kind":
            peer.request(int(steps[i]), b"\x00\x00")
            i += 1
            peer.answer(QUIET_SECONDS)
        elif step in ("raw", "quiet"):
            peer.sock.sendall(bytes.fromhex(steps[i]))
            i += 1
            peer.answer(QUIET_SECONDS if step == "quiet" else 15)
        elif step == "big":
            n = int(steps[i])
            i += 1
            head = bytes([4 << 4 | ((peer.ref + 1) % 16)]) + pstr("X")
            blob_len = n - len(head) - 5
            peer.request(4, pstr("X") + bytes([0x38]) + blob_len.to_bytes(4, "big") + b"y" * blob_len)
            peer.answer()
        elif step == "wait":
            end = time.monotonic() + float(steps[i])
            i += 1
            while time.monotonic() < end:
                m = peer.next_message(end - time.monotonic())
                if m is None:
                    break
        else:
            raise SystemExit("unknown step " + step)
    peer.sock.close()


STEP_NAMES = {"ping", "read", "write", "zod", "edit", "kind", "raw", "quiet", "big", "wait"}

if __name__ == "__main__":
    main()
