#!/usr/bin/env python3
"""A data center of our own for end-to-end tests of the unit's side of the ZEP exchange.

It listens on COUNT ports of 127.0.0.1 chosen by the system and prints them on one line,
"PORTS p1 p2 ...", once all are bound. Every request it reads is printed as one line:

  REQ port=<i> conn=<n> seq=<k> sid=<SID of the birth element> md5=<of the body> zid=<ZID> elems=<list>

where <list> is "CMD/ID/ARG" per element, joined by ",", and a ZCAData element adds
"/H<header lines>/R<reading lines>/<first entry of the first reading>/<of the last>". Each accepted connection is printed as "CONN port=<i> conn=<n>".

How port i answers is read, at every request, from the file <control>/mode<i> (default "ok"):
  ok        a closing element with status 1 and a SID, then one answer element per request element
  http500   "HTTP/1.1 500" without a body
  nozid     status 200 and the item answers, without the closing element
  garbage   status 200 and bytes that hold no element
  slow      nothing for 15 s, then the ok answer
  drop      closes the connection without an answer
  dropdata  like ok, but a request holding a ZCAData element is dropped
  status10  like ok, with status 10 for each ZCAData element
  status11  like ok, with status 11 for each ZCAData element
  ptcmd     like ok, and the first PTVAL element answered after the file <control>/ptcmd appeared carries
            the command "PTCK7" whose record holds the file's text as its field 8 (the file is then removed)
  adminN    like ok, and each PTVAL element is answered with an immediate administration command of
            number N (a whole number, "-3" too: the unit clamps it), tracking 1 and no file
A ZCANew element is answered with the customer code given by --customer.
"""

import argparse
import base64
import hashlib
import os
import socket
import sys
import threading
import time

LOCK = threading.Lock()
COUNTERS = {"conn": 0, "sid": 0}


def say(line):
    with LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def attribute(header, name):
    key = " " + name + '="'
    at = header.find(key)
    if at < 0:
        return ""
    start = at + len(key)
    end = header.find('"', start)
    return header[start:end] if end >= 0 else ""


def parse_elements(body):
    """The elements of a body: (cmd, id, st, arg, data) each."""
    out = []
    pos = 0
    while True:
        at = body.find(b"<ZEP", pos)
        if at < 0:
            return out
        close = body.find(b">", at)
        if close < 0:
            return out
        header = body[at:close + 1][:256].decode("latin-1")
        cmd, ident = attribute(header, "CMD"), attribute(header, "ID")
        st, arg, data_attr = attribute(header, "ST"), attribute(header, "ARG"), attribute(header, "DATA")
        count, kind = 0, "N"
        if data_attr:
            parts = data_attr.split("|")
            count = int(parts[0] or "0")
            kind = parts[1] if len(parts) > 1 and parts[1] else "N"
        raw = body[close + 1:close + 1 + count]
        data = b""
        if len(raw) == count:
            data = base64.b64decode(raw) if kind == "B" else bytes.fromhex(raw.decode()) if kind == "H" else raw
        out.append((cmd, ident, st, arg, data))
        pos = close + 1 + count


def field(text, n):
    parts = text.split("|")
    return parts[n - 1] if n - 1 < len(parts) else ""


def element(cmd, ident, st, arg="", data=b""):
    text = '\r<ZEP CMD="%s" ID="%s"' % (cmd, ident)
    if st:
        text += ' ST="%s"' % st
    if arg:
        text += ' ARG="%s"' % arg
    encoded = base64.b64encode(data) if data else b""
    if encoded:
        text += ' DATA="%d|B|"' % len(encoded)
    return text.encode() + b"/>" + encoded


def now_text():
    return time.strftime("%Y%m%d%H%M%S", time.gmtime())


def describe(elements):
    items = []
    for cmd, ident, _st, arg, data in elements:
        item = "%s/%s/%s" % (cmd, ident, arg)
        if cmd.upper() == "ZCADATA":
            lines = data.decode("latin-1").split("\r")
            head = next((i for i, l in enumerate(lines) if l.startswith("[ZCAH]")), -1)
            body = next((i for i, l in enumerate(lines) if l.startswith("[ZCAD]")), len(lines))
            rows = [l for l in lines[body + 1:] if l]
            item += "/H%d/R%d" % (body - head - 1 if head >= 0 else 0, len(rows))
            if rows:
                item += "/%s/%s" % (rows[0].split("\t")[0], rows[-1].split("\t")[0])
        items.append(item)
    return ",".join(items)


