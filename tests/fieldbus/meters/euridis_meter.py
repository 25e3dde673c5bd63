"""Meters on a Euridis bus, for the tests of the Euridis link.

A request is 12 bytes: the length 0x0C, the meter address (6 packed bytes, last digit pair first), 00 01,
the request code, and the CRC-16/ARC (reflected 0xA001, start 0) of the first 10 bytes, low byte first.
A meter whose address matches answers: the length L, its address, 00, the status, 00, its data bytes and the
CRC of all that. Requests with a bad CRC are not answered. Every request is printed ("REQ" and its bytes),
and "READY" once the device is open.

Usage: euridis_meter.py DEVICE METER...   METER = digits,data_hex[,mode]
Modes: ok (default); noise (two stray bytes and the answer with its CRC zeroed before the answer); foreign (an answer
from another address before the right one); status (status 3 instead of 2); silent (never answers).
"""
import os
import sys
import termios
import time


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def pack(digits):
    digits = (digits + "9" * 12)[:12]
    pairs = [digits[i:i + 2] for i in range(0, 12, 2)]
    return bytes(int(p, 16) for p in reversed(pairs))


def frame(body):
    whole = bytes([len(body) + 3]) + body
    c = crc16(whole)
    return whole + bytes([c & 0xFF, c >> 8])


class Meter:
    def __init__(self, text):
        parts = text.split(",")
        self.address = pack(parts[0])
        self.data = bytes.fromhex(parts[1])
        self.mode = parts[2] if len(parts) > 2 else "ok"

    def answer(self, status=2, address=None):
        return frame((address or self.address) + bytes([0, status, 0]) + self.data)


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    meters = [Meter(t) for t in sys.argv[2:]]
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
        while len(buffer) >= 12:
            if buffer[0] != 0x0C or crc16(buffer[:12]) != 0:
                buffer = buffer[1:]
                continue
            request, buffer = buffer[:12], buffer[12:]
            print("REQ", request.hex(" ").upper(), flush=True)
            for m in meters:
                if m.address != request[1:7] or m.mode == "silent":
                    continue
                time.sleep(0.02)
                if m.mode == "noise":
                    bad = bytearray(m.answer())
                    bad[-2:] = b"\x00\x00"
                    os.write(fd, b"\x02\x01" + bytes(bad))
                    time.sleep(0.05)
                elif m.mode == "foreign":
                    os.write(fd, m.answer(address=pack("000000000000")))
                    time.sleep(0.05)
                os.write(fd, m.answer(status=3 if m.mode == "status" else 2))


if __name__ == "__main__":
    main()
