#!/usr/bin/env python3
"""Extension bus modules of our own, for the tests: one or several modules on one serial device.

Written from the bus description (frames between STX 0x02 and ETX 0x03, body and CRC-16/MODBUS escaped with
DLE 0x10 and bit 7, command byte with bit 5 "no identifier" and bit 6 "reply", length byte, identifier most
significant byte first, payload) and the commands a module answers:

    0x20  init identification (broadcast)    every module identifies again
    0x21  identify (broadcast)               the first module not yet acknowledged answers 0x41
    0x01  identify (addressed)               0x41, length 12: ZID, the descriptor bytes 4..11
    0x02  acknowledge (addressed)            the module is registered (no answer)
    0x04  poll (addressed)                   0x44 with the module's poll payload (empty unless given)
    0x1B, 0x1C  wink on / off (addressed)    status 0x43 ok
    0x0C  token (addressed)                  status 0x43 refused (2), or accepted with --take-token
    0x0B  valve write (addressed)            a valve module (kinds 14, 15, 18): status 0x43 ok, and it prints
                                             "VALVE <zid> <hex payload>"
    0x2E  time (broadcast)                   no answer
    other addressed requests                 status 5 (unknown command code)

Usage: module_sim.py DEVICE MODULE...   where MODULE is KIND:ZID[:VERSION] (KIND a catalogue row of the
controller, ZID decimal or 0x-hexadecimal). Every frame received is printed as "REQ <hex body>" (CRC removed),
every frame sent as "ANS <hex body>" (neither with --quiet); "READY" is printed once the device is open.
Every init identification broadcast is also counted as "INIT <n>" (n from 1, also with --quiet): a master
that opens the bus sends three, so the fourth shows that the master has opened the bus a second time.

Commands on standard input, or on the named pipe given with --control PATH, one a line:
    SILENT <zid|all>      stop answering;  TALK <zid|all>  answer again
    PAYLOAD <zid> <hex>   the payload of the module's poll replies
    NOTREADY <zid> 0|1    a module with ports reports its ports not ready (bit 3)
    SLOT <zid> <s> <type> [<version> [crc]]   a bus gateway's slot s holds a module of the type (0: empty)
    SLOTSILENT <zid> <s> 0|1                  the slot's module stops (1) or starts again (0) answering
    SLOTREPLY <zid> <s> <hex>                 the payload after flags and type of the slot's data replies
    BASE <zid> <kind>                         the base unit kind the gateway reports (status entry)
    TUNNELTAIL <zid> <hex>                    bytes that end the gateway's next command-16 reply (broken entries)
    SEND <hex body>       send a frame (CRC added): to play a master towards a controller that is a slave
    RAW <hex>             send raw bytes (broken frames)
    QUIT
Slot-module modes in files of their own add slot types and commands: dali_sim.py (type 22, DALI...); the key
reader module (kind 20, READERCODE...) is in reader_sim.py.

Modules with serial ports (`PortModule`) carry a Modbus RTU slave (address 1) on their ports and a GSM modem
(AT commands, signal quality 31) on the port of a GSM module; they print "CFG <port> <hex>" for a port
configuration (command 9), "DATA <port> <hex>" for data taken, "REPEAT <port>" for data sent again, "MODBUS
<hex>" and "AT <command>" for what the devices received. Later module kinds extend `Module.answer_poll` and
the `KINDS` table; see docs/halvobus.md.
"""

import os
import select
import struct
import sys
import termios
import tty

import gateway_modes

STX, ETX, DLE = 0x02, 0x03, 0x10

# Catalogue rows the simulator knows: DI, DO, AI, AO, serial ports, type code.
KINDS = {
    1: (8, 0, 0, 0, 0, 0),
    4: (0, 8, 0, 0, 0, 0),
    5: (0, 0, 4, 0, 0, 0),
    6: (2, 2, 3, 1, 0, 0),
    7: (4, 4, 0, 0, 0, 0),
    11: (0, 0, 0, 4, 0, 0),
    14: (2, 0, 3, 1, 0, 2),
    38: (0, 0, 0, 0, 0, 136),
    30: (0, 0, 0, 0, 2, 0),
    31: (0, 0, 0, 0, 2, 141),
    32: (0, 0, 0, 0, 2, 130),
    33: (0, 0, 0, 0, 1, 134),
    41: (0, 0, 0, 0, 1, 139),
    37: (0, 0, 0, 0, 2, 135),
    43: (0, 0, 0, 0, 0, 192),
    52: (0, 0, 0, 0, 1, 8),
    53: (0, 0, 0, 0, 1, 9),
    54: (0, 0, 0, 0, 1, 10),
    57: (0, 0, 0, 0, 1, 11),
    58: (0, 0, 0, 0, 1, 12),
}

