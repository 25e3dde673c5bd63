#!/usr/bin/python3
"""A central site of our own that collects alarms from the controller over DORIX, written from the line
format and the server commands of the protocol's description: the controller calls it (a TCP connection
it opens to this site, or a telephone call whose line this site is given), serves the commands, and this
site plays the questioning side.

A line: [CR] fields separated by TAB, then TAB, the check character and CR (or ETX). The check character
is 128 - (S mod 64), S being the byte sum of the fields and TABs before it (the at sign when S mod 64 is 0).
Bit 7 of every received byte is cleared (a peer may send even parity). An answer may carry an address
('"' identity '"') and a frame number ("#" and five digits) in front of its keyword.

The questions, in order: IDENT?, ACCES with the credentials given, then EVEN? until the answer is a status:
each "EVEN=" event is printed and acknowledged with EVEN!. With --wait-enq nothing is asked before an ENQ
(0x05) came from the controller.

Every request is numbered ("#" and five digits), and an answer whose number is not that of the last request
is passed over: a repeated request (the first one got no answer in time) does not shift the answers.

Usage: central_site.py (--tcp PORT | --tty PATH) [--credentials TEXT] [--wait-enq]
Printed, one line each: LISTENING port, CONNECTED, ENQ, ANSWER f1|f2|..., EVENT id|date|code|type|label,
ACKED id, DONE, CLOSED (the controller ended the call), HUNG UP (this site did).
"""

import os
import select
import socket
import sys
import time
import tty

args = sys.argv[1:]


def opt_value(name, default=None):
    return args[args.index(name) + 1] if name in args else default


credentials = opt_value("--credentials", "")
wait_enq = "--wait-enq" in args


def say(text):
    print(text, flush=True)


def check_char(covered):
    rest = sum(covered) % 64
    return 64 if rest == 0 else 128 - rest


class Line:
    """The controller's side of the exchange, on a socket or a terminal."""

    def __init__(self, read, write):
        self.read, self.write = read, write
        self.rx = b""
        self.closed = False
        self.number = 0
        self.enq = False

    def pump(self, timeout):
        data = self.read(timeout)
        if data is None:
            return
        if not data:
            self.closed = True
            return
        data = bytes(b & 0x7F for b in data)
        if b"\x05" in data:
            self.enq = True
            say("ENQ")
            data = data.replace(b"\x05", b"")
        self.rx += data

    def request(self, fields):
        # Every request is numbered: the answer carries the number back, so that a late answer to an
        # earlier (repeated) request is told apart.
        self.number = self.number + 1 if self.number < 50000 else 0
        fields = ["#%05d" % self.number] + fields
        body = "\t".join(fields).encode("latin-1") + b"\t"
        self.write(b"\r" + body + bytes([check_char(body)]) + b"\r")

    def answer(self, timeout):
        end = time.time() + timeout
        while True:
            cut = [i for i in (self.rx.find(b"\r"), self.rx.find(b"\x03")) if i >= 0]
            if cut:
                i = min(cut)
                line, self.rx = self.rx[:i].replace(b"\n", b""), self.rx[i + 1:]
                if len(line) < 2:
                    continue
                body, check = line[:-1], line[-1]
                if (sum(body) + check) % 64 != 0 or not body.endswith(b"\t"):
                    say("BADCHECK " + line.decode("latin-1"))
                    continue
                fields = body[:-1].decode("latin-1").split("\t")
                if fields and fields[0].startswith('"'):
                    fields.pop(0)
                if fields and fields[0].startswith("#"):
                    if fields.pop(0) != "#%05d" % self.number:
                        continue  # the answer to an earlier request
                say("ANSWER " + "|".join(fields))
                return fields
            left = end - time.time()
            if left <= 0 or self.closed:
                return None
            self.pump(left)

    def ask(self, fields, tries=5, seconds=1.0):
        for _ in range(tries):
            self.request(fields)
            got = self.answer(seconds)
            if got is not None or self.closed:
                return got
        return None


def collect(line):
    if wait_enq:
        end = time.time() + 20
        while not line.enq and not line.closed and time.time() < end:
            line.pump(0.2)
    if line.ask(["IDENT?"]) is None:
        return False
    # The controller checks the password on a helper (a costly hash): on a loaded machine its answer takes
    # seconds.
    if line.ask(["ACCES", credentials], seconds=20.0) != ["STATUT", "000", "Ok"]:
        return False
    while True:
        got = line.ask(["EVEN?"])
        if got is None:
            return False
        if got[0] != "EVEN=":
            say("DONE")
            return True
        say("EVENT " + "|".join(got[1:]))
        if line.ask(["EVEN!"]) != ["STATUT", "000", "Ok"]:
            return False
        say("ACKED " + got[1])


def serve_tcp(port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(4)
    say("LISTENING %d" % server.getsockname()[1])
    while True:
        sock, _ = server.accept()
        say("CONNECTED")

        def read(timeout, sock=sock):
            ready, _, _ = select.select([sock], [], [], timeout)
            if not ready:
                return None
            try:
                return sock.recv(4096)
            except OSError:
                return b""

        line = Line(read, sock.sendall)
        if not collect(line):
            # Nothing more to ask: this site hangs up.
            say("HUNG UP")
            sock.close()
            continue
        # The controller ends the call once it has its confirmation.
        end = time.time() + 30
        while not line.closed and time.time() < end:
            line.pump(0.2)
        say("CLOSED" if line.closed else "STILL OPEN")
        sock.close()


def serve_tty(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    say("CONNECTED")

    def read(timeout):
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            return None
        try:
            return os.read(fd, 4096)
        except OSError:
            return b""

    def write(data):
        os.write(fd, data)

    line = Line(read, write)
    collect(line)
    # The modem side hangs up in its own time; the line is read until this process is stopped.
    while not line.closed:
        line.pump(0.2)
        if b"+++" in line.rx or b"ATH" in line.rx.upper():
            say("HANGUP")
            line.rx = b""


if "--tcp" in args:
    serve_tcp(int(opt_value("--tcp")))
else:
    serve_tty(opt_value("--tty"))
