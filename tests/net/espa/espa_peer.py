#!/usr/bin/python3
"""A paging system of our own on a pseudo-terminal, written from ESPA 4.4.4 (the serial interface between
a control station and a paging system) as this system uses it: the control station bids for the line with
"1" ENQ "2" ENQ, the paging system answers ACK; the call record SOH "1" STX fields ETX BCC follows (each
field "n" US value, the fields after the first led by RS; BCC the XOR of every byte after SOH up to and
including ETX); the paging system answers ACK for a record whose BCC is right, "3" NAK otherwise; EOT ends
the exchange. The link carries the 7-bit code (ISO 646): a record holding a byte of 0x80 or above is no
valid message and is answered "3" NAK too.

Usage: espa_peer.py PTY [options]
  --silent        never answer anything
  --nak-records   answer every record with a reason digit and NAK (the digit given by --reason, default 2)
  --reason D      the reason digit before a NAK

Printed on standard output, one line each: "ready", "bid", "record HEX", "field N=VALUE" (the value in
hex), "bcc ok" or "bcc bad", "eight-bit HEX" (the first byte outside the 7-bit code), "eot", "sent HEX".
"""

import os
import select
import sys
import termios
import tty

SOH, STX, ETX, EOT, ENQ, ACK, NAK, RS, US = 1, 2, 3, 4, 5, 6, 0x15, 0x1E, 0x1F

args = sys.argv[1:]
path = args[0]
opts = args[1:]
silent = "--silent" in opts
nak_records = "--nak-records" in opts
reason = opts[opts.index("--reason") + 1] if "--reason" in opts else "2"

fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
attrs = termios.tcgetattr(fd)
attrs[3] &= ~termios.ECHO
termios.tcsetattr(fd, termios.TCSANOW, attrs)


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def send(data):
    if silent:
        return
    os.write(fd, data)
    say("sent " + data.hex().upper())


def handle_record(record):
    """record: the bytes from SOH to ETX, then the BCC."""
    say("record " + record.hex().upper())
    body, bcc = record[1:-1], record[-1]
    x = 0
    for b in body:
        x ^= b
    if x != bcc:
        say("bcc bad")
        send(b"3" + bytes([NAK]))
        return
    say("bcc ok")
    content = body[:-1]  # without ETX
    wide = [b for b in content if b >= 0x80]
    if wide:
        say("eight-bit %02X" % wide[0])
        send(b"3" + bytes([NAK]))
        return
    if content[:2] != b"1" + bytes([STX]):
        say("bad header")
        send(b"3" + bytes([NAK]))
        return
    for field in content[2:].split(bytes([RS])):
        number, _, value = field.partition(bytes([US]))
        say("field %s=%s" % (number.decode("latin-1"), value.hex().upper()))
    if nak_records:
        send(reason.encode() + bytes([NAK]))
    else:
        send(bytes([ACK]))


buffer = b""
say("ready")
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
    buffer += chunk
    while buffer:
        if buffer[0] == SOH:
            etx = buffer.find(bytes([ETX]))
            if etx < 0 or etx + 1 >= len(buffer):
                break  # the rest of the record is still on its way
            handle_record(buffer[:etx + 2])
            buffer = buffer[etx + 2:]
        elif buffer.startswith(b"1" + bytes([ENQ]) + b"2" + bytes([ENQ])):
            say("bid")
            buffer = buffer[4:]
            send(bytes([ACK]))
        elif buffer[0] == EOT:
            say("eot")
            buffer = buffer[1:]
        elif len(buffer) < 4 and (b"1" + bytes([ENQ]) + b"2" + bytes([ENQ])).startswith(buffer):
            break  # a bid still arriving
        else:
            say("noise " + buffer[:1].hex().upper())
            buffer = buffer[1:]
