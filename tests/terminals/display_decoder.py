#!/usr/bin/env python3
"""A text display terminal of our own for the tests: four lines of twenty characters on a serial device.

Written from the display codes of the terminal link: 0x0C clears the display and homes the cursor; 0x0F,
"0"+slot and 8 row bytes define custom glyph slot (0..7); 0x19 and the slot byte show that glyph at the cursor;
0x1F, 0x40+row, 0x40+column moves the cursor (row 1..4, column 1..20); 0x14 after the cursor code of line 1 is
taken without effect; 0x07 rings the bell; ESC "B20", "B00", "B11" are the buzzer codes. Printable bytes are
written at the cursor, which moves right and on to the start of the next line after column 20 (after the last
line it stays in the last cell). Any other byte is counted as unknown.

Usage: display_decoder.py DEVICE. Prints "READY" once the device is open, then for each event one line:
    CLEAR                       the display was cleared
    GLYPH <slot> <hex of 8 rows>
    BELL
    BUZZER <code>               "20" on, "00" off, "11" error beep
    UNKNOWN <hex>
and after each batch of bytes the whole display, glyph cells shown as the circled digits (U+2460 + slot):
    ROW1 <20 characters> ... ROW4 <20 characters>
    END <number of batches>
"""

import os
import select
import sys
import termios
import tty

ROWS, COLS = 4, 20


class Display:
    def __init__(self):
        self.cells = [[" "] * COLS for _ in range(ROWS)]
        self.row, self.col = 0, 0
        self.pending = b""
        self.glyphs = {}

    def put(self, ch):
        self.cells[self.row][self.col] = ch
        if self.col < COLS - 1:
            self.col += 1
        elif self.row < ROWS - 1:
            self.row, self.col = self.row + 1, 0

    def feed(self, data, out):
        """Decodes what it can; an incomplete code waits for the next bytes."""
        buf = self.pending + data
        i = 0
        while i < len(buf):
            b = buf[i]
            if b == 0x0C:
                self.cells = [[" "] * COLS for _ in range(ROWS)]
                self.row, self.col = 0, 0
                out.append("CLEAR")
                i += 1
            elif b == 0x0F:
                if len(buf) - i < 10:
                    break
                slot = buf[i + 1] - ord("0")
                rows = buf[i + 2:i + 10]
                self.glyphs[slot] = rows
                out.append("GLYPH %d %s" % (slot, rows.hex().upper()))
                i += 10
            elif b == 0x19:
                if len(buf) - i < 2:
                    break
                self.put(chr(0x2460 + (buf[i + 1] & 7)))
                i += 2
            elif b == 0x1F:
                if len(buf) - i < 3:
                    break
                self.row = min(max(buf[i + 1] - 0x41, 0), ROWS - 1)
                self.col = min(max(buf[i + 2] - 0x41, 0), COLS - 1)
                i += 3
            elif b == 0x14:
                i += 1
            elif b == 0x07:
                out.append("BELL")
                i += 1
            elif b == 0x1B:
                if len(buf) - i < 4:
                    break
                out.append("BUZZER " + buf[i + 2:i + 4].decode("latin-1"))
                i += 4
            elif 0x20 <= b <= 0x7F:
                self.put(chr(b))
                i += 1
            else:
                out.append("UNKNOWN %02X" % b)
                i += 1
        self.pending = buf[i:]


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    print("READY", flush=True)
    display = Display()
    batches = 0
    while True:
        ready, _, _ = select.select([fd], [], [], 5)
        if not ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            return
        if not data:
            return
        out = []
        display.feed(data, out)
        batches += 1
        for row in range(ROWS):
            out.append("ROW%d %s" % (row + 1, "".join(display.cells[row])))
        out.append("END %d" % batches)
        sys.stdout.write("\n".join(out) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