# The valve modules: they take the valve write (command 11).
VALVE_KINDS = (14, 15, 18)


def crc16(data, crc=0xFFFF):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def wire(body):
    crc = crc16(body)
    out = bytearray([STX])
    for b in bytes(body) + bytes([crc & 0xFF, crc >> 8]):
        if b in (STX, ETX, DLE):
            out += bytes([DLE, b | 0x80])
        else:
            out.append(b)
    out.append(ETX)
    return bytes(out)


def hexs(data):
    return " ".join("%02X" % b for b in data)


def frame(command, zid, payload=b""):
    body = bytes([command, 4 + len(payload)]) + zid.to_bytes(4, "big") + bytes(payload)
    return body


class Module:
    def __init__(self, kind, zid, version=0x10):
        self.kind = kind
        self.zid = zid
        self.version = version
        self.acknowledged = False
        self.silent = False
        self.poll_payload = b""
        di, do, ai, ao, ports, code = KINDS.get(kind, (0, 0, 0, 0, 0, 0))
        self.descriptor = bytes([version, di, do, ai, ao, ports, code, 0])

    def identify(self):
        return frame(0x41, self.zid, self.descriptor)

    def status(self, value):
        return frame(0x43, self.zid, bytes([value]))

    def answer_poll(self, payload):
        return frame(0x44, self.zid, self.poll_payload)

    def answer(self, code, payload):
        if code == 0x01:
            return self.identify()
        if code == 0x02:
            self.acknowledged = True
            print("ACK %08X" % self.zid, flush=True)
            return None
        if code == 0x04:
            return self.answer_poll(payload)
        if code in (0x1B, 0x1C):
            return self.status(1)
        if code == 0x0C:
            return self.status(1 if TAKE_TOKEN else 2)
        if code == 0x0B and self.kind in VALVE_KINDS:
            print("VALVE %08X %s" % (self.zid, hexs(payload)), flush=True)
            return self.status(1)
        return self.status(5)



# ---- serial ports of a module (kinds with ports): the port section of polls and configuration 9
#
# A poll's port section is its last part: a control byte (bit 7 port 2, bit 6 the master's alternating bit,
# bit 0 data, bit 5 clear while more data follows) and the data bytes for the port. The module takes data
# whose bit equals its own acknowledgement bit, then toggles that bit; its reply ends with a status byte
# (bit 7 the port, bit 6 its acknowledgement bit, bit 3 not ready, bit 4 configure again) and the bytes the
# device behind the port sent. Command 9 sets the port's line (speed code, format code, flags): printed as
# "CFG <port> <hex>". What each port carries is a device object with feed(bytes) -> reply bytes.

MAX_PORT_REPLY = 120


class ModbusRtuDevice:
    """A Modbus RTU slave (address 1): holding and input registers n read as 100 + n; writes acknowledged."""

    def __init__(self):
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        out = b""
        while len(self.buffer) >= 8:
            fc = self.buffer[1]
            size = 9 + self.buffer[6] if fc in (15, 16) else 8
            if len(self.buffer) < size:
                break
            frame, self.buffer = self.buffer[:size], self.buffer[size:]
            if crc16(frame) != 0:
                print("MODBUS BAD %s" % hexs(frame), flush=True)
                self.buffer = b""
                break
            print("MODBUS %s" % hexs(frame), flush=True)
            start = int.from_bytes(frame[2:4], "big")
            count = int.from_bytes(frame[4:6], "big")
            if fc in (3, 4):
                values = b"".join((100 + start + i).to_bytes(2, "big") for i in range(count))
                body = bytes([frame[0], fc, len(values)]) + values
            else:
                body = bytes(frame[:6])
            crc = crc16(body)
            out += body + bytes([crc & 0xFF, crc >> 8])
        return out


