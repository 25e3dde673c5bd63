/*
 * Converts the identity record to and from its 52 stored bytes, keeps the process-wide current
 * record, and turns 32-bit numbers into twelve-character codes and back. A code is built from 60
 * bits, the number in the low 32 and the check part above them, which the permutation table
 * scatters over the characters. Decoding gathers the bits again and recomputes the check part to
 * compare. Both directions share the same tables, so changing a table makes codes already handed
 * out unreadable.
 */
#include "kernel/identity.h"
#include "kernel/fields.h"

namespace {

// The 32 code characters: digits and capital letters without 0, 1, I and O, which read alike.
constexpr char kAlphabet[33] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// The 60 bit positions carried by the code characters, five per character (bits 0 to 4 of character 1
// first). Positions 0..31 are the number, 32..59 the check part; every character carries two or three
// check positions.
constexpr uint8_t kPermutation[60] = {42, 11, 35, 18, 34, 9,  16, 39, 57, 28, 24, 31, 38, 15, 32,
                                      45, 49, 14, 53, 25, 55, 48, 0,  3,  30, 54, 44, 6,  10, 21,
                                      51, 20, 47, 36, 1,  23, 43, 19, 26, 37, 27, 8,  5,  40, 59,
                                      13, 58, 2,  46, 52, 41, 7,  12, 50, 4,  29, 22, 56, 17, 33};

// The check part is the prefix's constant mixed with the number: each number bit that is set flips the
// check bits of its column. The columns are chosen so that the five bits of any one character are
// independent, hence no change of a single character can leave the check part consistent.
constexpr uint32_t kMix[32] = {0x818b5b5, 0x008eac0, 0xb1d327a, 0x9d91604, 0xf17a524, 0x6036c69, 0xa26e741,
                               0xca5150d, 0xcf3674d, 0x1fc7a49, 0xdf9b891, 0xc381f38, 0x8c23d0a, 0xad38c4c,
                               0x6b7c3a8, 0x3c2c397, 0x81708e0, 0x16631b5, 0xcfcd546, 0x2da542e, 0xb8de019,
                               0xb8ce132, 0x22631e5, 0x3a9a043, 0xa29dae5, 0x190ef6c, 0xeb10b3c, 0xd95aaf6,
                               0x9a707b1, 0x99d3352, 0x6fb9334, 0xea7e937};

constexpr uint32_t kCheckMask = 0xFFFFFFF;

// XORs the column of each set number bit into the masked prefix constant. Number 0 therefore
// yields the constant itself, and number 3 flips the bits of kMix[0] ^ kMix[1], which is
// 0x8105F75.
uint32_t CheckPart(uint32_t number, uint32_t check) {
  uint32_t c = check & kCheckMask;
  for (int i = 0; i < 32; ++i)
    if ((number >> i) & 1u) c ^= kMix[i];
  return c;
}

int AlphabetValue(char c) {
  for (int v = 0; v < 32; ++v)
    if (kAlphabet[v] == c) return v;
  return -1;
}

// Lowest byte first: 0x0200 in 2 bytes is stored as 00 02. Bits above the given byte count are
// dropped.
void PutLe(std::span<uint8_t, kIdentityRecordSize> out, size_t offset, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Does no bounds check of its own; the length test in IdentityRecordFromBytes covers the highest
// offset read, 51.
uint32_t GetLe(std::span<const uint8_t> in, size_t offset, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(in[offset + static_cast<size_t>(i)]) << (8 * i);
  return v;
}

TIdentityRecord Identity;

}  // namespace

void DefaultIdentityRecord(TIdentityRecord& record) {
  record = TIdentityRecord{};
}

void IdentityRecordToBytes(const TIdentityRecord& r, std::span<uint8_t, kIdentityRecordSize> out) {
  PutLe(out, 0, r.RecordSize, 2);
  PutLe(out, 2, static_cast<uint16_t>(r.Reserved), 2);
  PutLe(out, 4, r.RamStart, 4);
  PutLe(out, 8, r.RamSize, 4);
  PutLe(out, 12, r.FlashStart, 4);
  PutLe(out, 16, r.FlashSectorCount, 4);
  PutLe(out, 20, r.FlashSectorSize, 4);
  PutLe(out, 24, static_cast<uint32_t>(r.Id), 4);
  PutLe(out, 28, r.HardKind, 4);
  PutLe(out, 32, r.HardIndex, 4);
  PutLe(out, 36, r.ProductKind, 4);
  PutLe(out, 40, r.Reserved2, 4);
  // The six address bytes fill offsets 44 to 49 in array order, which leaves 50 and 51 for the
  // marker.
  for (size_t i = 0; i < 6; ++i) out[44 + i] = r.Mac[i];
  PutLe(out, 50, r.Marker, 2);
}

bool IdentityRecordFromBytes(std::span<const uint8_t> in, TIdentityRecord& r) {
  if (in.size() != kIdentityRecordSize) return false;
  r.RecordSize = static_cast<uint16_t>(GetLe(in, 0, 2));
  r.Reserved = static_cast<int16_t>(GetLe(in, 2, 2));
  r.RamStart = GetLe(in, 4, 4);
  r.RamSize = GetLe(in, 8, 4);
  r.FlashStart = GetLe(in, 12, 4);
  r.FlashSectorCount = GetLe(in, 16, 4);
  r.FlashSectorSize = GetLe(in, 20, 4);
  r.Id = static_cast<int32_t>(GetLe(in, 24, 4));
  r.HardKind = GetLe(in, 28, 4);
  r.HardIndex = GetLe(in, 32, 4);
  r.ProductKind = GetLe(in, 36, 4);
  r.Reserved2 = GetLe(in, 40, 4);
  for (size_t i = 0; i < 6; ++i) r.Mac[i] = in[44 + i];
  r.Marker = static_cast<uint16_t>(GetLe(in, 50, 2));
  return true;
}

// RecallIdentityFromBytes rewrites this one object in place, so a reference obtained earlier stays
// valid and shows the new values.
TIdentityRecord& CurrentIdentity() {
  return Identity;
}

bool RecallIdentityFromBytes(std::span<const uint8_t> bytes) {
  if (IdentityRecordFromBytes(bytes, Identity)) return true;
  DefaultIdentityRecord(Identity);
  return false;
}

std::string IdCodeEncode(uint32_t number, uint32_t check) {
  uint64_t value = number | (static_cast<uint64_t>(CheckPart(number, check)) << 32);
  std::string code(12, ' ');
  for (int t = 0; t < 12; ++t) {
    int v = 0;
    // Character 1 takes positions 42, 11, 35, 18 and 34. If only position 11 is set among them, v
    // is 2 and the character is '4'.
    for (int b = 0; b < 5; ++b)
      if ((value >> kPermutation[5 * t + b]) & 1u) v |= 1 << b;
    code[static_cast<size_t>(t)] = kAlphabet[v];
  }
  return code;
}

uint32_t IdCodeDecode(std::string_view code, uint32_t check) {
  if (code.size() != 12) return 0;
  uint64_t value = 0;
  for (int t = 0; t < 12; ++t) {
    int v = AlphabetValue(code[static_cast<size_t>(t)]);
    if (v < 0) return 0;
    // The exact reverse of the encoder's loop. Each position from 0 to 59 occurs once in the
    // table, so no two characters write the same bit and bits 60 to 63 stay 0, as the comparison
    // below needs.
    for (int b = 0; b < 5; ++b)
      if ((v >> b) & 1) value |= uint64_t{1} << kPermutation[5 * t + b];
  }
  uint32_t number = static_cast<uint32_t>(value);
  if (static_cast<uint32_t>(value >> 32) != CheckPart(number, check)) return 0;
  return number;
}

std::string PrefixedCodeText(int32_t number, std::string_view prefix, uint32_t check) {
  std::string text = CutText(prefix, 7);
  // 0 and -1 get filler text instead of a code. Neither '#' nor '*' is a code character, so the
  // fillers cannot be mistaken for an encoded number.
  if (number == 0) {
    text.append(12, '#');
  } else if (number == -1) {
    text.append(12, '*');
  } else {
    text += IdCodeEncode(static_cast<uint32_t>(number), check);
  }
  return CutText(text, 15);
}

std::string CustomerCodeText(int32_t customer) {
  return PrefixedCodeText(customer, "ZCI", kCustomerCheck);
}

int32_t ParseCustomerCode(std::string_view text) {
  // Fifteen characters are the least that let substr(3, 12) deliver the twelve the decoder insists
  // on.
  if (text.size() <= 14) return 0;
  // The stars must be caught before decoding, which would answer 0 for them instead of -1. The '#'
  // form needs no such case, since 0 is what it stands for.
  if (SameText(text, "ZCI************")) return -1;
  if (!SameText(text.substr(0, 3), "ZCI")) return 0;
  return static_cast<int32_t>(IdCodeDecode(text.substr(3, 12), kCustomerCheck));
}

std::string AccessCodeText(int32_t account) {
  if (account == 0) return "ZAC############";
  // -1 has no filler here: it is encoded as 0xFFFFFFFF, and the cast in ParseAccessCode turns that
  // back into -1.
  return "ZAC" + IdCodeEncode(static_cast<uint32_t>(account), kAccountCheck);
}

int32_t ParseAccessCode(std::string_view text) {
  if (text.size() <= 14) return 0;
  if (!SameText(text.substr(0, 3), "ZAC")) return 0;
  return static_cast<int32_t>(IdCodeDecode(text.substr(3, 12), kAccountCheck));
}
