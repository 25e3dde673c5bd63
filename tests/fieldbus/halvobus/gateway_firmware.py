"""The bus gateway's firmware update, for the module simulator (module_sim.py).

A firmware block is bus command 0x1F whose payload is a run of text lines, each ended by a line feed. The
gateway answers with command 0x5F and one byte: 1 block accepted, 2 refused (the master sends it again),
3 flash write failed, 4 global checksum wrong. Every block received is printed as "FWBLOCK <payload length>
<payload in hexadecimal>".

Control lines (module_sim.py passes the ones it does not know):
    FWANSWER <zid> <n>    the answer byte to the next blocks (1 by default)
    FWANSWER <zid> -      no answer at all
"""

# What `answer` gives back for a command it does not handle.
NOT_MINE = object()

FIRMWARE_BLOCK = 0x1F


def hexs(data):
    return " ".join("%02X" % b for b in data)


def answer(module, code, payload):
    """The reply payload to a firmware block (None: no reply), or NOT_MINE for another command."""
    if code != FIRMWARE_BLOCK:
        return NOT_MINE
    print("FWBLOCK %d %s" % (len(payload), hexs(payload)), flush=True)
    setting = getattr(module, "firmware_answer", 1)
    return None if setting is None else bytes([setting])


def command(words, select_modules):
    """Carries out a control line of this file; False for another one."""
    if words[0] != "FWANSWER":
        return False
    for m in select_modules(words[1]):
        m.firmware_answer = None if words[2] == "-" else int(words[2], 0)
    return True