class HayesGsmDevice:
    """A GSM modem: "OK" to every command line, a signal quality of 31 to AT+CSQ, the PIN ready, registered."""

    def __init__(self):
        self.line = b""

    def feed(self, data):
        out = b""
        for b in data:
            if b in (0x0D, 0x0A):
                command = self.line.strip().upper()
                self.line = b""
                if not command:
                    continue
                print("AT %s" % command.decode(errors="replace"), flush=True)
                if command.startswith(b"AT+CSQ"):
                    out += b"\r\n+CSQ: 31,0\r\n"
                elif command.startswith(b"AT+CPIN?"):
                    out += b"\r\n+CPIN: READY\r\n"
                elif command.startswith(b"AT+CREG?") or command.startswith(b"AT+CGREG?"):
                    out += b"\r\n" + command[3:-1] + b": 0,1\r\n"
                out += b"\r\nOK\r\n"
            else:
                self.line += bytes([b])
        return out


class PortModule(Module):
    """A module with serial ports: a Modbus slave on port 1, a GSM modem on the port a GSM module gives it."""

    def __init__(self, kind, zid, version=0x10):
        super().__init__(kind, zid, version)
        gsm_port = 2 if kind in (32, 33) else 1 if kind == 41 else 0
        self.devices = {p: HayesGsmDevice() if p == gsm_port else ModbusRtuDevice() for p in (1, 2)}
        self.ack = {1: 0, 2: 0}
        self.waiting = {1: b"", 2: b""}
        self.not_ready = False

    def answer_poll(self, payload):
        if not payload:
            return frame(0x44, self.zid, self.poll_payload)
        # These modules have no points: the port section is the whole payload.
        return frame(0x44, self.zid, self.port_exchange(payload))

    def port_exchange(self, payload):
        """The reply's port section (status byte and data) to the poll's port section."""
        control = payload[0]
        port = 2 if control & 0x80 else 1
        data = bytes(payload[1:])
        if control & 0x01 and data and not self.not_ready:
            if (control >> 6) & 1 == self.ack[port]:
                self.ack[port] ^= 1
                print("DATA %d %s" % (port, hexs(data)), flush=True)
                self.waiting[port] += self.devices[port].feed(data)
            else:
                print("REPEAT %d" % port, flush=True)
        out, self.waiting[port] = self.waiting[port][:MAX_PORT_REPLY], self.waiting[port][MAX_PORT_REPLY:]
        status = (0x80 if port == 2 else 0) | (self.ack[port] << 6) | (0x08 if self.not_ready else 0)
        return bytes([status]) + out

    def answer(self, code, payload):
        if code == 0x09:
            port = 2 if payload and payload[0] & 0x80 else 1
            print("CFG %d %s" % (port, hexs(payload[1:])), flush=True)
            return self.status(1)
        return super().answer(code, payload)


# ---- kind 57: the current and energy sensor module
#
# Nine current inputs in three sectors. The module keeps its configuration (sector types and virtual
# voltage byte, three sector bytes, nine loop types, name) and its labels, each with a date stamp (seconds
# since 2000) that it sends in every sector poll reply. It starts with sector 1 three-phase, stamped 1000,
# so that a fresh site reads it back. Requests: 0x04 sector or rest poll (flags byte: bits 2-3 the sector,
# 3 a rest poll, bit 4 unused, bits 0-1 the circuits), 0x0A read back (0x80 configuration, 0x82 labels),
# 0x0B write (blocks 0x80 configuration, 0x81 index, 0x82 labels, 0x83 radio and code; printed as
# "MXWRITE <hex>"), 0x1F firmware block (4-byte offset and data, printed as "MXFW <offset> <length>";
# answered 1, or 4 after the cancel offset 0x40000). Its serial port (a Modbus slave, as on other modules)
# rides in the polls: the poll's port section follows the flags byte, the reply's follows the fixed fields
# and the measures; 0x09 configures it.
def measure_block(circuits, turn):
    out = b"".join(struct.pack("<f", 230.0 + n) for n in range(1, circuits + 1)) + struct.pack("<f", 50.0)
    for n in range(1, circuits + 1):
        out += struct.pack("<fffff", float(n), 0.9, 100.0 * n, 10.0, 120.0)
        for energy in (1000 * n + turn, 0, 0):
            out += (energy & 0xFFFFFFFFFF).to_bytes(5, "little")
    return out


