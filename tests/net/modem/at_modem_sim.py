#!/usr/bin/python3
"""An AT-command GSM modem of our own on a pseudo-terminal, written from V.250, 3GPP TS 27.007 / 27.005 and
TS 23.040: it answers the commands a modem driver sends during reset, init, GSM set-up and idle polls, keeps a
SIM store of SMS-DELIVER PDUs (+CPMS, +CMGR, +CMGD), takes SMS-SUBMIT PDUs after the ">" prompt (+CMGS),
and dials: CONNECT, BUSY or NO CARRIER by the dialled number (in the call, "+++" brings it back to command
mode); a dial string ending in ";" (a tone sender)
is answered OK and reported as "dial-only NUMBER". After CONNECT the line belongs to a trivial PPP
peer that sends one LCP frame and reports every byte it receives.

Usage: at_modem_sim.py PTY CONTROL_DIR [options]
  --pin NNNN          the SIM asks for this PIN (+CPIN: SIM PIN); without it the SIM is READY
  --sms PDU           a message in the store (repeatable)
  --cme515 N          the first N ATZ are answered +CME ERROR: 515
  --cms-errors N      the first N +CMGS PDUs are answered ERROR
  --silent-after-connect   after CONNECT nothing is sent (a peer that answers nothing)
  --sms-silent        a +CMGS PDU is taken and never answered
  --ppp-peer [-- ARGS]     after CONNECT the line is handed to tests/net/ppp/ppp_peer.py (a whole PPP
                      access server) with the arguments after "--"
  --data-peer SCRIPT [-- ARGS]  after CONNECT the line is handed to the python script (the far end of the
                      call: a paging centre, a peer controller) with "--tty PTY" and the arguments after "--"

Every command and event is printed on standard output, one line each ("cmd AT...", "pdu ...",
"ppp-rx HEX"). A file CONTROL_DIR/inject is written to the line as it stands, then removed; one that
starts with "ring" plays an incoming call (RING, CONNECT), one that starts with "drop" a call whose carrier
goes (NO CARRIER, the modem back in command mode).
"""

import os
import select
import sys
import termios
import tty

args = sys.argv[1:]
pty_path, control = args[0], args[1]
opts = args[2:]


def opt_value(name, default=None):
    if name in opts:
        return opts[opts.index(name) + 1]
    return default


def opt_values(name):
    return [opts[i + 1] for i, o in enumerate(opts) if o == name]


pin = opt_value("--pin")
store = {i + 1: pdu for i, pdu in enumerate(opt_values("--sms"))}
cme515 = int(opt_value("--cme515", "0"))
cms_errors = int(opt_value("--cms-errors", "0"))
silent_after_connect = "--silent-after-connect" in opts
sms_silent = "--sms-silent" in opts
ppp_peer = "--ppp-peer" in opts
data_peer = opt_value("--data-peer")
peer_args = opts[opts.index("--") + 1:] if "--" in opts else []

