"""An electricity meter answering an IEC 60870-5-102 master over FT1.2 (IEC 60870-5-1/-2), for the tests of
the master link. Link address and common address are 2 bytes each, least significant first.

The meter answers:
  fixed 10 C A CS 16, function 9 (link status)   -> fixed, C = 0x0B (status of link)
  fixed, function 0 (reset of remote link)       -> the single character E5
  variable, function 3 (user data)               -> E5; the request is kept for the class 2 request
  fixed, function 11 (class 2 data)              -> variable, C = 0x08, the answer of the kept request:
     183 session start -> 183, cause 7 (cause 7 + negative bit when the access code is not CODE)
     187 session end   -> 187, cause 7
     141 configuration -> 142: "L", "ZQ", version 7, serial 0x87654321, 0, date 2024-01-01, battery 88
     162 instantaneous -> 163: totals 1000, bit 31 set, 7, 3, 4, 5; powers; currents and voltages
     150 record C5 / C1 -> 151: tariff periods 3, 2, 1 / mode 1
     156 group         -> 157: critical alarm, presence of phases 1 and 3
Options (after CODE): "nosum" (frames without checksum), "silent" (never answers), "drop=N" (ignores the
N-th user data frame), "badsum=N" (the N-th class 2 answer has a wrong checksum), "status=F" (answers the
link status request with function F), "reset=F" (answers the link reset with a fixed frame of function F),
"nodata" (answers every class 2 request "requested data not available"), "cause=T:C" (answers the request
of type T with cause C and no objects; may be given for several types).
Every request is printed ("REQ" and its bytes), and "READY" once the device is open.
Usage: meter102.py DEVICE CODE [OPTION...]
"""
import os
import sys
import termios
import time


def le(value, n):
    return bytes((value >> (8 * i)) & 0xFF for i in range(n))


class Meter:
    def __init__(self, code, options):
        self.code = code
        self.checksum = "nosum" not in options
        self.silent = "silent" in options
        self.drop = 0
        self.badsum = 0
        for o in options:
            if o.startswith("drop="):
                self.drop = int(o[5:])
            if o.startswith("badsum="):
                self.badsum = int(o[7:])
        self.status = 0x0B
        self.reset = None
        self.nodata = "nodata" in options
        self.causes = {}
        for o in options:
            if o.startswith("status="):
                self.status = int(o[7:])
            if o.startswith("reset="):
                self.reset = int(o[6:])
            if o.startswith("cause="):
                type_id, cause = o[6:].split(":")
                self.causes[int(type_id)] = int(cause)
        self.user_data = 0
        self.class2 = 0
        self.kept = None

    def fixed(self, c):
        body = bytes([c]) + le(1, 2)
        return b"\x10" + body + (bytes([sum(body) & 0xFF]) if self.checksum else b"") + b"\x16"

    def variable(self, type_id, count, cause, record, objects, bad=False):
        body = bytes([0x08]) + le(1, 2) + bytes([type_id, count, cause]) + le(1, 2) + bytes([record]) + objects
        cs = (sum(body) + (1 if bad else 0)) & 0xFF
        return bytes([0x68, len(body), len(body), 0x68]) + body + (bytes([cs]) if self.checksum else b"") + b"\x16"

    def answer(self, request):
        type_id, objects = request[0], request[1]
        if type_id in self.causes:
            return type_id, 0, self.causes[type_id], 0, b""
        if type_id == 183:
            code = int.from_bytes(objects[0:4], "little")
            return 183, 1, 7 if code == self.code else 0x47, 0, b""
        if type_id == 187:
            return 187, 0, 7, 0, b""
        if type_id == 141:
            data = b"LZQ\x07" + le(0x87654321, 4) + b"\x00" + bytes([0, 0, 1, 1, 24]) + bytes([88])
            return 142, 1, 5, 0, data
        if type_id == 162:
            c0 = b"\xC0" + le(1000, 4) + le(0x80000005, 4) + le(0x40000007, 4) + le(3, 4) + le(4, 4) + le(5, 4)
            c0 += bytes(5)
            c1 = b"\xC1" + le(1500, 3) + le(200, 3) + le(950 | 0x400, 2)
            for factor in (900, 800, 700):
                c1 += le(0, 3) + le(0, 3) + le(factor, 2)
            c1 += bytes(5)
            c2 = b"\xC2"
            for current, voltage in ((123, 2305), (45, 2300), (67, 2310)):
                c2 += le(current, 3) + le(voltage, 4)
            c2 += bytes(5)
            return 163, 3, 5, 0, c0 + c1 + c2
        if type_id == 150:
            if objects[:1] == b"\xC5":
                return 151, 1, 5, 134, b"\xC5\x03\x02\x01" + bytes(5)
            return 151, 1, 5, 134, b"\xC1\x01"
        if type_id == 156:
            return 157, 2, 5, 0, b"\xC3\x02\x01\xC4\x01\x02\x01"
        return type_id, 0, 14, 0, b""

    def handle(self, frame):
        if self.silent:
            return None
        c = frame[0]
        function = c & 0x0F
        if function == 9:
            return self.fixed(self.status)
        if function == 0:
            return b"\xE5" if self.reset is None else self.fixed(self.reset)
        if function == 3:
            self.user_data += 1
            if self.user_data == self.drop:
                return None
            head = 1 + 2
            type_id = frame[head]
            record = frame[head + 5]
            self.kept = (type_id, frame[head + 6:], record)
            return b"\xE5"
        if function == 11:
            if self.kept is None or self.nodata:
                return self.fixed(0x09)
            self.class2 += 1
            type_id, count, cause, record, objects = self.answer(self.kept)
            return self.variable(type_id, count, cause, record, objects, bad=self.class2 == self.badsum)
        return None


def cut(buffer, checksum):
    """Cuts the frames out of the buffer (from C on, checksum removed); returns (frames, rest)."""
    out = []
    while buffer:
        if buffer[0] == 0x10:
            n = 4 + 2 + (1 if checksum else 0) - 1
            if len(buffer) < n:
                break
            out.append((buffer[1:4], buffer[:n]))
            buffer = buffer[n:]
        elif buffer[0] == 0x68:
            if len(buffer) < 2:
                break
            n = buffer[1] + (6 if checksum else 5)
            if len(buffer) < n:
                break
            out.append((buffer[4:4 + buffer[1]], buffer[:n]))
            buffer = buffer[n:]
        else:
            buffer = buffer[1:]
    return out, buffer


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    meter = Meter(int(sys.argv[2]), sys.argv[3:])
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
        frames, buffer = cut(buffer, meter.checksum)
        for body, whole in frames:
            print("REQ", whole.hex(" ").upper(), flush=True)
            answer = meter.handle(body)
            if answer:
                time.sleep(0.01)
                os.write(fd, answer)


if __name__ == "__main__":
    main()
