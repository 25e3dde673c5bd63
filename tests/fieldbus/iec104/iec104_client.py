#!/usr/bin/env python3
"""A small IEC 60870-5-104 control centre (controlling station) for the tests.

It connects to an outstation, runs the steps given on the command line in order and prints one line per
APDU received:

    U <function hex>                          STARTDT/STOPDT/TESTFR frames
    S nr=<N(R)>
    I ns=<N(S)> nr=<N(R)> type=<id> sq=<0|1> n=<count> cot=<cause> neg=<0|1> oa=<originator> ca=<address>
      objs=<ioa>:<hex octets>,...              (sequence: one address, the octets of every element)

and "CLOSED" when the outstation closes the link. Steps:

    startdt | stopdt | testfr                 send the U-frame act and wait for its con
    gi CA QOI | ci CA QCC                     interrogation, collected until the activation termination
    sc CA IOA SCO                             single command, collected until its termination or refusal
    cmd TYPE CA IOA COT HEXOCTETS             any command ASDU, collected until an answer of its type, 1 s at
                                              the most
    cs CA                                     clock synchronisation with the machine's time, collected until
                                              its confirmation, 1 s at the most
    raw HEX                                   octets as they are (no sequence numbers counted)
    wait SECONDS                              prints what arrives meanwhile
    until TEXT SECONDS                        prints what arrives until a line holds TEXT
    ack                                       sends an S-frame for what was received

Received I-frames are acknowledged with an S-frame after every W-th one (w = 8) like a controlling station.
Octet sizes: cause of transmission 2, common address 2, information object address 3.
"""
import socket
import struct
import sys
import time

W = 8
ELEMENT = {1: 1, 2: 4, 3: 1, 7: 5, 8: 8, 9: 3, 11: 3, 13: 5, 14: 8, 15: 5, 16: 8, 20: 5, 30: 8, 33: 12,
           35: 10, 36: 12, 37: 12, 45: 1, 46: 1, 49: 3, 50: 5, 51: 4, 100: 1, 101: 1, 102: 0, 103: 7}


class Station:
    def __init__(self, port):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=5)
        self.ns = 0
        self.nr = 0
        self.unacked = 0
        self.buf = b''
        self.closed = False

    def send(self, data):
        self.sock.sendall(data)

    def send_u(self, function):
        self.send(bytes([0x68, 4, function, 0, 0, 0]))

    def send_s(self):
        self.send(bytes([0x68, 4, 1, 0]) + struct.pack('<H', self.nr << 1))
        self.unacked = 0

    def send_asdu(self, asdu):
        self.send(bytes([0x68, len(asdu) + 4]) + struct.pack('<HH', self.ns << 1, self.nr << 1) + asdu)
        self.ns = (self.ns + 1) % 32768

    def receive(self, seconds, until=None):
        """Prints the APDUs received within the time, stopping early once until(line) holds."""
        end = time.monotonic() + seconds
        while not self.closed:
            while True:
                apdu = self.cut()
                if apdu is None:
                    break
                line = self.describe(apdu)
                print(line, flush=True)
                if until is not None and until(line):
                    return line
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                return None
            except OSError:
                data = b''
            if not data:
                self.closed = True
                print('CLOSED', flush=True)
            self.buf += data
        return None

    def cut(self):
        """The first whole APDU of the received octets (octets before a start octet dropped), or None."""
        start = self.buf.find(b'\x68')
        if start < 0:
            self.buf = b''
            return None
        self.buf = self.buf[start:]
        if len(self.buf) < 2 or len(self.buf) < 2 + self.buf[1]:
            return None
        apdu = self.buf[:2 + self.buf[1]]
        self.buf = self.buf[2 + self.buf[1]:]
        return apdu

    def describe(self, apdu):
        c1 = apdu[2]
        if c1 & 1 == 0:
            ns, nr = struct.unpack('<HH', apdu[2:6])
            self.nr = (ns >> 1) + 1
            self.unacked += 1
            line = 'I ns=%d nr=%d %s' % (ns >> 1, nr >> 1, self.describe_asdu(apdu[6:]))
            if self.unacked >= W:
                self.send_s()
            return line
        if c1 & 3 == 1:
            return 'S nr=%d' % (struct.unpack('<H', apdu[4:6])[0] >> 1)
        return 'U %02X' % c1

    @staticmethod
    def describe_asdu(asdu):
        if len(asdu) < 6:
            return 'short=' + asdu.hex()
        type_id, vsq, cot, oa = asdu[0], asdu[1], asdu[2], asdu[3]
        ca = struct.unpack('<H', asdu[4:6])[0]
        n, sq = vsq & 0x7F, vsq >> 7
        size = ELEMENT.get(type_id, 1)
        objs, at = [], 6
        if sq:
            ioa = int.from_bytes(asdu[at:at + 3], 'little')
            objs.append('%d:%s' % (ioa, asdu[at + 3:].hex()))
        else:
            for _ in range(n):
                ioa = int.from_bytes(asdu[at:at + 3], 'little')
                objs.append('%d:%s' % (ioa, asdu[at + 3:at + 3 + size].hex()))
                at += 3 + size
        return 'type=%d sq=%d n=%d cot=%d neg=%d oa=%d ca=%d objs=%s' % (
            type_id, sq, n, cot & 0x3F, (cot >> 6) & 1, oa, ca, ','.join(objs))


