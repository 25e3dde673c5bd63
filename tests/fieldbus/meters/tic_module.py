"""A tele-information decoding module seen from its serial port, for the tests of the tele-information
client link.

The client sends one byte, a group number. The module answers with one status byte (1 value not ready,
2 value not available, 0x80 not configured) or with a value: a byte 0, the value text and CR.

Usage: tic_module.py DEVICE GROUP=ANSWER...
ANSWER is the value text, or a list of answers separated by "|" used one per request (the last one kept):
"#1", "#2", "#80" are the status bytes, "-" is no answer at all. Every request is printed ("REQ" and its
byte in hexadecimal), and "READY" once the device is open.
"""
import os
import sys
import termios
import time


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    table = {}
    for arg in sys.argv[2:]:
        group, answers = arg.split("=", 1)
        table[int(group)] = answers.split("|")
    attrs = termios.tcgetattr(fd)
    attrs[0] = 0
    attrs[1] = 0
    attrs[3] = 0
    attrs[6][termios.VMIN] = 0
    attrs[6][termios.VTIME] = 1
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    print("READY", flush=True)
    while True:
        chunk = os.read(fd, 64)
        for group in chunk:
            print("REQ %02X" % group, flush=True)
            answers = table.get(group)
            if not answers:
                continue
            answer = answers.pop(0) if len(answers) > 1 else answers[0]
            if answer == "-":
                continue
            time.sleep(0.01)
            if answer.startswith("#"):
                os.write(fd, bytes([int(answer[1:], 16)]))
            else:
                os.write(fd, b"\x00" + answer.encode("latin-1") + b"\r")


if __name__ == "__main__":
    main()
