# A small POP3 mailbox on 127.0.0.1:PORT for the e-mail resource's tests (PORT 0: a port of its own choice,
# announced as "listening on AF=2 127.0.0.1:<port>" once bound). The messages are the files
# DIR/<n>.eml (numbered from 1, read again at every login); DELE removes a file at QUIT. Each command is
# announced on standard output as "CMD <session> <line>" (the password as "PASS ok" or "PASS wrong"),
# sessions counted from 1. One-line
# replies are sent in two pieces. A file DIR/refuse-login makes PASS answer "-ERR".
import os
import socket
import sys
import time

port = int(sys.argv[1])
folder = sys.argv[2]
password = sys.argv[3]


def send(conn, text, split=True):
    data = text.encode("latin-1")
    if split and len(data) > 2:
        conn.sendall(data[:2])
        time.sleep(0.02)
        data = data[2:]
    conn.sendall(data)


def messages():
    names = sorted((f for f in os.listdir(folder) if f.endswith(".eml")), key=lambda f: int(f[:-4]))
    return [os.path.join(folder, f) for f in names]


def session(conn, number):
    box = messages()
    deleted = set()
    reader = conn.makefile("rb")
    send(conn, "+OK box ready\r\n")
    while True:
        raw = reader.readline()
        if not raw:
            return
        line = raw.decode("latin-1").rstrip("\r\n")
        word = line.split(" ")[0].upper()
        if word == "PASS":
            print("CMD %d PASS %s" % (number, "ok" if line[5:] == password else "wrong"), flush=True)
        else:
            print("CMD %d %s" % (number, line), flush=True)
        if word == "USER":
            send(conn, "+OK\r\n")
        elif word == "PASS":
            if os.path.exists(os.path.join(folder, "refuse-login")) or line[5:] != password:
                send(conn, "-ERR [AUTH] refused\r\n")
            else:
                send(conn, "+OK logged in\r\n")
        elif word == "STAT":
            send(conn, "+OK %d %d\r\n" % (len(box), sum(os.path.getsize(m) for m in box)))
        elif word == "RETR":
            n = int(line[5:])
            if n < 1 or n > len(box) or n in deleted:
                send(conn, "-ERR no such message\r\n")
                continue
            with open(box[n - 1], "rb") as f:
                body = f.read().decode("latin-1")
            out = ["+OK message follows"]
            for text in body.split("\r\n")[:-1]:
                out.append("." + text if text.startswith(".") else text)
            out.append(".")
            send(conn, "\r\n".join(out) + "\r\n", split=False)
        elif word == "DELE":
            deleted.add(int(line[5:]))
            send(conn, "+OK deleted\r\n")
        elif word == "NOOP":
            send(conn, "+OK\r\n")
        elif word == "QUIT":
            for n in deleted:
                os.remove(box[n - 1])
            send(conn, "+OK bye\r\n")
            return
        else:
            send(conn, "-ERR unknown command\r\n")


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(4)
print("listening on AF=2 127.0.0.1:%d" % server.getsockname()[1], flush=True)
print("ready", flush=True)
count = 0
while True:
    conn, _ = server.accept()
    count += 1
    try:
        session(conn, count)
    except (ConnectionError, OSError):
        pass
    conn.close()
    print("CLOSED %d" % count, flush=True)
