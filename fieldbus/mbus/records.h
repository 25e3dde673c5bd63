// The data records of a variable-data answer (EN 13757-3): DIF, DIFEs, VIF, VIFEs, LVAR and the value,
// read one record at a time in place, with the quantity name, unit and scale of the VIF tables, and the
// value decodings (BCD, integer, real, type F and type G dates, reversed text). Bounded and free of nodes:
// every read is checked against the bytes present; nothing is allocated but the text of a text value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mbus {

// The fixed header before the records of a CI 72 answer.
constexpr size_t kHeaderSize = 12;
// What stands for a real whose exponent bits are all ones.
constexpr double kRealOverflow = 99999999999999.0;
// DIFEs that add to the storage number, tariff and sub-unit; more in a chain are skipped.
constexpr size_t kDifeMax = 11;
// Unit texts kept per record: the VIF's unit and the suffixes of its combinable extensions.
constexpr size_t kUnitPartsMax = 6;

enum TCoding : uint8_t {
  kCodingBcd = 0,
  kCodingInteger = 1,
  kCodingDateTime = 2,  // type F
  kCodingDate = 3,      // type G
  kCodingText = 4,
  kCodingBoolean = 5,
  kCodingReal = 6,
};

// The value kind decides the class of a new variable: 1 digital, 2..4 integer, 5..6 analog, 7 text.
enum TValueKind : uint8_t { kKindDigital = 1, kKindInteger = 2, kKindAnalog = 5, kKindText = 7 };

struct THeader {
  uint32_t Identification = 0;
  uint16_t Manufacturer = 0;
  uint8_t Version = 0;
  uint8_t Medium = 0;
  uint8_t Access = 0;
  uint8_t Status = 0;
  uint16_t Signature = 0;
};

// False when fewer than 12 bytes are given.
bool ReadHeader(std::span<const uint8_t> data, THeader& out);

struct TRecord {
  uint8_t Dif = 0;
  TCoding Coding = kCodingInteger;
  TValueKind Kind = kKindAnalog;
  uint8_t Function = 0;  // DIF bits 5..4
  uint32_t Storage = 0;
  uint32_t Tariff = 0;
  uint32_t SubUnit = 0;
  // The quantity name: a text id, or (NameId 0) the characters of a plain-text VIF in reverse order.
  uint32_t NameId = 0;
  std::span<const uint8_t> PlainName;
  // The unit: text ids put one after the other (the VIF's unit, then the suffixes).
  std::array<uint32_t, kUnitPartsMax> Unit{};
  uint8_t UnitParts = 0;
  double Scale = 1.0;
  // The value bytes; Truncated when the data ended before the length the record announced.
  std::span<const uint8_t> Value;
  bool Truncated = false;
  // A variable-length BCD value announced negative by its LVAR.
  bool NegativeBcd = false;
  // The whole record from its DIF to its last value byte.
  std::span<const uint8_t> Bytes;
};

// What the next bytes hold.
enum TStep : uint8_t {
  kStepRecord = 0,        // a record
  kStepMoreRecords = 1,   // DIF 1F: more records follow in the next telegram; the answer ends here
  kStepManufacturer = 2,  // the manufacturer-data marker; ManufacturerData() gives the bytes after it
  kStepEnd = 3,           // no more data, or a record whose DIFE or VIFE chain ran past the end
};

// Reads the records of the data after the header. With `radio_letters` the manufacturer-data marker is the
// bytes 0D FD 3B (and 14 bytes are skipped), otherwise a DIF 0F (and 9 bytes are skipped).
class TRecordReader {
 public:
  explicit TRecordReader(std::span<const uint8_t> data, bool radio_letters = false)
      : data_(data), radio_letters_(radio_letters) {}

  TStep Next(TRecord& out);
  // After kStepManufacturer: the bytes after the skipped marker (empty when the data end before).
  std::span<const uint8_t> ManufacturerData() const { return manufacturer_; }
  size_t Offset() const { return at_; }

 private:
  std::span<const uint8_t> data_;
  std::span<const uint8_t> manufacturer_;
  size_t at_ = 0;
  bool radio_letters_ = false;
};

// ---- values
// BCD, least significant byte first; a high nibble F in the most significant byte makes it negative.
double DecodeBcd(std::span<const uint8_t> bytes);
// 1..4 bytes little-endian two's complement; longer values keep their low 32 bits, signed.
int32_t DecodeInteger(std::span<const uint8_t> bytes);
// 4 bytes IEEE single (fewer: 0); all exponent bits set: +-kRealOverflow.
double DecodeReal(std::span<const uint8_t> bytes, bool& overflow);
// Type F "DD/MM/YY HH:MM" (4 bytes) and type G "DD/MM/YY" (2 bytes); fields held to their ranges.
std::string DecodeDateTime(std::span<const uint8_t> bytes);
std::string DecodeDate(std::span<const uint8_t> bytes);
// The characters in reverse order.
std::string DecodeText(std::span<const uint8_t> bytes);

// The decoded value of a record: Number for numbers (scaled; 0 for an error-state value), Text for dates and
// texts.
struct TValue {
  bool IsText = false;
  double Number = 0;
  std::string Text;
};
TValue DecodeValue(const TRecord& record);

// The trace line of a number: bytes in hexadecimal separated by "|", "=", the value, "(DIF=", the DIF in
// binary, ")".
std::string ValueTrace(const TRecord& record, double value);

// The record's name (Windows-1252; a plain-text name put back in order) and unit in the current language.
std::string RecordName(const TRecord& record);
std::string RecordUnit(const TRecord& record);
// The label text id of the function field.
uint32_t FunctionLabel(uint8_t function);

}  // namespace mbus
