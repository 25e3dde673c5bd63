#!/usr/bin/python3
# An FTP client of Python's standard library (ftplib), driven step by step from the command line, so that a
# test sees the server's replies as a standard client gets them:
#
#   ftp_peer.py PORT USER PASSWORD STEP...
#
# Steps, one argument each:
#   "put LOCAL REMOTE"  uploads the local file (STOR, passive); prints "PUT REMOTE -> <final reply>"
#   "get REMOTE"        downloads (RETR, passive); prints "GOT REMOTE <the bytes in hexadecimal>" or
#                       "GOT REMOTE -> <refusal>"
#   "list [PATH]"       lists (LIST, passive); prints "LINE <line>" for each line of the listing
#   anything else       is sent as a command as it stands; prints "REPLY <step> -> <reply line>", a
#                       refusal as well as a success
# Ends with QUIT and "DONE"; a step the server answers by closing the connection ends the run with "CLOSED".
import ftplib
import sys


def reply_of(error):
    return str(error.args[0]) if error.args else ''


def run_step(ftp, step):
    words = step.split(' ')
    if words[0] == 'put' and len(words) == 3:
        with open(words[1], 'rb') as f:
            try:
                print('PUT %s -> %s' % (words[2], ftp.storbinary('STOR ' + words[2], f)))
            except (ftplib.error_reply, ftplib.error_temp, ftplib.error_perm) as e:
                print('PUT %s -> %s' % (words[2], reply_of(e)))
    elif words[0] == 'get' and len(words) == 2:
        got = bytearray()
        try:
            ftp.retrbinary('RETR ' + words[1], got.extend)
            print('GOT %s %s' % (words[1], got.hex()))
        except (ftplib.error_reply, ftplib.error_temp, ftplib.error_perm) as e:
            print('GOT %s -> %s' % (words[1], reply_of(e)))
    elif words[0] == 'list' and len(words) <= 2:
        lines = []
        try:
            ftp.retrlines('LIST' + (' ' + words[1] if len(words) == 2 else ''), lines.append)
        except (ftplib.error_reply, ftplib.error_temp, ftplib.error_perm) as e:
            print('LIST -> %s' % reply_of(e))
        for line in lines:
            print('LINE ' + line)
    else:
        try:
            print('REPLY %s -> %s' % (step, ftp.sendcmd(step)))
        except (ftplib.error_reply, ftplib.error_temp, ftplib.error_perm) as e:
            print('REPLY %s -> %s' % (step, reply_of(e)))
    sys.stdout.flush()


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    # The password check runs on a helper thread of the server, which a loaded machine may hold up.
    ftp = ftplib.FTP(timeout=60)
    ftp.connect('127.0.0.1', port)
    ftp.login(user, password)
    try:
        for step in sys.argv[4:]:
            run_step(ftp, step)
        ftp.quit()
    except (EOFError, ConnectionError):
        print('CLOSED')
        return 1
    print('DONE')
    return 0


if __name__ == '__main__':
    sys.exit(main())