def planned_command(control):
    """The ptcmd mode's command record (field 8 the text of <control>/ptcmd), read once; empty without it."""
    name = os.path.join(control, "ptcmd")
    try:
        with open(name, "rb") as f:
            text = f.read().strip()
        os.remove(name)
    except OSError:
        return b""
    return b"\x18" * 7 + text + b"\t\r"


def answer(elements, mode, sid, customer, control=""):
    """The answer body for the request's elements."""
    out = b""
    birth = elements[0] if elements and elements[0][0].upper() == "ZID" else None
    if mode != "nozid" and birth is not None:
        out += element("ZID", birth[1], "1|%s|%s|" % (now_text(), sid), now_text() + ".000|||")
    for cmd, ident, _st, arg, _data in elements[1:] if birth is not None else elements:
        status = "1"
        reply_arg = ""
        if cmd.upper() == "ZCANEW":
            reply_arg = customer + "|"
        elif cmd.upper() == "ZCADATA":
            status = {"status10": "10", "status11": "11"}.get(mode, "1")
            reply_arg = field(arg, 1) + "|" + field(arg, 2) + "|"
        elif cmd.upper() == "PTVAL" and mode.startswith("admin"):
            # Fields 7 to 12 of the record: number, tracking, source, destination, size, option.
            with LOCK:
                COUNTERS["ack"] = COUNTERS.get("ack", 0) + 1
                ack = COUNTERS["ack"]
            record = b"\x18" * 6 + b"\t".join(x.encode() for x in (mode[5:], "1", "", "", "0", "")) + b"\t\r"
            out += element(cmd, ident, "1||", "PTCK%d|" % ack, record)
            continue
        data = b""
        if mode == "ptcmd" and cmd.upper() == "PTVAL":
            data = planned_command(control)
            if data:
                reply_arg = "PTCK7|"
        out += element(cmd, ident, status + "|", reply_arg, data)
    return out


def read_request(conn, pending):
    """One HTTP request: (header text, body), or None at the end of the connection."""
    while b"\r\n\r\n" not in pending[0]:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        pending[0] += chunk
    head, rest = pending[0].split(b"\r\n\r\n", 1)
    length = 0
    for line in head.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        rest += chunk
    pending[0] = rest[length:]
    return head.decode("latin-1"), rest[:length]


def serve(conn, index, args):
    with LOCK:
        COUNTERS["conn"] += 1
        number = COUNTERS["conn"]
    say("CONN port=%d conn=%d" % (index, number))
    pending = [b""]
    seq = 0
    try:
        while True:
            request = read_request(conn, pending)
            if request is None:
                return
            seq += 1
            body = request[1]
            elements = parse_elements(body)
            birth = elements[0] if elements and elements[0][0].upper() == "ZID" else ("", "", "", "", b"")
            sid = field(birth[2], 2)
            zid = field(birth[3], 1)
            # The mode is read before the request is told: a test that changes it once it read the line
            # changes the answer of the next request only.
            mode = "ok"
            try:
                with open(os.path.join(args.control, "mode%d" % index)) as f:
                    mode = f.read().strip() or "ok"
            except OSError:
                pass
            say("REQ port=%d conn=%d seq=%d sid=%s md5=%s zid=%s elems=%s" %
                (index, number, seq, sid, hashlib.md5(body).hexdigest(), zid, describe(elements)))
            if mode == "drop" or (mode == "dropdata" and any(e[0].upper() == "ZCADATA" for e in elements)):
                return
            if mode == "http500":
                conn.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
                continue
            if mode == "slow":
                time.sleep(15)
            if not sid:
                with LOCK:
                    COUNTERS["sid"] += 1
                    sid = "S%d" % COUNTERS["sid"]
            reply = b"garbage, no element here" if mode == "garbage" else answer(elements, mode, sid,
                                                                                 args.customer, args.control)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" %
                         len(reply) + reply)
    except OSError:
        pass
    finally:
        conn.close()


def listen(server, index, args):
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, index, args), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--control", required=True)
    parser.add_argument("--customer", default="")
    args = parser.parse_args()
    servers = []
    for _ in range(args.count):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", 0))
        server.listen(8)
        servers.append(server)
    for index, server in enumerate(servers, 1):
        threading.Thread(target=listen, args=(server, index, args), daemon=True).start()
    say("PORTS " + " ".join(str(s.getsockname()[1]) for s in servers))
    threading.Event().wait()


if __name__ == "__main__":
    main()