class MurexV2Module(PortModule):
    def __init__(self, kind, zid, version=0x10):
        super().__init__(kind, zid, version)
        self.date_config = 1000
        self.date_labels = 0
        self.config = bytes([0x01, 0x03 | (1 << 4) | (2 << 6), 0x00, 0x00]) + bytes(9)
        self.name = b"MUREX"
        self.labels = {}
        self.turn = 0

    def answer_poll(self, payload):
        flags = payload[0] if payload else 0x0C
        echo = (flags & 0x1F) | 0x40
        status = 0x02
        port = self.port_exchange(payload[1:]) if len(payload) > 1 else b""
        if (flags >> 2) & 3 == 3:
            return frame(0x44, self.zid, bytes([echo, status]) + port)
        head = bytes([echo, status]) + self.date_config.to_bytes(4, "little", signed=True)
        head += self.date_labels.to_bytes(4, "little", signed=True) + bytes(2)
        if flags & 0x10:
            return frame(0x44, self.zid, head + port)
        self.turn += 1
        circuits = flags & 3 or 3
        return frame(0x44, self.zid, head + measure_block(circuits, self.turn) + port)

    def answer(self, code, payload):
        if code == 0x0A and payload:
            if payload[0] == 0x80:
                body = bytes([0x80]) + self.date_config.to_bytes(4, "little", signed=True) + self.config
                return frame(0x4A, self.zid, body + bytes([len(self.name)]) + self.name)
            body = bytes([0x82]) + self.date_labels.to_bytes(4, "little", signed=True)
            for tag, label in sorted(self.labels.items()):
                body += bytes([tag, len(label)]) + label
            return frame(0x4A, self.zid, body)
        if code == 0x0B and payload:
            print("MXWRITE %s" % hexs(payload), flush=True)
            if payload[0] == 0x80 and len(payload) >= 21:
                self.date_config = int.from_bytes(payload[1:5], "little", signed=True)
                self.config = bytes(payload[7:20])
                self.name = bytes(payload[21 : 21 + payload[20]])
            elif payload[0] == 0x82 and len(payload) >= 5:
                self.date_labels = int.from_bytes(payload[1:5], "little", signed=True)
                at = 5
                while at + 1 < len(payload):
                    n = payload[at + 1]
                    self.labels[payload[at]] = bytes(payload[at + 2 : at + 2 + n])
                    at += 2 + n
            return self.status(1)
        if code == 0x1F and len(payload) >= 4:
            offset = int.from_bytes(payload[0:4], "little")
            print("MXFW %d %d" % (offset, len(payload) - 4), flush=True)
            return frame(0x5F, self.zid, bytes([4 if offset == 0x40000 else 1]))
        return super().answer(code, payload)


# ---- kinds 52..54: the bus gateway with its ten slots
#
# Command 16 carries one entry per slot: slot number, then the entry (length counting itself, command 8
# data or 13 identify, payload; a CRC-16/ARC after the payload, low byte first, on the entries of a module
# that uses check-sums). Every entry is printed as "ENTRY <slot> <hex>". The reply holds an entry for each
# entry of the request: slot 0 the status (6, 0, 1, status with the base kind in bits 5..7 and 4, 15 V and
# 5 V in tenths), an identify request the module's identification (9, flags with bit 2 for check-sums,
# type, version low and high, ZID) or 3, 0, 0 for an empty slot, a data request the module's data reply
# (3, 0, type unless SLOTREPLY gave a payload; a 508 power supply by default 8, 0, 2, 0x10, 125, 0, 0, 0;
# an I/O module its reply length with zero records).
# A silent slot module leaves its entries out. Commands 4 (port frames) and 9 (port set-up) reach the
# gateway's serial port as on any module with ports.
def arc16(data):
    return crc16(data, 0)


# The reply length of the I/O slot modules by type code (501, 512, 505, 502, 514, 513, 503, 511, 519, 520):
# their default data reply is that many bytes with every channel record 0.
IO_REPLY_LENGTHS = {4: 23, 10: 23, 3: 38, 5: 7, 12: 7, 11: 10, 6: 23, 9: 15, 15: 9, 16: 20}


