#!/usr/bin/python3
"""An SMS centre of our own for the EMI/UCP link, written from the UCP/EMI 4.x interface description.

Reads the bytes a transmitter sent (hexadecimal on the command line), takes every frame STX ... ETX out of
them, checks it as the centre would (two-digit transaction reference, five-digit length of the characters
from the reference through the checksum, "O" and a two-digit operation type, the checksum: the sum of the
characters from the reference through the last "/" modulo 256 in two upper-case hexadecimal digits) and reads
an operation 30 (SMS message transfer: AdC/OAdC/AC/NRq/NAd/NPID/DD/DDT/VP/AMsg, the message as two
hexadecimal digits a character, each character a code of the GSM 7-bit default alphabet of 3GPP TS 23.038,
an extension character an escape 1B and its code; a code of 80 or above is no character of it). For each
frame it prints one line: "OK AdC=... OAdC=... AMsg=..." (the message in UTF-8) or "BAD <reason>", then the
centre's result frame in hexadecimal: a positive acknowledgement (A/MVP/SM) or, with --nak, a negative one
(N/EC/SM, error code 02 "syntax error" or, with --nak, 04 "operation not allowed").
"""

import sys
import time

STX, ETX = 0x02, 0x03

# The GSM 7-bit default alphabet (3GPP TS 23.038), code 00 to 7F; 1B is the escape to the extension table.
GSM_DEFAULT = (
    "@£$¥èéùìòÇ\nØø\rÅå"
    "Δ_ΦΓΛΩΠΨΣΘΞ\x1bÆæßÉ"
    " !\"#¤%&'()*+,-./"
    "0123456789:;<=>?"
    "¡ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZÄÖÑÜ§"
    "¿abcdefghijklmno"
    "pqrstuvwxyzäöñüà"
)
GSM_EXTENSION = {0x0A: "\f", 0x14: "^", 0x28: "{", 0x29: "}", 0x2F: "\\", 0x3C: "[", 0x3D: "~", 0x3E: "]",
                 0x40: "|", 0x65: "€"}


def gsm_text(codes: bytes):
    """The text of GSM default-alphabet codes; None when a code lies outside the alphabet."""
    out = []
    i = 0
    while i < len(codes):
        code = codes[i]
        if code >= 0x80:
            return None
        if code == 0x1B and i + 1 < len(codes) and codes[i + 1] in GSM_EXTENSION:
            out.append(GSM_EXTENSION[codes[i + 1]])
            i += 2
            continue
        out.append(GSM_DEFAULT[code])
        i += 1
    return "".join(out)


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
        message = gsm_text(bytes.fromhex(amsg))
    except ValueError:
        message = None
    if message is None:
        return "BAD message", result(trn, ot, False, "02", adc)
    line = "OK AdC=%s OAdC=%s AMsg=%s" % (adc, oadc, message)
    return line, result(trn, ot, not nak, "04", adc)


def main() -> int:
    sys.stdout.reconfigure(encoding="utf-8")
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
