// The device identity record and the identity codes.
//
// The identity record (52 bytes, little-endian) says what the unit is: identifier, hardware model and index,
// product kind, MAC address and the geometry of its memory and flash storage. The kernel keeps one current
// copy (CurrentIdentity), set to the default at kernel binding.
//
// An identity code is a three-letter prefix and twelve code characters carrying a 32-bit number and a
// 28-bit check part, so that a mistyped code is refused: "ZCI" for customer numbers, "ZAC" for project
// account numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr uint16_t kIdentityRecordSize = 52;
inline constexpr uint16_t kIdentityMarker = 0xA55A;

struct TIdentityRecord {
  uint16_t RecordSize = kIdentityRecordSize;
  int16_t Reserved = -1;
  uint32_t RamStart = 0;               // "RAM Start"
  uint32_t RamSize = 0x10000000;       // "RAM Size"
  uint32_t FlashStart = 0;             // "FLASH Start"
  uint32_t FlashSectorCount = 512;     // "FLASH S.Count"
  uint32_t FlashSectorSize = 0x20000;  // "FLASH S.Size"
  int32_t Id = 0;                      // "ID"; 0 and -1 mean none
  uint32_t HardKind = 0;               // "HKIND"
  uint32_t HardIndex = 0;              // "HINDICE": hardware version in three 4-bit digits
  uint32_t ProductKind = 0;            // "SKIND"; its low byte is the hardware node's kind
  uint32_t Reserved2 = 0;
  uint8_t Mac[6] = {0x02, 0x5E, 0x10, 0xFF, 0xFF, 0xFF};  // "MAC"
  uint16_t Marker = kIdentityMarker;
  friend bool operator==(const TIdentityRecord&, const TIdentityRecord&) = default;
};

void DefaultIdentityRecord(TIdentityRecord& record);

// The 52 stored bytes of a record, field by field.
void IdentityRecordToBytes(const TIdentityRecord& record, std::span<uint8_t, kIdentityRecordSize> out);
// Reads a record from exactly 52 bytes; false (record untouched) for any other length.
bool IdentityRecordFromBytes(std::span<const uint8_t> bytes, TIdentityRecord& record);

// The process-wide current record.
TIdentityRecord& CurrentIdentity();

// Takes a stored record read back by the hardware object: 52 bytes become the current record (true);
// anything else resets the current record to the default (false), which the caller then stores.
bool RecallIdentityFromBytes(std::span<const uint8_t> bytes);

// Identity codes.
inline constexpr uint32_t kCustomerCheck = 0xBCE6961;  // "ZCI"
inline constexpr uint32_t kAccountCheck = 0x72AEAAA;   // "ZAC"

std::string IdCodeEncode(uint32_t number, uint32_t check);     // twelve code characters
uint32_t IdCodeDecode(std::string_view code, uint32_t check);  // 0 when not a valid code
std::string PrefixedCodeText(int32_t number, std::string_view prefix, uint32_t check);
std::string CustomerCodeText(int32_t customer);
int32_t ParseCustomerCode(std::string_view text);
std::string AccessCodeText(int32_t account);
int32_t ParseAccessCode(std::string_view text);