def asdu(type_id, vsq, cot, ca, ioa, element):
    return bytes([type_id, vsq, cot, 0]) + struct.pack('<H', ca) + ioa.to_bytes(3, 'little') + element


def cp56(now):
    t = time.localtime(now)
    ms = t.tm_sec * 1000
    return struct.pack('<H', ms) + bytes([t.tm_min, t.tm_hour, t.tm_mday | (t.tm_wday + 1) << 5, t.tm_mon,
                                           t.tm_year - 2000])


def main():
    port = int(sys.argv[1])
    steps = sys.argv[2:]
    st = Station(port)
    i = 0
    while i < len(steps) and not st.closed:
        step = steps[i]
        if step in ('startdt', 'stopdt', 'testfr'):
            act, con = {'startdt': (0x07, 'U 0B'), 'stopdt': (0x13, 'U 23'), 'testfr': (0x43, 'U 83')}[step]
            st.send_u(act)
            st.receive(5, lambda line, c=con: line == c)
            i += 1
        elif step in ('gi', 'ci'):
            ca, q = int(steps[i + 1]), int(steps[i + 2])
            st.send_asdu(asdu(100 if step == 'gi' else 101, 1, 6, ca, 0, bytes([q])))
            st.receive(10, lambda line: ' cot=10 ' in line or ' cot=4' in line)
            i += 3
        elif step == 'sc':
            ca, ioa, sco = int(steps[i + 1]), int(steps[i + 2]), int(steps[i + 3], 0)
            st.send_asdu(asdu(45, 1, 6, ca, ioa, bytes([sco])))
            st.receive(5, lambda line: ' cot=10 ' in line or ' cot=4' in line)
            i += 4
        elif step == 'cmd':
            type_id, ca, ioa, cot = int(steps[i + 1]), int(steps[i + 2]), int(steps[i + 3]), int(steps[i + 4])
            st.send_asdu(asdu(type_id, 1, cot, ca, ioa, bytes.fromhex(steps[i + 5])))
            st.receive(1, lambda line, t=type_id: ' type=%d ' % t in line)
            i += 6
        elif step == 'cs':
            st.send_asdu(asdu(103, 1, 6, int(steps[i + 1]), 0, cp56(time.time())))
            st.receive(1, lambda line: ' type=103 ' in line)
            i += 2
        elif step == 'raw':
            st.send(bytes.fromhex(steps[i + 1]))
            i += 2
        elif step == 'wait':
            st.receive(float(steps[i + 1]))
            i += 2
        elif step == 'until':
            # Reads until a line holds the text (or the time is up): an answer awaited on a loaded machine.
            text, seconds = steps[i + 1], float(steps[i + 2])
            st.receive(seconds, lambda line, t=text: t in line)
            i += 3
        elif step == 'ack':
            st.send_s()
            i += 1
        else:
            print('BAD STEP ' + step)
            return 2
    st.sock.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