class SlotModule:
    def __init__(self, type_code, version=0x0100, crc=False, zid=0):
        self.type = type_code
        self.version = version
        self.crc = crc
        self.zid = zid
        self.silent = False
        self.payload = None

    def data_reply(self, entry=b""):
        if self.payload is not None:
            body = bytes([self.type]) + self.payload
        elif self.type == 2:
            body = bytes([2, 0x10, 125, 0, 0, 0])
        elif self.type in IO_REPLY_LENGTHS:
            body = bytes([self.type]) + bytes(IO_REPLY_LENGTHS[self.type] - 3)
        else:
            body = bytes([self.type])
        entry = bytes([len(body) + 2, 0]) + body
        if self.crc:
            entry = bytes([entry[0] + 2]) + entry[1:]
            c = arc16(entry)
            entry += bytes([c & 0xFF, c >> 8])
        return entry

    def identification(self):
        flags = 0x01 | (0x04 if self.crc else 0)
        return bytes([9, flags, self.type, self.version & 0xFF, self.version >> 8]) + self.zid.to_bytes(4, "little")


class GatewayModule(PortModule):
    def __init__(self, kind, zid, version=0x10):
        super().__init__(kind, zid, version)
        self.slots = {}
        self.base = 4
        self.tail = b""

    def tunnel(self, payload):
        out = b""
        at = 0
        while at + 1 < len(payload):
            slot, length = payload[at], payload[at + 1]
            entry = bytes(payload[at + 1 : at + 1 + length])
            at += 1 + max(length, 1)
            print("ENTRY %d %s" % (slot, hexs(entry)), flush=True)
            if slot == 0:
                status = ((self.base & 7) << 5) | ((self.base & 8) << 1)
                out += bytes([0, 6, 0, 1, status, 150, 50])
                continue
            module = self.slots.get(slot)
            if module is not None and module.silent:
                continue
            if len(entry) >= 2 and entry[1] == 13:
                if module is None or module.type == 0:
                    out += bytes([slot, 3, 0, 0])
                else:
                    out += bytes([slot]) + module.identification()
            elif module is not None and module.type != 0:
                if module.crc and arc16(entry) != 0:
                    print("BADCRC %d" % slot, flush=True)
                    continue
                out += bytes([slot]) + module.data_reply(entry)
            else:
                out += bytes([slot, 3, 0, 0])
        return out

    def answer(self, code, payload):
        if code == 0x10:
            out, self.tail = self.tunnel(payload) + self.tail, b""
            return frame(0x50, self.zid, out)
        reply = gateway_modes.answer(self, code, payload)
        if reply is not gateway_modes.NOT_MINE:
            return None if reply is None else frame(0x40 | code, self.zid, reply)
        return super().answer(code, payload)


MODULE_CLASSES = {52: GatewayModule, 53: GatewayModule, 54: GatewayModule, 57: MurexV2Module}

# Slot-module modes kept in files of their own beside this one: each adds its slot classes by type code to
# SLOT_CLASSES and its control commands (name -> handler(select_modules, words)) to MODE_COMMANDS.
SLOT_CLASSES = {}
MODE_COMMANDS = {}
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dali_sim  # noqa: E402

dali_sim.register(SLOT_CLASSES, MODE_COMMANDS)
import reader_sim  # noqa: E402

reader_sim.register(KINDS, MODULE_CLASSES, MODE_COMMANDS, Module, frame)


def make_module(kind, zid, version):
    if kind in MODULE_CLASSES:
        return MODULE_CLASSES[kind](kind, zid, version)
    if KINDS.get(kind, (0, 0, 0, 0, 0, 0))[4] > 0:
        return PortModule(kind, zid, version)
    return Module(kind, zid, version)


TAKE_TOKEN = "--take-token" in sys.argv
# Without the frame lines (a long run whose output nobody reads).
QUIET = "--quiet" in sys.argv


class Receiver:
    """Frames out of the byte stream; bodies with a good CRC, CRC removed."""

    def __init__(self):
        self.body = None
        self.escape = False

    def feed(self, data):
        out = []
        for b in data:
            if b == STX:
                self.body, self.escape = bytearray(), False
            elif b == ETX:
                if self.body is not None and len(self.body) >= 4 and crc16(self.body) == 0:
                    out.append(bytes(self.body[:-2]))
                elif self.body is not None:
                    print("BAD %s" % hexs(self.body), flush=True)
                self.body = None
            elif b == DLE:
                self.escape = True
            elif self.body is not None:
                if self.escape:
                    b &= 0x7F
                    self.escape = False
                self.body.append(b)
        return out


