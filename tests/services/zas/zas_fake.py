#!/usr/bin/python3
"""An update service of our own for the update-service client's tests.

It answers every request on 127.0.0.1 (port chosen by the system, printed as "listening on AF=2
127.0.0.1:PORT" once bound) and prints one line a request: "REQUEST <method> <path> <body fields>".
The body the client sends is lines KEY=VALUE: ZID, ZAC, REASON and, for a relayed panel request, RELAY
and REQUEST (the request's text in hexadecimal pairs).

The answer is a first element <ZAS ID="BP" ...> and, for a call that is no relay, the update items of
the mode:
  --mode items   to a page call (REASON=7) a "File" item, items whose names must be refused ("../x", "Config.ini"), an "UpBios"
                 item, a valid "UpApplic" package, an invalid one, and a last "File" item whose SIZE runs
                 past the data; to any other call the BP element alone
  --mode garbage an answer without a leading BP element
  --mode close   the connection is closed without an answer
A relay (REASON=1) is answered with ARG = the hexadecimal pairs of "OK:" + the request's text.
"""

import http.server
import struct
import sys


def element(ident, arg, data=b"", size=None):
    size = len(data) if size is None else size
    return b'<ZAS ID="%s" REF="0" ARG="%s" SIZE="%d">' % (ident.encode(), arg.encode(), size) + data


def package():
    # An application package: at least 345 bytes, the declared length at 72 and at 80 the sum of all
    # little-endian words with itself counted as 0.
    body = bytearray(400)
    body[0:16] = b"ORVO TEST APPLIC"
    struct.pack_into("<I", body, 72, len(body))
    total = sum(struct.unpack_from("<I", body, o)[0] for o in range(0, len(body), 4) if o != 80)
    struct.pack_into("<I", body, 80, total & 0xFFFFFFFF)
    return bytes(body)


def items():
    return (element("File", "hello.txt", b"hello") +
            element("File", "../x", b"bad") +
            element("File", "Config.ini", b"bad") +
            element("UpBios", "bios.bin", b"BIOS") +
            element("UpApplic", "new.Q7APP", package()) +
            element("UpApplic", "broken.Q7APP", b"x" * 400) +
            element("File", "tail.txt", b"short", size=999))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    mode = "items"

    def log_message(self, *_):
        pass

    def do_GET(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n).decode("latin-1")
        fields = dict(line.split("=", 1) for line in body.split("\r\n") if "=" in line)
        print("REQUEST %s %s %s" % (self.command, self.path,
                                    " ".join("%s=%s" % kv for kv in sorted(fields.items()))), flush=True)
        if self.mode == "close":
            self.close_connection = True
            self.connection.close()
            return
        if self.mode == "garbage":
            answer = b"<HTML>no update service here</HTML>"
        elif fields.get("REASON") == "1":
            text = bytes.fromhex(fields.get("REQUEST", "")).decode("latin-1")
            answer = element("BP", ("OK:" + text).encode("latin-1").hex().upper())
        elif fields.get("REASON") == "7":
            answer = element("BP", "") + items()
        else:  # a report after an install: nothing more to install
            answer = element("BP", "")
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(answer)


def main(argv):
    args = iter(argv)
    for a in args:
        if a == "--mode":
            Handler.mode = next(args)
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print("listening on AF=2 127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1:])
