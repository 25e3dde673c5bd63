#!/usr/bin/python3
"""An SMS centre of our own for the EMI/UCP link, written from the UCP/EMI 4.x interface description.

Reads the bytes a transmitter sent (hexadecimal on the command line), takes every frame STX ... ETX out of
them, checks it as the centre would (two-digit transaction reference, five-digit length of the characters
from the reference through the checksum, "O" and a two-digit operation type, the checksum: the sum of the
characters from the reference through the last "/" modulo 256 in two upper-case hexadecimal digits) and reads
an operation 30 (SMS message transfer: AdC/OAdC/AC/NRq/NAd/NPID/DD/DDT/VP/AMsg, the message in IRA
hexadecimal). For each frame it prints one line: "OK AdC=... OAdC=... AMsg=..." or "BAD <reason>", then the
centre's result frame in hexadecimal: a positive acknowledgement (A/MVP/SM) or, with --nak, a negative one
(N/EC/SM, error code 02 "syntax error" or, with --nak, 04 "operation not allowed").
"""

import sys
import time

STX, ETX = 0x02, 0x03


def checksum(text: bytes) -> str:
    return "%02X" % (sum(text) % 256)


def result(trn: str, ot: str, ack: bool, code: str, adc: str) -> bytes:
    stamp = time.strftime("%d%m%y%H%M%S", time.gmtime())
    sm = adc + ":" + stamp
    data = ("A//" + sm) if ack else ("N/" + code + "/" + sm)
    # The length counts the reference through the checksum: header (2+1+5+1+1+1+2+1), data, "/", 2 digits.
    length = 14 + len(data) + 1 + 2
    body = "%s/%05d/R/%s/%s/" % (trn, length, ot, data)
    return bytes([STX]) + body.encode("latin-1") + checksum(body.encode("latin-1")).encode() + bytes([ETX])


def read(frame: bytes, nak: bool):
    text = frame.decode("latin-1")
    if len(text) < 16:
        return "BAD short", result("00", "30", False, "02", "")
    trn, length, kind, ot = text[0:2], text[3:8], text[9], text[11:13]
    if not (trn.isdigit() and length.isdigit() and ot.isdigit()) or text[2] != "/" or text[8] != "/":
        return "BAD header", result("00", "30", False, "02", "")
    if int(length) != len(text):
        return "BAD length %s for %d" % (length, len(text)), result(trn, ot, False, "02", "")
    if checksum(frame[:-2]) != text[-2:]:
        return "BAD checksum", result(trn, ot, False, "02", "")
    if kind != "O" or ot != "30":
        return "BAD operation %s %s" % (kind, ot), result(trn, ot, False, "03", "")
    fields = text[14:-3].split("/")
    if len(fields) != 10:
        return "BAD %d fields" % len(fields), result(trn, ot, False, "02", "")
    adc, oadc, amsg = fields[0], fields[1], fields[9]
    if not adc or not all(c.isdigit() for c in adc.lstrip("+")):
        return "BAD recipient " + adc, result(trn, ot, False, "02", adc)
    try:
        message = bytes.fromhex(amsg).decode("latin-1")
    except ValueError:
        return "BAD message", result(trn, ot, False, "02", adc)
    line = "OK AdC=%s OAdC=%s AMsg=%s" % (adc, oadc, message)
    return line, result(trn, ot, not nak, "04", adc)


def main() -> int:
    args = sys.argv[1:]
    nak = "--nak" in args
    data = bytes.fromhex(args[-1]) if args and args[-1] != "--nak" else b""
    while True:
        start = data.find(bytes([STX]))
        end = data.find(bytes([ETX]), start + 1)
        if start < 0 or end < 0:
            break
        line, answer = read(data[start + 1 : end], nak)
        print(line)
        print(answer.hex())
        data = data[end + 1 :]
    return 0


if __name__ == "__main__":
    sys.exit(main())
