"""M-Bus meters on a serial line, for the master tests (EN 13757-2 link layer, EN 13757-3 answers).

Each meter has a primary address, an identification (8 BCD digits), a manufacturer, a version, a medium and
its telegrams of data records (hexadecimal). The meters answer:
  SND_NKE 10 40 A            -> E5 (and the meter's telegram position goes back to the first)
  REQ_UD2 10 5B/7B A         -> RSP_UD 68 L L 68 08 A 72 header records CS 16; with several telegrams each
                                one but the last ends with DIF 1F, and a telegram is repeated when the FCB
                                did not toggle
  SND_UD 53/73 A 50 [..]     -> E5 (application reset)
  SND_UD 53 FD 52 id man v m -> E5 and the meter is selected when it matches (F nibbles and FF bytes are
                                wildcards), deselected otherwise (no answer)
  SND_UD 53/73 A 51 01 7A NN -> E5, the primary address becomes NN
  SND_UD 73 A 51 0F 7F p v   -> E5, printed "EXPORT p v"
Address FD is the selected meter. Frames with a bad check sum are not answered. Every request is printed
("REQ" and its bytes), and "READY" once the device is open.
Usage: meter_sim.py DEVICE METER...   METER = addr,id,man,version,medium,telegram[/telegram...]
"""
import os
import sys
import termios
import time


class Meter:
    # One meter from its command-line text: "addr,id,man,version,medium,telegram[/telegram...]".
    def __init__(self, text):
        parts = text.split(",")
        self.address = int(parts[0])
        self.ident = int(parts[1], 16)
        self.manufacturer = int(parts[2], 16)
        self.version = int(parts[3])
        self.medium = int(parts[4])
        self.telegrams = [bytes.fromhex(t) for t in parts[5].split("/")]
        self.position = 0
        self.last_fcb = None
        self.selected = False
        self.access = 0

    def header(self):
        ident = self.ident.to_bytes(4, "little")
        return ident + self.manufacturer.to_bytes(2, "little") + bytes([self.version, self.medium,
                                                                         self.access & 0xFF, 0, 0, 0])

    def matches(self, sel):
        ident = sel[0:4][::-1].hex().upper()
        mine = "%08X" % self.ident
        for a, b in zip(ident, mine):
            if a != "F" and a != b:
                return False
        man = int.from_bytes(sel[4:6], "little")
        if man != 0xFFFF and man != self.manufacturer:
            return False
        if sel[6] != 0xFF and sel[6] != self.version:
            return False
        if sel[7] != 0xFF and sel[7] != self.medium:
            return False
        return True


def long_frame(c, a, ci, data):
    body = bytes([c, a, ci]) + data
    return bytes([0x68, len(body), len(body), 0x68]) + body + bytes([sum(body) & 0xFF, 0x16])


def frames(buffer):
    """Cuts the complete frames out of the buffer; returns (frames, rest)."""
    out = []
    while buffer:
        if buffer[0] == 0x10:
            if len(buffer) < 5:
                break
            out.append(buffer[:5])
            buffer = buffer[5:]
        elif buffer[0] == 0x68:
            if len(buffer) < 4:
                break
            n = buffer[1] + 6
            if len(buffer) < n:
                break
            out.append(buffer[:n])
            buffer = buffer[n:]
        else:
            buffer = buffer[1:]
    return out, buffer


def main():
    device = sys.argv[1]
    meters = [Meter(text) for text in sys.argv[2:]]
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    attrs = termios.tcgetattr(fd)
    attrs[0] = 0
    attrs[1] = 0
    attrs[3] = 0
    attrs[6][termios.VMIN] = 0
    attrs[6][termios.VTIME] = 1
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    print("READY", flush=True)
    buffer = b""
    while True:
        chunk = os.read(fd, 512)
        if not chunk:
            continue
        buffer += chunk
        found, buffer = frames(buffer)
        for f in found:
            print("REQ", f.hex(" ").upper(), flush=True)
            answer = handle(meters, f)
            if answer:
                time.sleep(0.02)
                os.write(fd, answer)


def addressed(meters, a):
    if a == 0xFD:
        return [m for m in meters if m.selected]
    return [m for m in meters if m.address == a]


def handle(meters, f):
    if f[0] == 0x10:
        c, a = f[1], f[2]
        if (c + a) & 0xFF != f[3]:
            return None
        targets = addressed(meters, a)
        if not targets:
            return None
        m = targets[0]
        if c == 0x40:
            m.position = 0
            m.last_fcb = None
            return b"\xE5"
        if c in (0x5B, 0x7B):
            fcb = c & 0x20
            if m.last_fcb is not None and fcb == m.last_fcb and m.position > 0:
                m.position -= 1  # the master did not get the last telegram: it is sent again
            m.last_fcb = fcb
            records = m.telegrams[m.position]
            if m.position + 1 < len(m.telegrams):
                records += b"\x1F"
                m.position += 1
            else:
                m.position = 0
            m.access += 1
            return long_frame(0x08, m.address, 0x72, m.header() + records)
        return None
    body = f[4:-2]
    if sum(body) & 0xFF != f[-2]:
        return None
    c, a, ci, data = body[0], body[1], body[2], body[3:]
    if ci == 0x52 and a == 0xFD:
        for m in meters:
            m.selected = m.matches(data)
        return b"\xE5" if any(m.selected for m in meters) else None
    targets = addressed(meters, a)
    if not targets:
        return None
    m = targets[0]
    if ci == 0x50:
        m.position = 0
        return b"\xE5"
    if ci == 0x51 and data[:2] == b"\x01\x7A" and len(data) == 3:
        m.address = data[2]
        return b"\xE5"
    if ci == 0x51 and data[:2] == b"\x0F\x7F":
        print("EXPORT", " ".join(str(b) for b in data[2:]), flush=True)
        return b"\xE5"
    if ci == 0x51:
        return b"\xE5"
    return None


if __name__ == "__main__":
    main()
