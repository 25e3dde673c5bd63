#!/usr/bin/python3
"""A PPP peer for the tests, written from RFC 1661 (LCP), RFC 1662 (HDLC-like framing), RFC 1332 (IPCP),
RFC 1877 (the DNS option), RFC 1334 (PAP) and RFC 1994 (CHAP).

It plays the access server on one end of a serial line (a pseudo-terminal): it negotiates the link, asks the
other side to authenticate with PAP or CHAP when told, gives it an address and a DNS server over IPCP, and
then bridges IP datagrams between the line and a TUN device (when one is named). Events are printed one a
line on standard output ("LCP UP", "AUTH OK", "IPCP UP address dns", "TERMINATED ...").
"""
import argparse
import fcntl
import hashlib
import os
import re
import select
import socket
import struct
import subprocess
import sys
import termios
import time
import tty

LCP, PAP, CHAP, IPCP, IP = 0xC021, 0xC023, 0xC223, 0x8021, 0x0021


def fcs16(data):
    fcs = 0xFFFF
    for b in data:
        fcs = (fcs >> 8) ^ FCS_TABLE[(fcs ^ b) & 0xFF]
    return fcs


def _table():
    t = []
    for b in range(256):
        v = b
        for _ in range(8):
            v = (v >> 1) ^ 0x8408 if v & 1 else v >> 1
        t.append(v)
    return t


FCS_TABLE = _table()


def say(*words):
    print(*words, flush=True)


