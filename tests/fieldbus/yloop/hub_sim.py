#!/usr/bin/python3
"""A ring hub of our own for the tests: a TCP server on loopback that answers "CPT!" request lines with
"CPT=" answer lines, as the hub and the ring sensors behind it would.

It listens on a port the system gives, prints "PORT <n>" on its first line, serves one client at a time and
writes every request line it received to the log file (one per line, CR removed). Sensors sit in slots:
--sensor SLOT:ZID:VERSION:TYPE (numbers in hexadecimal). The hub answers the identify request addressed to
65535-65535 with mark 0; a request with a slot's mark is answered by that slot's sensor (identify, wink,
configuration, measure, firmware lines, index write). With --short-search an identify with a slot mark to
65535-65535 (the bridge's search) is answered with the 4-byte identifier only.
--wrong-mark answers every sensor request with mark + 1.
"""
import argparse
import socket
import struct
import sys

HUB_ZID = 0x00070002


def zid_text(z):
    return "%05d-%05d" % (z & 0xFFFF, (z >> 16) & 0xFFFF)


def parse_id(text):
    low, high = text.split("-")
    return (int(high) << 16) | int(low)


def identity(zid, version, kind_type):
    return struct.pack("<III", zid, version, kind_type) + bytes(12)


def measure_record():
    r = bytes(1)
    for i in range(9):
        r += (1000 * (i + 1)).to_bytes(5, "little", signed=True)
    floats = [230.5, 10.25] * 3 + [2300.0] * 9 + [0.95] * 3 + [50.0]
    r += struct.pack("<19f", *floats)
    return r + bytes([0])


def answer(mark, zid, code, payload, as_text=False):
    return ("CPT= %d %s %X %s\r" % (mark, zid_text(zid), code, payload.hex().upper())).encode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sensor", action="append", default=[])
    ap.add_argument("--log", required=True)
    ap.add_argument("--short-search", action="store_true")
    ap.add_argument("--wrong-mark", action="store_true")
    ap.add_argument("--hub-version", default="0110")
    ap.add_argument("--hub-short", action="store_true", help="a hub identity of 20 bytes")
    args = ap.parse_args()
    sensors = {}
    for s in args.sensor:
        slot, zid, version, kind_type = s.split(":")
        sensors[int(slot)] = (int(zid, 16), int(version, 16), int(kind_type, 16))
    hub_version = int(args.hub_version, 16)

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print("PORT %d" % server.getsockname()[1], flush=True)
    log = open(args.log, "w", buffering=1)
    while True:
        conn, _ = server.accept()
        data = b""
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
            while b"\r" in data:
                line, data = data.split(b"\r", 1)
                text = line.decode("latin-1")
                log.write(text + "\n")
                reply = serve(text, sensors, hub_version, args)
                if reply:
                    conn.sendall(reply)
        conn.close()


def serve(text, sensors, hub_version, args):
    parts = text.split(" ", 4)
    if len(parts) < 4 or parts[0] != "CPT!":
        return b""
    mark, dest, code = int(parts[1]), parse_id(parts[2]), int(parts[3], 16)
    payload_text = parts[4] if len(parts) > 4 else ""
    if mark == 0:
        if dest == 0xFFFFFFFF and code == 0:
            hub = identity(HUB_ZID, hub_version, 0xFFFF0001)
            return answer(0, HUB_ZID, 0, hub[:20] if args.hub_short else hub)
        if dest == HUB_ZID and code == 5:
            return answer(0, HUB_ZID, 15, bytes([0]))
        return b""
    sensor = sensors.get(mark)
    if sensor is None:
        # An empty slot: the hub says so with a refusal of its own.
        return answer(mark, 0xFFFFFFFF, 15, bytes([1]))
    zid, version, kind_type = sensor
    out_mark = mark + 1 if args.wrong_mark else mark
    if code == 0:
        if dest == 0xFFFFFFFF and args.short_search:
            return answer(out_mark, zid, 0, struct.pack("<I", zid))
        return answer(out_mark, zid, 0, identity(zid, version, kind_type))
    if code == 2:
        return answer(out_mark, zid, 2, struct.pack("<7IH", 0, 0, 0, 0, 0, 0, 0, 0))
    if code == 4:
        return answer(out_mark, zid, 4, measure_record())
    if code in (1, 5, 13):
        return answer(out_mark, zid, 15, bytes([0]))
    return b""


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
