#!/usr/bin/python3
"""A DORIX client of our own for the end-to-end tests, written from the protocol's description.

A line: [CR] fields separated by TAB, then TAB, the check character and CR. The check character is
128 - (S mod 64), S being the byte sum of the fields and TABs before it (the at sign when S mod 64 is 0), so
that the covered bytes and the check sum to a multiple of 64. Bit 7 of every received byte is cleared (a peer
may send even parity).

Usage: dorix_client.py PORT STEP... where each step is one of
  send F1|F2|...      a request (fields joined by "|"), prints "ANSWER f1|f2|..." (the answer's fields
                      without the check character) or "SILENT" when nothing comes back
  raw HEX             the bytes as they stand, then the answer or "SILENT"
  quiet HEX           bytes that must get no answer: "SILENT" when none came in a short while, else the
                      answer (one that came later would be read as the next step's: the order of the lines
                      still shows it)
  flood N             N bytes of "A" without a line end
  wait SECONDS        reads for that long; prints "CLOSED" when the server closed the connection
  crowd N ROUNDS ID   N clients at once, each from its own loopback address (127.0.0.2 on), each sending
                      logins "ACCES|ID:<a guess of its own>" until ROUNDS of them were answered other than
                      busy (002): the next as soon as an answer came, after a busy answer 0.2 s later; prints
                      "ATTEMPT ADDRESS ROUND CODE SECONDS" per login (the status code answered, SILENT when
                      none came within the answer time, CLOSED when the server closed the connection)
"""

import selectors
import socket
import sys
import time

# How long an answer is awaited: generous, for a loaded machine (the program checks a password off its loop).
ANSWER_SECONDS = 30.0
# How long a quiet step waits for an answer that should not come.
QUIET_SECONDS = 0.3


def check_char(covered):
    rest = sum(covered) % 64
    return 64 if rest == 0 else 128 - rest


def frame(fields):
    body = "\t".join(fields).encode("latin-1") + b"\t"
    return b"\r" + body + bytes([check_char(body)]) + b"\r"


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.rx = b""
        self.closed = False

    def read_line(self, timeout):
        end = time.time() + timeout
        while True:
            ends = [i for i in (self.rx.find(b"\r"), self.rx.find(b"\x03")) if i >= 0]
            if ends:
                i = min(ends)
                line, self.rx = self.rx[:i].lstrip(b"\n"), self.rx[i + 1:]
                if len(line) >= 2:
                    return line
                continue
            left = end - time.time()
            if left <= 0 or self.closed:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            except OSError:
                data = b""
            if not data:
                self.closed = True
                return None
            self.rx += bytes(b & 0x7F for b in data)

    def answer(self, timeout=ANSWER_SECONDS):
        line = self.read_line(timeout)
        if line is None:
            return "SILENT"
        body, check = line[:-1], line[-1]
        if (sum(body) + check) % 64 != 0 or not body.endswith(b"\t"):
            return "BADCHECK " + line.decode("latin-1")
        return "ANSWER " + body[:-1].decode("latin-1").replace("\t", "|")


# How long a client of the crowd waits after a busy answer before it tries again.
BUSY_PAUSE_SECONDS = 0.2


def crowd(port, count, rounds, identity):
    """Logins of many clients at once: every one is timed from its sending to its answer."""
    clients = []
    for i in range(count):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind(("127.0.0.%d" % (2 + i), 0))
        sock.settimeout(10)
        sock.connect(("127.0.0.1", port))
        sock.setblocking(False)
        clients.append({"sock": sock, "address": "127.0.0.%d" % (2 + i), "round": 1, "rx": b"", "sent": None,
                        "next": 0.0})
    sel = selectors.DefaultSelector()

    def send(c):
        c["sent"] = time.monotonic()
        c["sock"].sendall(frame(["ACCES", "%s:guess-%s-%d" % (identity, c["address"], c["round"])]))

    def done(c, outcome):
        waited = time.monotonic() - c["sent"] if c["sent"] is not None else 0.0
        print("ATTEMPT %s %d %s %.3f" % (c["address"], c["round"], outcome, waited), flush=True)
        c["sent"] = None
        if outcome == "002":
            c["next"] = time.monotonic() + BUSY_PAUSE_SECONDS
            return
        c["round"] += 1
        if c["round"] <= rounds and outcome not in ("CLOSED", "SILENT"):
            send(c)
        else:
            sel.unregister(c["sock"])
            c["sock"].close()

    for c in clients:
        sel.register(c["sock"], selectors.EVENT_READ, c)
        send(c)
    while sel.get_map():
        now = time.monotonic()
        for key in list(sel.get_map().values()):
            c = key.data
            if c["sent"] is None and now >= c["next"]:
                send(c)
            elif c["sent"] is not None and now - c["sent"] > ANSWER_SECONDS:
                done(c, "SILENT")
        for key, _ in sel.select(timeout=0.05):
            c = key.data
            try:
                data = c["sock"].recv(65536)
            except OSError:
                data = b""
            if not data:
                done(c, "CLOSED")
                continue
            c["rx"] += bytes(b & 0x7F for b in data)
            while b"\r" in c["rx"] and c["sock"].fileno() >= 0:
                line, c["rx"] = c["rx"].split(b"\r", 1)
                fields = line.lstrip(b"\n").split(b"\t")
                if len(fields) >= 2 and fields[0] == b"STATUT":
                    done(c, fields[1].decode("latin-1"))


def main():
    port = int(sys.argv[1])
    steps = sys.argv[2:]
    if steps and steps[0] == "crowd":
        crowd(port, int(steps[1]), int(steps[2]), steps[3])
        return
    c = Client(port)
    i = 0
    while i < len(steps):
        step = steps[i]
        if step == "send":
            c.sock.sendall(frame(steps[i + 1].split("|")))
            print(c.answer(), flush=True)
            i += 2
        elif step in ("raw", "quiet"):
            c.sock.sendall(bytes.fromhex(steps[i + 1]))
            print(c.answer(QUIET_SECONDS if step == "quiet" else ANSWER_SECONDS), flush=True)
            i += 2
        elif step == "flood":
            c.sock.sendall(b"A" * int(steps[i + 1]))
            i += 2
        elif step == "wait":
            end = time.time() + float(steps[i + 1])
            while time.time() < end and not c.closed:
                c.read_line(end - time.time())
            if c.closed:
                print("CLOSED", flush=True)
            i += 2
        else:
            raise SystemExit("unknown step " + step)


if __name__ == "__main__":
    main()
