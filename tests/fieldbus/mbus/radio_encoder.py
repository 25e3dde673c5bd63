"""Reference encoder of the radio telegrams a receiver forwards, for the decoder tests.

The keystream is a 32-bit register S: each step b = bit 1 ^ bit 2 ^ bit 11 ^ bit 31 of S, S = (S << 1) + b,
eight steps a byte, the first b its most significant bit. A key is 16 hexadecimal digits: KW1 the first 8,
KW2 the next 8. Prints the data after CI (header included) in hexadecimal.

Usage:
  radio_encoder.py signature KEY
      header 44 33 22 11, manufacturer 0x2C2D, version 1, medium 7, access 5, status 0; the record 0C 78 with
      fabrication number 87654321, then the records 04 13 E8 03 00 00 and 02 59 10 08 encrypted from offset
      18; the low signature byte is their length, the high one their 8-bit sum with bit 4 set.
  radio_encoder.py plain KEY X Y
      header of receiver 44 33 22 11, then 0F and eight bytes, then D: 7A 01 02 03, the check byte (the
      8-bit sum of the plain bytes from D6 with bit 4 set), then the records 04 13 E8 03 00 00 encrypted.
  radio_encoder.py compact KEY X Y MARK
      the same header and 0F, then D: A1 01 02 03, VIF 13, then "K" (or MARK when given other than K),
      value 1000, end-of-year value 900, date 71 15 00 00, encrypted from D6 with the register reloaded at
      every D number above 11 that is a multiple of 16.
X and Y are the identity words of the meter, in hexadecimal.
"""
import sys


def keystream(s):
    while True:
        byte = 0
        for _ in range(8):
            b = ((s >> 1) ^ (s >> 2) ^ (s >> 11) ^ (s >> 31)) & 1
            s = ((s << 1) + b) & 0xFFFFFFFF
            byte = (byte << 1) | b
        yield byte


def key_words(key):
    return int(key[:8], 16), int(key[8:16], 16)


def be(bs):
    return int.from_bytes(bytes(bs), "big")


HEADER = [0x44, 0x33, 0x22, 0x11, 0x2D, 0x2C, 0x01, 0x07, 0x05, 0x00]


def signature(key):
    kw1, kw2 = key_words(key)
    plain = [0x04, 0x13, 0xE8, 0x03, 0x00, 0x00, 0x02, 0x59, 0x10, 0x08]
    n = len(plain)
    d = HEADER + [n, (sum(plain) & 0xFF) | 0x10] + [0x0C, 0x78, 0x21, 0x43, 0x65, 0x87]
    a, b = be(d[4:8]), be(d[0:4])
    c = (0x7A << 24) | (d[8] << 16) | (d[9] << 8) | n
    ks = keystream(a ^ b ^ c ^ kw1 ^ kw2)
    return d + [p ^ next(ks) for p in plain]


def manufacturer_telegram(key, x, y, d):
    kw1, kw2 = key_words(key)
    m = be(d[0:4])
    s0 = x ^ y ^ m ^ kw1 ^ kw2
    ks = keystream(s0)
    out = list(d[:5])
    for i in range(5, len(d)):
        number = i + 1
        if d[0] != 0x7A and number > 11 and number % 16 == 0:
            ks = keystream(s0)
        out.append(d[i] ^ next(ks))
    return HEADER + [0, 0] + [0x0F, 1, 2, 3, 4, 5, 6, 7, 8] + out


def main():
    kind, key = sys.argv[1], sys.argv[2]
    if kind == "signature":
        data = signature(key)
    else:
        x, y = int(sys.argv[3], 16), int(sys.argv[4], 16)
        if kind == "plain":
            records = [0x04, 0x13, 0xE8, 0x03, 0x00, 0x00]
            d = [0x7A, 0x01, 0x02, 0x03, (sum(records) & 0xFF) | 0x10] + records
        else:
            mark = ord(sys.argv[5]) if len(sys.argv) > 5 else ord("K")
            d = [0xA1, 0x01, 0x02, 0x03, 0x13, mark] + list((1000).to_bytes(4, "little")) + \
                list((900).to_bytes(4, "little")) + [0x71, 0x15, 0x00, 0x00]
        data = manufacturer_telegram(key, x, y, d)
    print(bytes(data).hex().upper())


if __name__ == "__main__":
    main()
