#!/usr/bin/python3
"""A paging centre of our own at the far end of a modem call, written from TAP 1.8 (Telocator Alphanumeric
Protocol) as this system uses it: the caller sends CR, the centre prompts "ID=" CR; the caller logs in with
ESC "PG1" password CR, the centre answers "110 1.8" CR, ACK CR and the go-ahead ESC "[p" CR (a wrong
password: NAK CR). Each message block STX pager-id CR message CR ETX checksum CR is checked (the checksum:
the sum of the 7-bit values of STX..ETX, three nibbles each OR 0x30) and answered "211 Page sent" CR and ACK
CR (a wrong checksum: NAK CR). EOT CR ends the call: "115 Goodbye" CR, ESC EOT CR.

Usage: tap_peer.py --tty PTY [options]
  --parity even|none  what the line carries: with even every byte must have even parity (bit 7), which
                      is stripped; a byte with odd parity is reported "parity-error HEX"
  --password TEXT     the password the centre expects (default: any)
  --no-prompt         never answer the CR with "ID="
  --blocks MODE       ack (default), nak, rs, silent, kick (ESC EOT CR)

Printed on standard output, one line each: "call", "cr", "login ok|bad", "block-raw HEX" (the bytes as
received, parity included), "block id=ID msg=HEX sum=ok|bad length=N", "eot", "parity-error HEX".
"""

import argparse
import os
import select
import sys
import termios
import tty

STX, ETX, EOT, ACK, CR, NAK, ESC, RS = 2, 3, 4, 6, 13, 0x15, 0x1B, 0x1E

p = argparse.ArgumentParser()
p.add_argument("--tty", required=True)
p.add_argument("--parity", default="none")
p.add_argument("--password")
p.add_argument("--no-prompt", action="store_true")
p.add_argument("--blocks", default="ack")
args = p.parse_args()

fd = os.open(args.tty, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
attrs = termios.tcgetattr(fd)
attrs[3] &= ~termios.ECHO
termios.tcsetattr(fd, termios.TCSANOW, attrs)


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def with_parity(data):
    if args.parity != "even":
        return data
    return bytes(b | 0x80 if bin(b & 0x7F).count("1") % 2 else b & 0x7F for b in data)


def send(data):
    os.write(fd, with_parity(data))


def checksum(text):
    total = sum(b & 0x7F for b in text)
    return bytes([((total >> 8) & 0xF) | 0x30, ((total >> 4) & 0xF) | 0x30, (total & 0xF) | 0x30])


def handle_block(raw, block):
    say("block-raw " + raw.hex().upper())
    etx = block.find(bytes([ETX]))
    text, got = block[:etx + 1], block[etx + 1:etx + 4]
    fields = text[1:-1].split(bytes([CR]))
    ok = got == checksum(text)
    say("block id=%s msg=%s sum=%s length=%d" % (fields[0].decode("latin-1"),
                                                  fields[1].hex().upper() if len(fields) > 1 else "",
                                                  "ok" if ok else "bad", len(block)))
    mode = args.blocks
    if mode == "silent":
        return
    if mode == "kick":
        send(bytes([ESC, EOT, CR]))
    elif not ok or mode == "nak":
        send(bytes([NAK, CR]))
    elif mode == "rs":
        send(bytes([RS, CR]))
    else:
        send(b"211 Page sent\r" + bytes([ACK, CR]))


say("call")
raw = b""  # the bytes as received, parity included
while True:
    ready, _, _ = select.select([fd], [], [], 0.05)
    if not ready:
        continue
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    for b in chunk:
        if args.parity == "even" and bin(b).count("1") % 2:
            say("parity-error %02X" % b)
    raw += chunk
    while True:
        plain = bytes(b & 0x7F for b in raw) if args.parity == "even" else raw
        if plain.startswith(bytes([STX])):
            etx = plain.find(bytes([ETX]))
            if etx < 0 or len(plain) < etx + 5:
                break  # the block is still arriving
            handle_block(raw[:etx + 5], plain[:etx + 5])
            raw = raw[etx + 5:]
            continue
        cr = plain.find(bytes([CR]))
        if cr < 0:
            break
        line, raw = plain[:cr], raw[cr + 1:]
        if line == b"":
            say("cr")
            if not args.no_prompt:
                send(b"ID=\r")
        elif line.startswith(bytes([ESC]) + b"PG1"):
            password = line[4:].decode("latin-1")
            if args.password is None or password == args.password:
                say("login ok")
                send(b"110 1.8\r" + bytes([ACK, CR]) + bytes([ESC]) + b"[p\r")
            else:
                say("login bad")
                send(bytes([NAK, CR]))
        elif line == bytes([EOT]):
            say("eot")
            send(b"115 Goodbye\r" + bytes([ESC, EOT, CR]))
        else:
            say("line " + line.hex().upper())
