"""A PME-PMI meter's tele-information output on a serial line, for the link tests.

Each FRAME argument is one frame of groups "LABEL=DATA" separated by ";". A frame is STX, its groups, ETX;
a group is LF, label, SP, data, SP, checksum, CR, the checksum being (sum of label SP data) AND 0x3F plus
0x20. A group written "LABEL!=DATA" gets a wrong checksum. The frames are sent in order, each cut in pieces
of 7 bytes with a short pause between pieces, then "SENT n" is printed; after the last, "DONE". An argument
holding several frames separated by "|" sends them in one write (the reader gets them in one read).
Usage: tic_sender.py DEVICE FRAME...
"""
import os
import sys
import termios
import time


def group(text):
    label, data = text.split("=", 1)
    bad = label.endswith("!")
    label = label.rstrip("!")
    covered = (label + " " + data).encode("ascii")
    check = (sum(covered) & 0x3F) + 0x20
    if bad:
        check = 0x21 if check != 0x21 else 0x22
    return b"\n" + covered + b" " + bytes([check]) + b"\r"


def frame(text):
    return b"\x02" + b"".join(group(g) for g in text.split(";") if g) + b"\x03"


def main():
    device = sys.argv[1]
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    attrs = termios.tcgetattr(fd)
    attrs[0] = 0
    attrs[1] = 0
    attrs[3] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    print("READY", flush=True)
    time.sleep(0.5)
    for n, text in enumerate(sys.argv[2:], 1):
        if "|" in text:
            os.write(fd, b"".join(frame(part) for part in text.split("|")))
        else:
            data = frame(text)
            for at in range(0, len(data), 7):
                os.write(fd, data[at:at + 7])
                time.sleep(0.02)
        print("SENT %d" % n, flush=True)
        time.sleep(0.3)
    print("DONE", flush=True)
    time.sleep(0.5)


if __name__ == "__main__":
    main()
