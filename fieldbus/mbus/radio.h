// Radio meters heard through a radio receiver: the scheme of a forwarded answer, the keystream of the
// receiver's 32-bit shift register and the two decryptions (the signature scheme over the records, and the
// manufacturer-data telegrams, plain records or compact), the compact telegram's layout and the device list
// of the receiver. Bounded and free of nodes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mbus {

enum TRadioScheme : uint8_t {
  kRadioSchemeNone = 0,
  kRadioSchemeManufacturer1 = 1,
  kRadioSchemeManufacturer2 = 2,
  kRadioSchemeSignature = 3,
};

// The scheme of an answer's data after CI (header included).
TRadioScheme RadioScheme(std::span<const uint8_t> data);

// A key of 16 hexadecimal digits as its two words; false for any other text.
bool KeyWords(std::string_view key, uint32_t& kw1, uint32_t& kw2);

// The keystream: each step b = bit 1 ^ bit 2 ^ bit 11 ^ bit 31 of S, S := S << 1 | b; a byte is eight
// steps, the first b its most significant bit.
class TKeystream {
 public:
  explicit TKeystream(uint32_t s) : s_(s) {}
  uint8_t Next();

 private:
  uint32_t s_;
};

// Scheme 3: decrypts in place the records covered by the signature (from offset 18, as many bytes as the
// low signature byte says) and checks the high signature byte. False (the data partly decrypted) when the
// key is not a key or the check fails.
bool SignatureDecrypt(std::span<uint8_t> data, std::string_view key);

enum TPriosResult : uint8_t { kPriosFailed = 0, kPriosPlain = 1, kPriosCompact = 2 };

// The manufacturer-data telegram D (after the marker): D1 7A plain records checked by D5, D1 A0..A7 compact
// checked by D6 = "K". X and Y are the words of the meter's identity.
TPriosResult PriosDecrypt(std::span<uint8_t> d, uint32_t x, uint32_t y, std::string_view key);

// One value of a compact telegram: what it is named, where its four bytes are (0-based in D).
enum TCompactName : uint8_t {
  kCompactQuantity = 0,  // the quantity of the VIF in D5
  kCompactEndOfYear,
  kCompactEndOfMonth,
  kCompactEndOfWeek,
  kCompactReturn,
  kCompactReturnTotal,
  kCompactEndOfDay,
  kCompactEnergy,
  kCompactDate,  // a type G date
};
struct TCompactField {
  TCompactName Name;
  uint8_t Offset;
};
// The fields of compact telegram D1 (A0..A7); empty for another byte.
std::span<const TCompactField> CompactFields(uint8_t d1);

// The device list of a radio receiver: entries of manufacturer (2), version, type and identification (4),
// each after one leading byte in the letters form; an identification FFFFFFFF is skipped; at most 256.
struct TRadioDevice {
  uint16_t Manufacturer = 0;
  uint8_t Version = 0;
  uint8_t Type = 0;
  uint32_t Identification = 0;
};
constexpr size_t kRadioDevicesMax = 256;
// Reads the entries of the data after the first 0F; false (nothing read) for 9 data bytes or fewer.
bool ReadRadioList(std::span<const uint8_t> data, bool letters,
                   std::array<TRadioDevice, kRadioDevicesMax>& out, size_t& count);

}  // namespace mbus
