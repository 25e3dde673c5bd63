"""The DALI master slot module (type code 22) for module_sim.py: a mode of a gateway's slot.

Written from the module's item format: a data request entry is length, 8, control (0x01 search, 0x03
rebuild, 0x08 wink, else 0), sequence number, then either the wink address or items of 6 bytes (STX, item
id, address byte and data byte as upper-case hexadecimal pairs). The reply is length, flags, type, status
(bit 0 search accepted, bit 1 search result, bit 2 ready, bit 4 short circuit) and the answer items (STX,
item id, transaction status and answer byte as hexadecimal pairs) or the 8-byte search result.

The control gear on the line answers as IEC 62386-102 gear does for the commands the controller uses:
direct arc power (address bit 0 clear) sets the level; DATA TRANSFER REGISTER (0xA3) loads the DTR;
42..46 store the DTR as max, min, system failure, power-on level and fade time; 96 + g and 112 + g add to
and remove from group g; 144 QUERY STATUS, 154 QUERY PHYSICAL MINIMUM LEVEL, 192 and 193 QUERY GROUPS 0-7
and 8-15 answer. Group addresses (100GGGGS) reach every member. A command without an answer is reported
sent (transaction status 0xFF, answer 0).

Every item is printed as "DALI <slot> <address hex>:<data hex>", a search as "DALISEARCH <slot> <control>",
a wink request as "DALIWINK <slot> <address>". Commands (control pipe or standard input of module_sim.py):
    DALIGEAR <zid> <slot> <address> [<groups hex> [<status hex> [<physical minimum arc>]]]   gear on the line
    DALISTATUS <zid> <slot> <hex>      the status byte of the replies (default 04; 14: short circuit)
    DALIMUTE <zid> <slot> 0|1          the gear stops (1) or starts again (0) answering
    DALILEVEL <zid> <slot> <address>   prints "DALILEVEL <slot> <address> <arc level> <groups hex>"
"""

STX = 0x02
DTR = 0xA3
HEX = "0123456789ABCDEF"


def hex_pair(b):
    return (HEX[b >> 4] + HEX[b & 15]).encode()


def read_pair(data):
    value = 0
    for c in data:
        value = value * 16 + (HEX.index(chr(c)) if chr(c) in HEX else 0)
    return value


class Gear:
    def __init__(self, groups=0, status=0, phys_min=1):
        self.groups = groups
        self.status = status
        self.phys_min = phys_min
        self.level = 0
        self.stored = {}


class DaliSlot:
    def __init__(self, type_code, version=0x0100, crc=False, zid=0):
        self.type = type_code
        self.version = version
        self.crc = crc
        self.zid = zid
        self.silent = False
        self.payload = None
        self.slot = zid & 0xFF
        self.gear = {}
        self.status = 0x04
        self.mute = False
        self.dtr = 0
        self.result_due = False

    def identification(self):
        flags = 0x01 | (0x04 if self.crc else 0)
        return bytes([9, flags, self.type, self.version & 0xFF, self.version >> 8]) + self.zid.to_bytes(4, "little")

    def execute(self, address, data):
        """The answer byte of a command, or None for a command without one."""
        if address == DTR:
            self.dtr = data
            return None
        answer = None
        for a, gear in self.gear.items():
            mine = (address >> 1) == a if address & 0x80 == 0 else (gear.groups >> ((address >> 1) & 0x0F)) & 1
            if not mine:
                continue
            if address & 1 == 0:
                gear.level = data
            elif 42 <= data <= 46:
                gear.stored[data] = self.dtr
            elif 96 <= data < 112:
                gear.groups |= 1 << (data - 96)
            elif 112 <= data < 128:
                gear.groups &= ~(1 << (data - 112))
            elif data == 144:
                answer = gear.status
            elif data == 154:
                answer = gear.phys_min
            elif data == 192:
                answer = gear.groups & 0xFF
            elif data == 193:
                answer = gear.groups >> 8
        return answer

    def data_reply(self, entry=b""):
        body = b""
        status = self.status
        control = entry[2] if len(entry) > 3 else 0
        if control in (0x01, 0x03):
            print("DALISEARCH %d %d" % (self.slot, control), flush=True)
            if control == 0x03:
                # A rebuild gives every gear a new short address, from 0 in the order of the old ones.
                self.gear = {n: g for n, g in enumerate(g for _, g in sorted(self.gear.items()))}
            status |= 0x01
            self.result_due = True
        elif self.result_due and control == 0:
            self.result_due = False
            bits = bytearray(8)
            for a in self.gear:
                bits[a // 8] |= 1 << (a % 8)
            status |= 0x02
            body = bytes(bits)
        elif control == 0x08 and len(entry) > 4:
            print("DALIWINK %d %d" % (self.slot, entry[4]), flush=True)
        else:
            at = 4
            while at + 6 <= entry[0] and at + 6 <= len(entry):
                item_id, address, data = entry[at + 1], read_pair(entry[at + 2 : at + 4]), read_pair(entry[at + 4 : at + 6])
                at += 6
                print("DALI %d %02X:%02X" % (self.slot, address, data), flush=True)
                if self.mute or status & 0x10:
                    continue
                answer = self.execute(address, data)
                body += bytes([STX, item_id]) + b"FF" + hex_pair(answer if answer is not None else 0)
        out = bytes([len(body) + 4, 0, self.type, status]) + body
        return out


def _slots(select_modules, words):
    return [m.slots[int(words[2])] for m in select_modules(words[1]) if isinstance(m.slots.get(int(words[2])), DaliSlot)]


def _gear(select_modules, words):
    for s in _slots(select_modules, words):
        groups = int(words[4], 16) if len(words) > 4 else 0
        status = int(words[5], 16) if len(words) > 5 else 0
        phys_min = int(words[6]) if len(words) > 6 else 1
        s.gear[int(words[3])] = Gear(groups, status, phys_min)


def _status(select_modules, words):
    for s in _slots(select_modules, words):
        s.status = int(words[3], 16)


def _mute(select_modules, words):
    for s in _slots(select_modules, words):
        s.mute = words[3] == "1"


def _level(select_modules, words):
    for s in _slots(select_modules, words):
        g = s.gear.get(int(words[3]))
        if g is not None:
            print("DALILEVEL %d %s %d %04X" % (s.slot, words[3], g.level, g.groups), flush=True)


def register(slot_classes, commands):
    """Adds the DALI slot class (type 22) and its control commands to module_sim.py's tables."""
    slot_classes[22] = DaliSlot
    commands.update({"DALIGEAR": _gear, "DALISTATUS": _status, "DALIMUTE": _mute, "DALILEVEL": _level})
