"""A Modbus TCP client of our own, written from the Modbus application protocol and its TCP framing: sends
each request PDU given on the command line (hexadecimal, unit identifier first) in an MBAP header of its own
(transaction identifier counting from 1, protocol 0, the length of unit and PDU) on one connection, one at a
time, and prints for each one line: "<request> -> <answer>", the answer's unit and PDU in hexadecimal after
its MBAP header was checked (same transaction, protocol 0, a length that matches), or "silence" when nothing
came within the wait, or "bad header <hex>".

Usage: raw_requests.py PORT [--wait SECONDS] PDU...
"""
import socket
import struct
import sys


def exchange(sock, transaction, adu, wait):
    sock.sendall(struct.pack(">HHH", transaction, 0, len(adu)) + adu)
    sock.settimeout(wait)
    data = b""
    try:
        while len(data) < 6 or len(data) < 6 + struct.unpack(">H", data[4:6])[0]:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        pass
    if not data:
        return "silence"
    if len(data) < 7:
        return "bad header " + data.hex().upper()
    got_transaction, protocol, length = struct.unpack(">HHH", data[:6])
    if got_transaction != transaction or protocol != 0 or length != len(data) - 6:
        return "bad header " + data.hex().upper()
    return data[6:].hex().upper()


def main():
    args = sys.argv[1:]
    port = int(args.pop(0))
    wait = 2.0
    if args and args[0] == "--wait":
        wait = float(args[1])
        args = args[2:]
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        for transaction, pdu in enumerate(args, start=1):
            answer = exchange(sock, transaction, bytes.fromhex(pdu), wait)
            print("%s -> %s" % (pdu.upper(), answer), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
