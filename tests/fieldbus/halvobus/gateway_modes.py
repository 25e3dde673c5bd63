"""The bus gateway's firmware update and its meter-interface slot module, for the module simulator
(module_sim.py).

Firmware: a block is bus command 0x1F whose payload is a run of text lines, each ended by a line feed. The
gateway answers with command 0x5F and one byte: 1 block accepted, 2 refused (the master sends it again),
3 flash write failed, 4 global checksum wrong. Every block received is printed as "FWBLOCK <payload length>
<payload in hexadecimal>".

Meter-interface slot module (type code 13): its request entries are length, 8, a code, a counter and, for
a Euridis request (code 0, length 16), the 12-byte meter request. Its data replies are length, flags 0,
type, status (bit 0 tele-information data), sequence byte, data:
  - tele-information: every poll (code 1 or 3) is answered with the next 40 bytes of the meter's stream, the
    frames given (groups "LABEL=DATA" separated by ";", written as tic_sender.py writes them) sent round;
  - Euridis: a request whose CRC holds is printed "EURIDIS <hex>" and the meter of that address
    (euridis_meter.py's meters) answers in the reply to the next keep-alive.

M-Bus master slot modules (type codes 20, 524 with 5 meters, and 21, 525 with 30): a settings entry is
length 5 or 6, 8, flags with bit 0, speed code, format code [, battery byte], printed "MBUSSET <hex>"; a data
entry is length, 8, flags (bit 2 the master's sequence bit), the bytes for the line. Data whose sequence bit
equals the one of the entry before is printed "MBUSREPEAT" and dropped; other data is printed "MBUSDATA <hex>" and
goes to the meters behind the module (meter_sim.py's meters), whose answers come back in the next replies
(length, flags 0, type, status with bit 2 toggled on every reply, at most 60 received bytes).

Control lines (module_sim.py passes the ones it does not know):
    FWANSWER <zid> <n>                        the answer byte to the next blocks (1 by default); "-": none
    METERTIC <zid> <slot> <frame>             the slot's meter module sends the frame round
    METEREURIDIS <zid> <slot> <meter>...      the Euridis meters behind it (digits,data_hex[,mode])
    METERSEQ <zid> <slot> <n>                 the sequence byte of its replies (0 by default)
    MBUSMETERS <zid> <slot> <meter>...        the M-Bus meters behind an M-Bus slot module (meter_sim.py form)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "meters"))
import euridis_meter  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mbus"))
import meter_sim  # noqa: E402
import tic_sender  # noqa: E402

# What `answer` gives back for a command it does not handle.
NOT_MINE = object()

FIRMWARE_BLOCK = 0x1F
METER_TYPE = 13
TIC_PIECE = 40


def hexs(data):
    return " ".join("%02X" % b for b in data)


def arc16(data):
    return euridis_meter.crc16(data)


def answer(module, code, payload):
    """The reply payload to a firmware block (None: no reply), or NOT_MINE for another command."""
    if code != FIRMWARE_BLOCK:
        return NOT_MINE
    print("FWBLOCK %d %s" % (len(payload), hexs(payload)), flush=True)
    setting = getattr(module, "firmware_answer", 1)
    return None if setting is None else bytes([setting])


class MeterSlot:
    """The meter-interface module in a gateway slot (the interface of module_sim's SlotModule)."""

    def __init__(self, version, crc, zid):
        self.type = METER_TYPE
        self.version = version
        self.crc = crc
        self.zid = zid
        self.silent = False
        self.payload = None
        self.stream = b""
        self.at = 0
        self.meters = []
        self.pending = None
        self.sequence = 0

    def identification(self):
        flags = 0x01 | (0x04 if self.crc else 0)
        return bytes([9, flags, self.type, self.version & 0xFF, self.version >> 8]) + self.zid.to_bytes(4, "little")

    def data_reply(self, entry=b""):
        body = self.request_entry(entry[:-2] if self.crc else entry)
        reply = bytes([len(body) + 2, 0]) + body
        if self.crc:
            reply = bytes([reply[0] + 2]) + reply[1:]
            c = arc16(reply)
            reply += bytes([c & 0xFF, c >> 8])
        return reply

    def request_entry(self, entry):
        """Type, status, sequence and data of the reply to a request entry."""
        code = entry[2] if len(entry) > 2 else 0
        if code in (1, 3) and self.stream:
            piece = self.stream[self.at:self.at + TIC_PIECE]
            self.at = (self.at + TIC_PIECE) % len(self.stream)
            return bytes([self.type, 0x01, self.sequence]) + piece
        data = b""
        if self.pending is not None:
            data, self.pending = self.pending, None
        if code == 0 and len(entry) >= 16:
            request = bytes(entry[4:16])
            if euridis_meter.crc16(request) == 0:
                print("EURIDIS %s" % hexs(request), flush=True)
                for m in self.meters:
                    if m.address == request[1:7] and m.mode != "silent":
                        self.pending = m.answer(status=3 if m.mode == "status" else 2)
        return bytes([self.type, 0x00, self.sequence]) + data


MBUS_TYPES = (20, 21)
MBUS_PIECE = 60


class MBusSlot(MeterSlot):
    """An M-Bus master slot module: the line's bytes in data entries, the meters' answers in the replies."""

    def __init__(self, type_code, version, crc, zid):
        super().__init__(version, crc, zid)
        self.type = type_code
        self.meters = []
        self.line = b""
        self.answers = b""
        self.last_bit = None
        self.reply_bit = 0

    def request_entry(self, entry):
        flags = entry[2] if len(entry) > 2 else 0
        bit, before = flags & 0x04, self.last_bit
        self.last_bit = bit
        if flags & 0x01:
            print("MBUSSET %s" % hexs(entry), flush=True)
        elif len(entry) > 3:
            if bit == before:
                print("MBUSREPEAT", flush=True)
            else:
                print("MBUSDATA %s" % hexs(entry[3:]), flush=True)
                found, self.line = meter_sim.frames(self.line + bytes(entry[3:]))
                for f in found:
                    self.answers += meter_sim.handle(self.meters, f) or b""
        self.reply_bit ^= 0x04
        piece, self.answers = self.answers[:MBUS_PIECE], self.answers[MBUS_PIECE:]
        return bytes([self.type, self.reply_bit]) + piece


def slot_module(type_code, version, crc, zid):
    """The slot module of this file for the type code, None for another one."""
    if type_code in MBUS_TYPES:
        return MBusSlot(type_code, version, crc, zid)
    return MeterSlot(version, crc, zid) if type_code == METER_TYPE else None


def command(words, select_modules):
    """Carries out a control line of this file; False for another one."""
    if words[0] == "FWANSWER":
        for m in select_modules(words[1]):
            m.firmware_answer = None if words[2] == "-" else int(words[2], 0)
        return True
    if words[0] == "MBUSMETERS":
        for m in select_modules(words[1]):
            m.slots[int(words[2])].meters = [meter_sim.Meter(t) for t in words[3:]]
        return True
    if words[0] in ("METERTIC", "METEREURIDIS", "METERSEQ"):
        for m in select_modules(words[1]):
            slot = m.slots[int(words[2])]
            if words[0] == "METERTIC":
                slot.stream, slot.at = tic_sender.frame(" ".join(words[3:])), 0
            elif words[0] == "METEREURIDIS":
                slot.meters = [euridis_meter.Meter(t) for t in words[3:]]
            else:
                slot.sequence = int(words[3]) & 0xFF
        return True
    return False
