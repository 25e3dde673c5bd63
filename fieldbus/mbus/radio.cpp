/*
 * Tells how a forwarded radio answer is encrypted and decrypts it in place. RadioScheme decides
 * from fixed offsets alone. Both decryptions XOR a start state out of unencrypted bytes and the
 * two key words, run TKeystream over the covered bytes and then test a check byte, so the buffer
 * has changed even when that test fails. CompactFields gives the value positions of a decrypted
 * compact telegram. ReadRadioList stands apart and needs no key.
 */
#include "fieldbus/mbus/radio.h"

#include "kernel/conversions.h"

namespace mbus {

namespace {

// Data too short for the pattern counts as a mismatch, so callers may test offsets beyond the end.
bool Match(std::span<const uint8_t> d, size_t at, std::initializer_list<uint8_t> bytes) {
  if (at + bytes.size() > d.size()) return false;
  for (uint8_t b : bytes)
    if (d[at++] != b) return false;
  return true;
}

uint32_t BigEndian(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint32_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

constexpr std::initializer_list<uint8_t> kPriosMark = {0x50, 0x52, 0x49, 0x4F, 0x53, 0x31, 0x30, 0x30};

// The gaps between the patterns are the value bytes, whose number the DIF gives: 0C 78 at 12 has
// four, so the next record starts at 12 + 2 + 4 = 18.
bool CommonPrefix(std::span<const uint8_t> d) {
  return Match(d, 12, {0x0C, 0x78}) && Match(d, 18, {0x03, 0xFD, 0x2C}) && Match(d, 24, {0x42, 0xFD, 0x62}) &&
         Match(d, 29, {0x02, 0xFD, 0x24}) && Match(d, 34, {0x01, 0xFD, 0x6F}) &&
         Match(d, 38, {0x02, 0xFD, 0x17});
}

}  // namespace

TRadioScheme RadioScheme(std::span<const uint8_t> d) {
  if (CommonPrefix(d)) {
    if (Match(d, 43, {0x0F}) && Match(d, 44, kPriosMark)) return kRadioSchemeManufacturer1;
    if (Match(d, 43, {0x01, 0xFD, 0x0F}) && Match(d, 47, {0x0F}) && Match(d, 48, kPriosMark))
      return kRadioSchemeManufacturer2;
  }
  // The match at 12 has to come first: it proves that at least 14 bytes exist before d[10] and
  // d[11] are read. Bit 10 hex is set in every check byte that SignatureDecrypt accepts.
  if (Match(d, 12, {0x0C, 0x78}) && d[10] != 0 && (d[11] & 0x10) != 0) return kRadioSchemeSignature;
  return kRadioSchemeNone;
}

bool KeyWords(std::string_view key, uint32_t& kw1, uint32_t& kw2) {
  if (key.size() != 16) return false;
  for (char c : key)
    if (DecodeHexDigit(c, kHexAnyCase) < 0) return false;
  kw1 = HexToInt(key.substr(0, 8));
  kw2 = HexToInt(key.substr(8, 8));
  return true;
}

// The state carries over from call to call, so bytes must be taken in the order of the data. From
// state 1 the eight steps give 0, 1, 1, 1, 0, 0, 1, 0, that is the byte 72 hex.
uint8_t TKeystream::Next() {
  uint8_t byte = 0;
  for (int k = 0; k < 8; ++k) {
    const uint32_t b = ((s_ >> 1) ^ (s_ >> 2) ^ (s_ >> 11) ^ (s_ >> 31)) & 1;
    s_ = (s_ << 1) + b;
    byte = static_cast<uint8_t>(byte << 1 | b);
  }
  return byte;
}

bool SignatureDecrypt(std::span<uint8_t> d, std::string_view key) {
  uint32_t kw1 = 0, kw2 = 0;
  if (d.size() < 18 || !KeyWords(key, kw1, kw2)) return false;
  const uint32_t a = BigEndian(d, 4);
  const uint32_t b = BigEndian(d, 0);
  const uint32_t c = 0x7Au << 24 | static_cast<uint32_t>(d[8]) << 16 | d[9] << 8 | d[10];
  TKeystream stream(a ^ b ^ c ^ kw1 ^ kw2);
  uint8_t sum = 0;
  // The covered length d[10] is cut to the data present. Offsets 12 to 17, the first record, stay
  // as received.
  const size_t end = 18 + static_cast<size_t>(d[10]) < d.size() ? 18 + static_cast<size_t>(d[10]) : d.size();
  for (size_t i = 18; i < end; ++i) {
    d[i] ^= stream.Next();
    sum = static_cast<uint8_t>(sum + d[i]);
  }
  // The sum runs over the decrypted bytes, so a wrong key normally shows here.
  return d[11] == (sum | 0x10);
}

TPriosResult PriosDecrypt(std::span<uint8_t> d, uint32_t x, uint32_t y, std::string_view key) {
  uint32_t kw1 = 0, kw2 = 0;
  if (d.size() < 6 || !KeyWords(key, kw1, kw2)) return kPriosFailed;
  const uint32_t m = BigEndian(d, 0);
  const uint32_t s0 = x ^ y ^ m ^ kw1 ^ kw2;
  if (d[0] == 0x7A) {
    TKeystream stream(s0);
    uint8_t sum = 0;
    for (size_t i = 5; i < d.size(); ++i) {
      d[i] ^= stream.Next();
      sum = static_cast<uint8_t>(sum + d[i]);
    }
    return d[4] == (sum | 0x10) ? kPriosPlain : kPriosFailed;
  }
  if (d[0] >= 0xA0 && d[0] <= 0xA7) {
    TKeystream stream(s0);
    for (size_t i = 5; i < d.size(); ++i) {
      const size_t number = i + 1;  // D numbered from 1
      // The keystream restarts from the same state at D16, D32 and so on: the first run covers the
      // ten bytes D6 to D15, later ones up to sixteen.
      if (number > 11 && number % 16 == 0) stream = TKeystream(s0);
      d[i] ^= stream.Next();
    }
    return d[5] == 'K' ? kPriosCompact : kPriosFailed;
  }
  return kPriosFailed;
}

// The tables are static, so the returned span stays valid after the call.
std::span<const TCompactField> CompactFields(uint8_t d1) {
  // Offsets are 0-based: D7 is 6.
  static constexpr TCompactField kA0[] = {{kCompactQuantity, 6}};
  static constexpr TCompactField kA1[] = {{kCompactQuantity, 6}, {kCompactEndOfYear, 10}, {kCompactDate, 14}};
  static constexpr TCompactField kA2[] = {{kCompactQuantity, 6}, {kCompactEndOfMonth, 6}, {kCompactDate, 10}};
  static constexpr TCompactField kA3[] = {{kCompactQuantity, 6}, {kCompactEndOfWeek, 10}, {kCompactDate, 14}};
  static constexpr TCompactField kA4[] = {{kCompactQuantity, 6}, {kCompactReturn, 10}, {kCompactDate, 14}};
  static constexpr TCompactField kA5[] = {
      {kCompactQuantity, 6}, {kCompactReturnTotal, 10}, {kCompactDate, 14}};
  // The heat telegram also carries a volume, a return temperature and a temperature difference; they are
  // not read: their positions and codings are not known (the one layout seen reads the three from
  // overlapping bytes, which would give values made of each other's bytes).
  static constexpr TCompactField kA6[] = {{kCompactEnergy, 10}};
  static constexpr TCompactField kA7[] = {{kCompactQuantity, 6}, {kCompactEndOfDay, 10}, {kCompactDate, 14}};
  switch (d1) {
    case 0xA0:
      return kA0;
    case 0xA1:
      return kA1;
    case 0xA2:
      return kA2;
    case 0xA3:
      return kA3;
    case 0xA4:
      return kA4;
    case 0xA5:
      return kA5;
    case 0xA6:
      return kA6;
    case 0xA7:
      return kA7;
    default:
      return {};
  }
}

bool ReadRadioList(std::span<const uint8_t> data, bool letters,
                   std::array<TRadioDevice, kRadioDevicesMax>& out, size_t& count) {
  if (data.size() <= 9) return false;
  count = 0;
  const size_t entry = letters ? 9 : 8;
  // A rest shorter than one entry is ignored: 19 bytes in the letters form give two entries.
  for (size_t at = 0; at + entry <= data.size() && count < kRadioDevicesMax; at += entry) {
    const size_t p = at + (letters ? 1 : 0);
    TRadioDevice d;
    d.Manufacturer = static_cast<uint16_t>(data[p] | data[p + 1] << 8);
    d.Version = data[p + 2];
    d.Type = data[p + 3];
    d.Identification =
        data[p + 4] | data[p + 5] << 8 | data[p + 6] << 16 | static_cast<uint32_t>(data[p + 7]) << 24;
    // A skipped entry takes no place in the output, so the devices stay contiguous.
    if (d.Identification == 0xFFFFFFFFu) continue;
    out[count++] = d;
  }
  return true;
}

}  // namespace mbus
