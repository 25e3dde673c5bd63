#!/usr/bin/python3
"""A radio receiver of our own for the tests: builds ESP3 and ESP2 frames as a receiver module sends them
to its host, and prints them in hexadecimal or writes them to a serial device (one side of a pty pair).

ESP3 (EnOcean Serial Protocol 3): 0x55, data length (2 bytes big-endian), optional length, packet type,
CRC8H over those four bytes, data, optional data, CRC8D over data and optional data; CRC-8 with the
polynomial x^8 + x^2 + x + 1, initial value 0, computed bit by bit here. A radio telegram (packet type 1)
carries RORG, its data bytes, the sender ID (4 bytes), the status; its optional data: sub-telegram number,
destination ID (4), dBm (as a positive number), security level.

ESP2: 0xA5 0x5A, header byte (H_SEQ in bits 7..5 = 0 for a received radio telegram, LENGTH 11), ORG
(5 RPS, 6 1BS, 7 4BS, 0x98 base-ID answer), DATA_BYTE3..0, ID_BYTE3..0, STATUS, checksum = low byte of the
sum of the eleven bytes from the header byte through STATUS.

Usage: esp_sender.py [--to DEVICE | --tcp HOST:PORT] [--gap SECONDS] [--text] [--listen SECONDS] FRAME...
--tcp connects to a network receiver's host (the frames then travel on that TCP connection).
With --listen the sender then reads what the host sends back for that many seconds (the answers of a
bidirectional device) and prints it in hexadecimal, one line.
FRAME: esp3:4bs:ID:DATA8HEX:STATUS[:DBM] | esp3:rps:ID:BYTE:STATUS | esp3:1bs:ID:BYTE:STATUS |
       esp3:vld:ID:HEXBYTES:STATUS | esp3:response:CODE[:ID] | esp3:raw:HEXBYTES (CRCs added) |
       esp2:ORG:ID:DATA8HEX:STATUS | hex:HEXBYTES (sent as they are) | pause:SECONDS
"""
import os
import select
import socket
import sys
import time


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def esp3(packet_type, data, optional=b""):
    header = bytes([len(data) >> 8, len(data) & 0xFF, len(optional), packet_type])
    body = bytes(data) + bytes(optional)
    return b"\x55" + header + bytes([crc8(header)]) + body + bytes([crc8(body)])


def radio_optional(dbm):
    return bytes([0x01, 0xFF, 0xFF, 0xFF, 0xFF, dbm, 0x00])


def esp2(org, sender, data, status, header=0x0B):
    body = bytes([header, org]) + data.to_bytes(4, "big") + sender.to_bytes(4, "big") + bytes([status])
    return b"\xA5\x5A" + body + bytes([sum(body) & 0xFF])


def frame(item):
    parts = item.split(":")
    if parts[0] == "hex":
        return bytes.fromhex(parts[1])
    if parts[0] == "esp2":
        return esp2(int(parts[1], 16), int(parts[2], 16), int(parts[3], 16), int(parts[4], 16))
    kind = parts[1]
    if kind == "response":
        data = bytes([int(parts[2], 16)])
        if len(parts) > 3:
            data += int(parts[3], 16).to_bytes(4, "big")
        return esp3(2, data)
    if kind == "raw":
        raw = bytes.fromhex(parts[2])
        return esp3(raw[0], raw[1:])
    sender = int(parts[2], 16).to_bytes(4, "big")
    status = int(parts[4], 16)
    dbm = int(parts[5]) if len(parts) > 5 else 74
    if kind == "4bs":
        payload = bytes([0xA5]) + int(parts[3], 16).to_bytes(4, "big")
    elif kind in ("rps", "1bs"):
        payload = bytes([0xF6 if kind == "rps" else 0xD5, int(parts[3], 16)])
    elif kind == "vld":
        payload = bytes([0xD2]) + bytes.fromhex(parts[3])
    else:
        raise SystemExit("unknown frame " + item)
    return esp3(1, payload + sender + bytes([status]), radio_optional(dbm))


def main(argv):
    device, gap, text, listen, tcp = None, 0.0, False, 0.0, None
    frames = []
    i = 0
    while i < len(argv):
        if argv[i] == "--to":
            device, i = argv[i + 1], i + 2
        elif argv[i] == "--gap":
            gap, i = float(argv[i + 1]), i + 2
        elif argv[i] == "--tcp":
            tcp, i = argv[i + 1], i + 2
        elif argv[i] == "--listen":
            listen, i = float(argv[i + 1]), i + 2
        elif argv[i] == "--text":
            text, i = True, i + 1
        else:
            frames.append(argv[i])
            i += 1
    if tcp is not None:
        host, port = tcp.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=10) as sock:
            for item in frames:
                if item.startswith("pause:"):
                    time.sleep(float(item[6:]))
                    continue
                data = frame(item)
                sock.sendall(data.hex().upper().encode() if text else data)
                time.sleep(gap)
            time.sleep(listen)
        return 0
    if device is None:
        for item in frames:
            print(frame(item).hex().upper())
        return 0
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    try:
        for item in frames:
            if item.startswith("pause:"):
                time.sleep(float(item[6:]))
                continue
            data = frame(item)
            os.write(fd, data.hex().upper().encode() if text else data)
            time.sleep(gap)
        got = b""
        end = time.monotonic() + listen
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
            if ready:
                got += os.read(fd, 512)
        if listen > 0:
            print(got.hex().upper())
    finally:
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