fd = os.open(pty_path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
attrs = termios.tcgetattr(fd)
attrs[3] &= ~termios.ECHO
termios.tcsetattr(fd, termios.TCSANOW, attrs)

unlocked = pin is None
mode = "command"  # command | pdu | data
pdu_length = 0
buffer = b""


def say(text):
    print(text, flush=True)


def send(text):
    os.write(fd, text.encode("latin-1"))


def reply(*lines):
    send("".join("\r\n" + line + "\r\n" for line in lines))


def command(line):
    global unlocked, mode, pdu_length, cme515
    say("cmd " + line)
    up = line.upper()
    if not up.startswith("AT"):
        return
    body = up[2:]
    if body in ("", "H", "E0", "V1", "+CMEE=1", "&D0", "+CFUN=1", "+CMGF=0", "+CGATT=0", "+CGATT=1",
                "+CGACT=1,1", "+CGREG=0") or body.startswith(("S0=", "&K", "+CSCA=", "+CGDCONT=", "+CGQ")):
        reply("OK")
    elif body in ("Z", "Z0"):
        if cme515 > 0:
            cme515 -= 1
            reply("+CME ERROR: 515")
        else:
            reply("OK")
    elif body == "+CPIN?":
        reply("+CPIN: READY" if unlocked else "+CPIN: SIM PIN", "OK")
    elif body.startswith("+CPIN="):
        if line[8:] == pin:
            unlocked = True
            reply("OK")
        else:
            reply("+CME ERROR: 16")
    elif body == "+GMM":
        reply("SIM-GSM 1", "OK")
    elif body == "I3":
        reply("REV 4.2", "OK")
    elif body == "+CGCLASS?":
        reply('+CGCLASS: "B"', "OK")
    elif body == "+WIMEI?":
        reply("+WIMEI: 351234567890123", "OK")
    elif body == "+CGSN":
        reply("351234567890123", "OK")
    elif body == "+CGATT?":
        reply("+CGATT: 0", "OK")
    elif body in ("+CGREG?", "+CREG?"):
        reply("+CGREG: 0,1", "OK")
    elif body == "+CSQ":
        reply("+CSQ: 20,99", "OK")
    elif body == "+CPMS?":
        n = len(store)
        reply('+CPMS: "SM",%d,30,"SM",%d,30,"SM",%d,30' % (n, n, n), "OK")
    elif body.startswith("+CMGF=0;+CMGS="):
        pdu_length = int(body.split("=")[-1])
        mode = "pdu"
        send("\r\n> ")
    elif body.startswith("+CMGF=0;+CMGR="):
        index = int(body.split("=")[-1])
        if index in store:
            pdu = store[index]
            reply("+CMGR: 0,,%d" % ((len(pdu) - 2 - 2 * int(pdu[:2], 16)) // 2), pdu, "OK")
        else:
            reply("OK")
    elif body.startswith("+CMGD="):
        index = int(body.split("=")[-1])
        store.pop(index, None)
        say("deleted %d" % index)
        reply("OK")
    elif body.startswith("D"):
        number = line[3:]
        if number.endswith(";"):
            # V.250: a dial string ending in ";" dials (tones and pauses), then returns to command mode.
            say("dial-only " + number)
            reply("OK")
        elif "BUSY" in up or number.endswith("5"):
            reply("BUSY")
        elif number.endswith("6"):
            reply("NO CARRIER")
        else:
            reply("CONNECT 9600")
            mode = "data"
            say("data")
            if ppp_peer or data_peer:
                # The far end of the call: a PPP access server, or the given peer, on the same line.
                peer = data_peer or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ppp",
                                                 "ppp_peer.py")
                os.close(fd)
                os.execv(sys.executable, [sys.executable, peer, "--tty", pty_path] + peer_args)
            if not silent_after_connect:
                # The first LCP frame of a PPP peer (Configure-Request, no option).
                os.write(fd, bytes.fromhex("7EFF7D23C0217D217D217D207D247D2B7D2A7E"))
    else:
        reply("ERROR")


def handle_pdu(data):
    global cms_errors, mode
    mode = "command"
    text = data.decode("latin-1")
    say("pdu %s length %d" % (text, pdu_length))
    if cms_errors > 0:
        cms_errors -= 1
        reply("ERROR")
    elif sms_silent:
        pass
    else:
        reply("+CMGS: 7", "OK")


say("ready")
while True:
    ready, _, _ = select.select([fd], [], [], 0.01)
    inject = os.path.join(control, "inject")
    if os.path.exists(inject):
        with open(inject, "rb") as f:
            data = f.read()
        # The file goes only once its bytes are on the line: while it exists the driver's test keeps its
        # clock waiting for the line, so no timer runs out between the file's removal and the bytes.
        if data.startswith(b"ring"):
            mode = "command"
            say("ring")
            reply("RING")
            reply("CONNECT 9600")
            mode = "data"
            say("data")
        elif data.startswith(b"drop"):
            mode = "command"
            say("carrier lost")
            reply("NO CARRIER")
        else:
            os.write(fd, data)
        os.unlink(inject)
    if not ready:
        continue
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    if mode == "data":
        escape = chunk.find(b"+++")
        if escape < 0:
            say("ppp-rx " + chunk.hex().upper())
            continue
        # V.250: the escape sequence brings the modem back to command mode, the call still up.
        if escape > 0:
            say("ppp-rx " + chunk[:escape].hex().upper())
        say("escape")
        mode = "command"
        reply("OK")
        chunk = chunk[escape + 3:]
    buffer += chunk
    while True:
        if mode == "pdu":
            end = buffer.find(b"\x1a")
            if end < 0:
                break
            handle_pdu(buffer[:end])
            buffer = buffer[end + 1:]
            continue
        if buffer.startswith(b"+++"):
            say("escape")
            buffer = buffer[3:]
            continue
        end = buffer.find(b"\r")
        if end < 0:
            break
        line = buffer[:end].decode("latin-1").strip()
        buffer = buffer[end + 1:]
        if line:
            command(line)