class Peer:
    def __init__(self, args):
        self.args = args
        self.fd = os.open(args.tty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.rx = bytearray()
        self.rx_accm = 0
        self.lcp_rejected = set()
        self.tx_accm = 0xFFFFFFFF  # until the other side names its map, every control character is escaped
        self.acfc = self.pfc = False
        self.ident = 0
        self.lcp_acked_by_us = self.lcp_acked_by_them = False
        self.lcp_up = False
        self.renegotiated = False
        self.auth_ok = args.auth == "none"
        self.challenge = b""
        self.chap_ident = -1
        self.last_challenge = 0.0
        self.ipcp_acked_by_us = self.ipcp_acked_by_them = False
        self.ipcp_up = False
        self.last_lcp_req = self.last_ipcp_req = 0.0
        self.first_ipcp_ident = -1
        self.tun = None
        self.counts = {"bad_fcs": 0, "frames": 0}

    # ---- framing
    def send(self, protocol, payload):
        if protocol == LCP:
            frame = bytes([0xFF, 0x03]) + struct.pack(">H", protocol)
        else:
            head = b"" if self.acfc else bytes([0xFF, 0x03])
            proto = bytes([protocol]) if self.pfc and protocol < 0x100 else struct.pack(">H", protocol)
            frame = head + proto
        frame += payload
        fcs = fcs16(frame) ^ 0xFFFF
        frame += bytes([fcs & 0xFF, fcs >> 8])
        accm = 0xFFFFFFFF if protocol == LCP else self.tx_accm
        out = bytearray([0x7E])
        for b in frame:
            if b in (0x7E, 0x7D) or (b < 0x20 and (accm >> b) & 1):
                out += bytes([0x7D, b ^ 0x20])
            else:
                out.append(b)
        out.append(0x7E)
        view = memoryview(bytes(out))
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1)

    def control(self, protocol, code, ident, data=b""):
        self.send(protocol, struct.pack(">BBH", code, ident, len(data) + 4) + data)

    def frames(self, data):
        self.rx += data
        while True:
            end = self.rx.find(b"\x7e")
            if end < 0:
                return
            raw = bytes(self.rx[:end])
            del self.rx[: end + 1]
            if not raw:
                continue
            if raw.endswith(b"\x7d"):
                continue  # aborted
            body = re.sub(rb"\x7d(.)", lambda m: bytes([m.group(1)[0] ^ 0x20]), raw, flags=re.S)
            if len(body) < 4 or fcs16(body) != 0xF0B8:
                self.counts["bad_fcs"] += 1
                continue
            self.counts["frames"] += 1
            yield body[:-2]

    # ---- negotiation
    def lcp_request(self):
        self.ident = (self.ident + 1) & 0xFF
        wanted = [(2, struct.pack(">I", self.rx_accm)), (5, struct.pack(">I", 0x5EEDF00D))]
        if self.args.auth == "pap":
            wanted.append((3, struct.pack(">H", PAP)))
        elif self.args.auth == "chap":
            wanted.append((3, struct.pack(">HB", CHAP, 5)))
        wanted += [(7, b""), (8, b"")]
        opts = b"".join(bytes([t, len(v) + 2]) + v for t, v in wanted if t not in self.lcp_rejected)
        self.lcp_ident = self.ident
        self.control(LCP, 1, self.ident, opts)
        self.last_lcp_req = time.monotonic()

    def ipcp_request(self):
        self.ident = (self.ident + 1) & 0xFF
        self.ipcp_ident = self.ident
        self.control(IPCP, 1, self.ident, bytes([3, 6]) + socket.inet_aton(self.args.local))
        self.last_ipcp_req = time.monotonic()

    def options(self, data):
        i = 0
        while i + 2 <= len(data):
            t, n = data[i], data[i + 1]
            if n < 2 or i + n > len(data):
                return
            yield t, data[i + 2 : i + n]
            i += n

    def on_lcp(self, code, ident, data):
        if code == 1:
            acked = True
            for t, v in self.options(data):
                if t == 2:
                    self.peer_accm = struct.unpack(">I", v)[0]
                elif t == 7:
                    self.pfc_next = True
                elif t == 8:
                    self.acfc_next = True
            self.control(LCP, 2 if acked else 3, ident, data)
            for t, v in self.options(data):
                if t == 2:
                    self.tx_accm = struct.unpack(">I", v)[0]
                elif t == 7:
                    self.pfc = True
                elif t == 8:
                    self.acfc = True
            self.lcp_acked_by_us = True
        elif code == 2 and ident == self.lcp_ident:
            self.lcp_acked_by_them = True
        elif code in (3, 4) and ident == self.lcp_ident:
            for t, v in self.options(data):
                if code == 4:
                    self.lcp_rejected.add(t)
                elif t == 2:
                    self.rx_accm = struct.unpack(">I", v)[0]
            self.lcp_request()
        elif code == 5:
            self.control(LCP, 6, ident)
            say("TERMINATED by peer")
            sys.exit(0)
        elif code == 9:
            self.control(LCP, 10, ident, struct.pack(">I", 0x5EEDF00D) + data[4:])
        elif code == 8:
            say("PROTOCOL-REJECT", data[:2].hex())
        if self.lcp_acked_by_us and self.lcp_acked_by_them and not self.lcp_up:
            self.lcp_up = True
            say("LCP UP")
            if self.args.renegotiate and not self.renegotiated:
                self.renegotiate()
            elif self.args.auth == "chap":
                self.send_challenge()

    def renegotiate(self):
        # RFC 1661, Opened + a new own request: this layer goes down (tld), and the link opens again only
        # when both sides have acknowledged a request once more; the other side must send its own again.
        self.renegotiated = True
        self.lcp_up = False
        self.lcp_acked_by_us = self.lcp_acked_by_them = False
        say("LCP AGAIN")
        self.lcp_request()

    def send_challenge(self):
        self.challenge = os.urandom(16)
        self.ident = (self.ident + 1) & 0xFF
        self.chap_ident = self.ident
        self.control(CHAP, 1, self.ident, bytes([16]) + self.challenge + b"server")
        self.last_challenge = time.monotonic()

    def on_pap(self, code, ident, data):
        if code != 1 or len(data) < 1:
            return
        n = data[0]
        user = data[1 : 1 + n]
        password = data[2 + n : 2 + n + data[1 + n]]
        ok = user.decode() == self.args.user and password.decode() == self.args.secret
        self.authenticated(ok)
        self.control(PAP, 2 if ok else 3, ident, bytes([0]))
        if not ok:
            self.terminate()

    def on_chap(self, code, ident, data):
        if code != 2 or ident != self.chap_ident or len(data) < 1:
            return
        value = data[1 : 1 + data[0]]
        name = data[1 + data[0] :]
        want = hashlib.md5(bytes([ident]) + self.args.secret.encode() + self.challenge).digest()
        ok = value == want and name.decode() == self.args.user
        self.authenticated(ok)
        self.control(CHAP, 3 if ok else 4, ident)
        if not ok:
            self.terminate()
        elif self.args.ipcp_at_once and self.last_ipcp_req == 0.0:
            # RFC 1661: the network-layer phase begins with the authenticator's verdict; its IPCP request
            # follows the Success at once.
            self.ipcp_request()
            self.first_ipcp_ident = self.ipcp_ident

    def authenticated(self, ok):
        # Said before the answer goes out: the other side may end as soon as it has a refusal.
        say("AUTH OK" if ok else "AUTH REFUSED")
        if ok:
            self.auth_ok = True

    def terminate(self):
        self.ident = (self.ident + 1) & 0xFF
        self.control(LCP, 5, self.ident)

    def on_ipcp(self, code, ident, data):
        if not self.auth_ok:
            return
        if code == 1:
            naks, rejects = b"", b""
            for t, v in self.options(data):
                if t == 3:
                    if v != socket.inet_aton(self.args.remote):
                        naks += bytes([3, 6]) + socket.inet_aton(self.args.remote)
                elif t == 129 and self.args.dns:
                    if v != socket.inet_aton(self.args.dns):
                        naks += bytes([129, 6]) + socket.inet_aton(self.args.dns)
                else:
                    rejects += bytes([t, len(v) + 2]) + v
            if rejects:
                self.control(IPCP, 4, ident, rejects)
            elif naks:
                self.control(IPCP, 3, ident, naks)
            else:
                self.control(IPCP, 2, ident, data)
                self.ipcp_acked_by_us = True
            if self.last_ipcp_req == 0.0:
                self.ipcp_request()
        elif code == 2 and ident == self.ipcp_ident:
            self.ipcp_acked_by_them = True
        if code in (2, 3, 4) and ident == self.first_ipcp_ident:
            say("FIRST IPCP REQUEST ANSWERED")
        elif code == 5:
            self.control(IPCP, 6, ident)
        if self.ipcp_acked_by_us and self.ipcp_acked_by_them and not self.ipcp_up:
            self.ipcp_up = True
            dns = "-"
            for t, v in self.options(data):
                if t == 129:
                    dns = socket.inet_ntoa(v)
            say("IPCP UP", self.args.remote, dns)
            if self.args.tun:
                self.open_tun()

    def open_tun(self):
        self.tun = os.open("/dev/net/tun", os.O_RDWR)
        ifr = struct.pack("16sH", self.args.tun.encode(), 0x0001 | 0x1000)  # IFF_TUN | IFF_NO_PI
        fcntl.ioctl(self.tun, 0x400454CA, ifr)  # TUNSETIFF
        subprocess.run(["ip", "addr", "add", self.args.local, "peer", self.args.remote, "dev", self.args.tun],
                       check=True)
        subprocess.run(["ip", "link", "set", self.args.tun, "up"], check=True)
        say("TUN UP", self.args.tun)

    # ---- loop
    def dispatch(self, frame):
        if frame[:2] == b"\xff\x03":
            frame = frame[2:]
        if frame and frame[0] & 1:
            protocol, rest = frame[0], frame[1:]
        elif len(frame) >= 2:
            protocol, rest = struct.unpack(">H", frame[:2])[0], frame[2:]
        else:
            return
        if protocol == IP:
            if self.tun is not None:
                os.write(self.tun, rest)
            return
        if len(rest) < 4:
            return
        if protocol != LCP and not self.lcp_up:
            return  # RFC 1661: other protocols are silently discarded while LCP is not opened
        code, ident, length = struct.unpack(">BBH", rest[:4])
        data = rest[4:length]
        handler = {LCP: self.on_lcp, PAP: self.on_pap, CHAP: self.on_chap, IPCP: self.on_ipcp}.get(protocol)
        if handler is not None:
            handler(code, ident, data)
        else:
            self.ident = (self.ident + 1) & 0xFF
            self.control(LCP, 8, self.ident, struct.pack(">H", protocol) + rest)

    def run(self):
        fl = fcntl.fcntl(self.fd, fcntl.F_GETFL)
        fcntl.fcntl(self.fd, fcntl.F_SETFL, fl | os.O_NONBLOCK)
        say("READY")
        self.lcp_request()
        deadline = time.monotonic() + self.args.seconds
        while time.monotonic() < deadline:
            fds = [self.fd] + ([self.tun] if self.tun is not None else [])
            ready, _, _ = select.select(fds, [], [], 0.2)
            if self.fd in ready:
                try:
                    data = os.read(self.fd, 65536)
                except BlockingIOError:
                    data = None
                except OSError:
                    data = b""
                # A hung-up line reads as its end (or EIO) every time it is asked: the peer's work is over.
                if data == b"":
                    say("LINE GONE")
                    return
                for frame in self.frames(data or b""):
                    self.dispatch(frame)
            if self.tun is not None and self.tun in ready:
                self.send(IP, os.read(self.tun, 65536))
            now = time.monotonic()
            if not self.lcp_acked_by_them and now - self.last_lcp_req > 3:
                self.lcp_request()
            if (self.args.auth == "chap" and self.lcp_up and not self.auth_ok and self.challenge
                    and now - self.last_challenge > 3):
                self.send_challenge()
            if (self.auth_ok and self.lcp_up and not self.ipcp_acked_by_them and self.last_ipcp_req
                    and now - self.last_ipcp_req > 3):
                self.ipcp_request()
        say("TIMEOUT", self.counts)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tty", required=True)
    p.add_argument("--local", default="10.78.0.1")
    p.add_argument("--remote", default="10.78.0.2")
    p.add_argument("--dns", default="10.78.0.53")
    p.add_argument("--auth", choices=["none", "pap", "chap"], default="none")
    p.add_argument("--user", default="")
    p.add_argument("--secret", default="")
    p.add_argument("--tun", default="")
    p.add_argument("--ipcp-at-once", action="store_true", help="send the IPCP request right behind CHAP Success")
    p.add_argument("--renegotiate", action="store_true",
                   help="once LCP is up, send a new LCP request (the other side must send its own again)")
    p.add_argument("--seconds", type=float, default=60)
    Peer(p.parse_args()).run()


if __name__ == "__main__":
    main()
