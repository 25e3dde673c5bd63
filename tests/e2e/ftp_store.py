"""Offers files to an FTP server with Python's ftplib, one after the other on one logged-in session.

Each file is NAME:BYTES: that many pseudo-random bytes (a block of 1 MiB repeated), made while they are sent,
so that no file of that size is ever written here. After the login and a CWD into FOLDER, prints one line per
file, "STORE <name> <bytes> <reply>", with the server's final reply to the STOR (its refusal, for a file
refused before or after its bytes were sent), and "DONE" at the end.

    ftp_store.py HOST PORT USER PASSWORD FOLDER NAME:BYTES...
"""
import ftplib
import random
import sys

BLOCK = 1 << 20


class Pattern:
    """A file-like source of `size` bytes: the block repeated."""

    def __init__(self, size, block):
        self.left = size
        self.block = block
        self.at = 0

    def read(self, n):
        n = min(n, self.left)
        out = bytearray()
        while len(out) < n:
            piece = self.block[self.at:self.at + n - len(out)]
            out += piece
            self.at = (self.at + len(piece)) % len(self.block)
        self.left -= n
        return bytes(out)


def main():
    host, port, user, password, folder = sys.argv[1:6]
    block = random.Random(102).randbytes(BLOCK)
    ftp = ftplib.FTP()
    ftp.connect(host, int(port), timeout=120)
    ftp.login(user, password)
    ftp.cwd(folder)
    for item in sys.argv[6:]:
        name, size = item.rsplit(":", 1)
        try:
            reply = ftp.storbinary("STOR " + name, Pattern(int(size), block), blocksize=256 * 1024)
        except ftplib.Error as e:
            reply = str(e)
        print("STORE %s %s %s" % (name, size, reply), flush=True)
    ftp.quit()
    print("DONE", flush=True)


if __name__ == "__main__":
    main()
