"""The key reader module (kind 20, type code 1: one digital input, one output) for module_sim.py.

Written from the module's exchange: a poll carries the input's and the output's bytes, then the reader's two
bytes (the key state bits and the door configuration byte), printed as "READERPOLL <hex>" whenever they
change. The poll reply carries the input's and the output's two bytes each, then the reader's status byte
(bit 0 a code was read, bits 2..4 the reader format) and, with bit 0, the code bytes to the end of the frame
(a code given with READERCODE goes out once, in the next poll reply).

The module keeps a table of 30 fallback keys, 6 code bytes each (in the order it sends them; six zero bytes
for an empty slot):
  - command 10 with payload 1, slot: printed "READERREAD <slot>", answered with a command-10 reply whose
    payload is the slot number and its 6 code bytes;
  - command 11 with payload 1, slot, 6 code bytes: printed "READERWRITE <slot> <hex>", stored and answered
    with status 1, or refused with status 6 while READERREFUSE counts down.

Control lines (module_sim.py's control pipe or standard input):
    READERCODE <zid> <format> <hex>    the next poll reply reports the code read (bytes in frame order)
    READERSLOT <zid> <slot> <hex>      the slot's 6 code bytes in the module's table
    READERREFUSE <zid> <n>             the next n writes are refused
"""

READER_KIND = 20
SLOTS = 30
EMPTY = bytes(6)


def hexs(data):
    return " ".join("%02X" % b for b in data)


def register(kinds, module_classes, mode_commands, module_base, frame):
    """Adds the reader module's kind, its class and its control lines to module_sim's tables."""

    class ReaderModule(module_base):
        def __init__(self, kind, zid, version=0x10):
            super().__init__(kind, zid, version)
            self.code = None
            self.format = 0
            self.slots = [EMPTY] * SLOTS
            self.refusals = 0
            self.last_poll = None

        def answer_poll(self, payload):
            reader = bytes(payload[2:4])
            if reader != self.last_poll:
                self.last_poll = reader
                print("READERPOLL %s" % hexs(reader), flush=True)
            status = (self.format & 7) << 2
            code = b""
            if self.code is not None:
                status |= 0x01
                code, self.code = self.code, None
            return frame(0x44, self.zid, bytes(4) + bytes([status]) + code)

        def answer(self, code, payload):
            if code == 0x0A and len(payload) >= 2 and payload[1] < SLOTS:
                print("READERREAD %d" % payload[1], flush=True)
                return frame(0x4A, self.zid, bytes([payload[1]]) + self.slots[payload[1]])
            if code == 0x0B and len(payload) >= 8 and payload[1] < SLOTS:
                print("READERWRITE %d %s" % (payload[1], hexs(payload[2:8])), flush=True)
                if self.refusals > 0:
                    self.refusals -= 1
                    return self.status(6)
                self.slots[payload[1]] = bytes(payload[2:8])
                return self.status(1)
            return super().answer(code, payload)

    def reader_code(select_modules, words):
        for m in select_modules(words[1]):
            m.format = int(words[2])
            m.code = bytes.fromhex("".join(words[3:]))

    def reader_slot(select_modules, words):
        for m in select_modules(words[1]):
            m.slots[int(words[2])] = (bytes.fromhex("".join(words[3:])) + EMPTY)[:6]

    def reader_refuse(select_modules, words):
        for m in select_modules(words[1]):
            m.refusals = int(words[2])

    kinds[READER_KIND] = (1, 1, 0, 0, 0, 1)
    module_classes[READER_KIND] = ReaderModule
    mode_commands.update({"READERCODE": reader_code, "READERSLOT": reader_slot, "READERREFUSE": reader_refuse})