def main():
    control = None
    argv = sys.argv[1:]
    if "--control" in argv:
        i = argv.index("--control")
        control = os.open(argv[i + 1], os.O_RDWR | os.O_NONBLOCK)
        del argv[i : i + 2]
    args = [a for a in argv if not a.startswith("--")]
    device, entries = args[0], args[1:]
    modules = []
    for entry in entries:
        parts = entry.split(":")
        kind, zid = int(parts[0]), int(parts[1], 0)
        version = int(parts[2], 0) if len(parts) > 2 else 0x10
        modules.append(make_module(kind, zid, version))
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[6][termios.VMIN], attrs[6][termios.VTIME] = 1, 0
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    receiver = Receiver()
    print("READY", flush=True)

    def send(body):
        os.write(fd, wire(body))
        if not QUIET:
            print("ANS %s" % hexs(body), flush=True)

    def select_modules(which):
        return modules if which == "all" else [m for m in modules if m.zid == int(which, 0)]

    commands = control if control is not None else sys.stdin.fileno()
    commands_open = True
    pending = b""
    init_count = 0
    while True:
        watch = [fd] + ([commands] if commands_open else [])
        ready, _, _ = select.select(watch, [], [])
        lines = []
        if commands in ready:
            try:
                chunk = os.read(commands, 4096)
            except BlockingIOError:
                chunk = b"-"
            if not chunk:
                commands_open = False
            elif chunk != b"-":
                pending += chunk
                *whole, pending = pending.split(b"\n")
                lines = [w.decode() for w in whole]
        for line in lines:
            words = line.split()
            if not words:
                continue
            if words[0] == "QUIT":
                return
            if words[0] in ("SILENT", "TALK"):
                for m in select_modules(words[1]):
                    m.silent = words[0] == "SILENT"
            elif words[0] == "PAYLOAD":
                for m in select_modules(words[1]):
                    m.poll_payload = bytes.fromhex("".join(words[2:]))
            elif words[0] == "SEND":
                send(bytes.fromhex("".join(words[1:])))
            elif words[0] == "NOTREADY":
                for m in select_modules(words[1]):
                    m.not_ready = words[2] == "1"
            elif words[0] == "SLOT":
                for m in select_modules(words[1]):
                    version = int(words[4], 0) if len(words) > 4 else 0x0100
                    args = (version, "crc" in words[5:], 0x5000 + int(words[2]))
                    kind = int(words[3])
                    m.slots[int(words[2])] = gateway_modes.slot_module(kind, *args) or SLOT_CLASSES.get(kind, SlotModule)(kind, *args)
            elif words[0] == "SLOTSILENT":
                for m in select_modules(words[1]):
                    m.slots[int(words[2])].silent = words[3] == "1"
            elif words[0] == "SLOTREPLY":
                for m in select_modules(words[1]):
                    m.slots[int(words[2])].payload = bytes.fromhex("".join(words[3:]))
            elif words[0] == "TUNNELTAIL":
                for m in select_modules(words[1]):
                    m.tail = bytes.fromhex("".join(words[2:]))
            elif words[0] == "BASE":
                for m in select_modules(words[1]):
                    m.base = int(words[2])
            elif words[0] == "RAW":
                os.write(fd, bytes.fromhex("".join(words[1:])))
            elif words[0] in MODE_COMMANDS:
                MODE_COMMANDS[words[0]](select_modules, words)
            elif gateway_modes.command(words, select_modules):
                pass
            print("OK %s" % words[0], flush=True)
        if fd in ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                return
            if not data:
                return
            for body in receiver.feed(data):
                if not QUIET:
                    print("REQ %s" % hexs(body), flush=True)
                command = body[0]
                if command & 0x40:
                    continue  # a reply of another module
                code = command & 0x1F
                if command & 0x20:
                    if code == 0x00:
                        init_count += 1
                        print("INIT %d" % init_count, flush=True)
                        for m in modules:
                            m.acknowledged = False
                    elif code == 0x01:
                        # On a real bus the modules that answer at once collide; one answers a broadcast here.
                        for m in modules:
                            if not m.acknowledged and not m.silent:
                                send(m.identify())
                                break
                    continue
                if len(body) < 6:
                    continue
                zid = int.from_bytes(body[2:6], "big")
                for m in modules:
                    if m.zid == zid and not m.silent:
                        answer = m.answer(code, body[6:])
                        if answer is not None:
                            send(answer)


if __name__ == "__main__":
    main()
