"""An alarm receiver of our own for the tests: the receiving side of SIA DC-09 over TCP and UDP.

Written from the DC-09 standard: a message is LF, the CRC-16/ARC of the body as 4 hex digits, "0" and the
body's length as 3 hex digits, the body, CR. The body is the quoted message id (a leading "*" marks the
part after "[" as AES-CBC enciphered with a zero start vector, sent as hex), the 4-digit sequence number,
optionally "R" and the receiver number, "L" and the account prefix, "#" and the account, "[" the data "]"
and the time stamp "_HH:MM:SS,MM-DD-YYYY". The receiver answers each well-formed message with "ACK" (or
what the --answer option says: NAK, DUH, none), with the message's sequence number and account; an
enciphered message gets an enciphered answer. Every message received is printed as one JSON line
"MESSAGE<n> {...}", n counting from 1. A port given as 0 is one of its own choice: once both are bound it
prints "listening on AF=2 127.0.0.1:<tcp port>" and "listening on UDP AF=2 127.0.0.1:<udp port>".

    sia_receiver.py --tcp PORT --udp PORT [--key HEX] [--answer ack|nak|duh|none]
"""
import argparse
import binascii
import calendar
import json
import os
import re
import selectors
import socket
import sys
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def crc16_arc(data: bytes) -> int:
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(body: bytes) -> bytes:
    return b"\n" + b"%04X0%03X" % (crc16_arc(body), len(body)) + body + b"\r"


def aes(key: bytes, data: bytes, encrypt: bool) -> bytes:
    cipher = Cipher(algorithms.AES(key), modes.CBC(bytes(16)))
    op = cipher.encryptor() if encrypt else cipher.decryptor()
    return op.update(data) + op.finalize()


BODY = re.compile(rb'^"(\*?)([^"]*)"(\d{4})(R[0-9A-Fa-f]{1,6})?L([0-9A-Fa-f]{1,6})#([0-9A-Fa-f]{3,16})\[(.*)$', re.S)


def parse(message: bytes, key: bytes):
    """The fields of one message (LF .. CR), with "error" set when it is not well formed."""
    out = {"raw": message.decode("latin-1")}
    if len(message) < 10 or message[:1] != b"\n" or message[-1:] != b"\r":
        out["error"] = "frame"
        return out
    head, body = message[1:9], message[9:-1]
    try:
        crc, length = int(head[0:4], 16), int(head[4:8], 16)
    except ValueError:
        out["error"] = "head"
        return out
    out["crc_ok"] = crc == crc16_arc(body)
    out["length_ok"] = length == len(body)
    m = BODY.match(body)
    if not m:
        out["error"] = "body"
        return out
    star, ident, seq, rcvr, prefix, account, rest = m.groups()
    out.update(encrypted=bool(star), id=ident.decode(), seq=seq.decode(), prefix=prefix.decode(),
               account=account.decode(), receiver=(rcvr or b"").decode())
    if star:
        if not key:
            out["error"] = "no key"
            return out
        try:
            plain = aes(key, binascii.unhexlify(rest), False)
        except (ValueError, binascii.Error):
            out["error"] = "cipher"
            return out
        bar = plain.index(b"|")
        pad = plain[:bar]
        out["pad_ok"] = not any(c in pad for c in b"|[]") and len(plain) % 16 == 0
        rest = plain[bar + 1:]
    text = rest.decode("latin-1")
    close = text.rfind("]")
    out["data"] = text[:close]
    out["timestamp"] = text[close + 1:]
    stamp = re.match(r"^_(\d\d):(\d\d):(\d\d),(\d\d)-(\d\d)-(\d{4})$", out["timestamp"])
    if stamp:
        h, mi, s, mo, d, y = (int(x) for x in stamp.groups())
        sent = calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))
        out["skew"] = round(sent - time.time())
    return out


def answer(fields, token: str, key: bytes) -> bytes:
    account = fields.get("account", "0")
    prefix = fields.get("prefix", "0")
    head = f'{fields["seq"]}L{prefix}#{account}['.encode()
    stamp = time.strftime("_%H:%M:%S,%m-%d-%Y", time.gmtime()).encode()
    if fields.get("encrypted") and key:
        rest = b"]" + stamp
        pad_len = 16 - (len(rest) + 1) % 16
        pad = bytes(b for b in os.urandom(64) if b not in b"|[]")[:pad_len]
        hexed = binascii.hexlify(aes(key, pad + b"|" + rest, True)).upper()
        return frame(b'"*' + token.encode() + b'"' + head + hexed)
    return frame(b'"' + token.encode() + b'"' + head + b"]" + stamp)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tcp", type=int, required=True)
    ap.add_argument("--udp", type=int, required=True)
    ap.add_argument("--key", default="")
    ap.add_argument("--answer", default="ack", choices=["ack", "nak", "duh", "none"])
    args = ap.parse_args()
    key = binascii.unhexlify(args.key) if args.key else b""

    sel = selectors.DefaultSelector()
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind(("127.0.0.1", args.tcp))
    tcp.listen(8)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", args.udp))
    sel.register(tcp, selectors.EVENT_READ, "accept")
    sel.register(udp, selectors.EVENT_READ, "udp")
    print(f"listening on AF=2 127.0.0.1:{tcp.getsockname()[1]}", flush=True)
    print(f"listening on UDP AF=2 127.0.0.1:{udp.getsockname()[1]}", flush=True)
    print("LISTENING", flush=True)
    pending = {}
    count = [0]

    def handle(message: bytes, transport: str):
        fields = parse(message, key)
        fields["transport"] = transport
        count[0] += 1
        print(f"MESSAGE{count[0]} " + json.dumps(fields), flush=True)
        if "error" in fields or not fields["crc_ok"] or not fields["length_ok"] or args.answer == "none":
            return None
        return answer(fields, args.answer.upper(), key)

    while True:
        for sk, _ in sel.select():
            if sk.data == "accept":
                conn, _ = tcp.accept()
                pending[conn] = b""
                sel.register(conn, selectors.EVENT_READ, "tcp")
            elif sk.data == "udp":
                data, peer = udp.recvfrom(4096)
                reply = handle(data, "udp")
                if reply:
                    udp.sendto(reply, peer)
            else:
                conn = sk.fileobj
                data = conn.recv(4096)
                if not data:
                    sel.unregister(conn)
                    conn.close()
                    pending.pop(conn, None)
                    continue
                pending[conn] += data
                while b"\r" in pending[conn]:
                    cr = pending[conn].index(b"\r")
                    message, pending[conn] = pending[conn][:cr + 1], pending[conn][cr + 1:]
                    start = message.find(b"\n")
                    reply = handle(message[start:] if start >= 0 else message, "tcp")
                    if reply:
                        conn.sendall(reply)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
