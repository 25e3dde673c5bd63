/*
 * Splits the data of a variable answer into records and turns each into a name, a unit and a
 * value. TRecordReader::Next walks the bytes once: the DIF fixes length and coding, its extensions
 * add storage, tariff and sub-unit, and the VIF with its extensions selects name, unit and scale.
 * The records hold views into the answer's bytes, so those bytes must outlive them. DecodeValue
 * later applies coding and scale, while RecordName and RecordUnit resolve the text numbers. The
 * lookups rely on texts being numbered consecutively.
 */
#include "fieldbus/mbus/records.h"

#include <cstring>

#include "fieldbus/mbus/frames.h"
#include "fieldbus/mbus/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"

namespace mbus {

namespace {

// Only one of the loops runs, depending on the sign of n; zero gives 1.
double Pow10(int n) {
  double x = 1;
  for (int i = 0; i < n; ++i) x *= 10;
  for (int i = 0; i > n; --i) x /= 10;
  return x;
}

// Starts the unit list afresh, so it has to run before any AddUnit for the same record. Coding and
// Kind are left alone: what the DIF chose survives the lookup of the VIF.
void SetQuantity(TRecord& r, uint32_t name, uint32_t unit, double scale) {
  r.NameId = name;
  r.UnitParts = 0;
  if (unit != 0) r.Unit[r.UnitParts++] = unit;
  r.Scale = scale;
}

// Parts beyond kUnitPartsMax are dropped and the record stays usable.
void AddUnit(TRecord& r, uint32_t unit) {
  if (r.UnitParts < kUnitPartsMax) r.Unit[r.UnitParts++] = unit;
}

// Needs four consecutive unit texts starting at kTextMBusUnitSec. Code 22 hex has low bits 2 and
// so takes the third.
uint32_t TimeUnit(uint8_t code) {
  return kTextMBusUnitSec + (code & 3);
}

// One line of a VIF table: codes lo..hi, name and unit, scale 10^(code - lo + exponent).
struct TRange {
  uint8_t Lo;
  uint8_t Hi;
  uint32_t Name;
  uint32_t Unit;  // 1: the time units by the two low bits
  int8_t Exponent;
};
// A marker in the Unit column and not a text number; LookupRange replaces it by TimeUnit(code).
constexpr uint32_t kTimeUnits = 1;

bool LookupRange(std::span<const TRange> table, uint8_t code, TRecord& r) {
  for (const TRange& e : table) {
    if (code < e.Lo || code > e.Hi) continue;
    SetQuantity(r, e.Name, e.Unit == kTimeUnits ? TimeUnit(code) : e.Unit, Pow10(code - e.Lo + e.Exponent));
    return true;
  }
  return false;
}

// Codes 6C and 6D are absent because LookupPrimary takes them first; other gaps end as reserved.
constexpr TRange kPrimary[] = {
    {0x00, 0x07, kTextMBusEnergy, kTextMBusUnitWh, -3},
    {0x08, 0x0F, kTextMBusEnergy, kTextMBusUnitJ, 0},
    {0x10, 0x17, kTextMBusVolume, kTextMBusUnitM3, -6},
    {0x18, 0x1F, kTextMBusMass, kTextMBusUnitKg, -3},
    {0x20, 0x23, kTextMBusDuration, kTimeUnits, 0},
    {0x24, 0x27, kTextMBusOperatingTime, kTimeUnits, 0},
    {0x28, 0x2F, kTextMBusPower, kTextMBusUnitW, -3},
    {0x30, 0x37, kTextMBusPower, kTextMBusUnitJh, 0},
    {0x38, 0x3F, kTextMBusVolumeFlow, kTextMBusUnitM3h, -6},
    {0x40, 0x47, kTextMBusVolumeFlow, kTextMBusUnitM3min, -7},
    {0x48, 0x4F, kTextMBusVolumeFlow, kTextMBusUnitM3s, -9},
    {0x50, 0x57, kTextMBusMassFlow, kTextMBusUnitKgh, -3},
    {0x58, 0x5B, kTextMBusTemperature, kTextMBusUnitCelsius, -3},
    {0x5C, 0x5F, kTextMBusReturnTemperature, kTextMBusUnitCelsius, -3},
    {0x60, 0x63, kTextMBusDeltaT, kTextMBusUnitKelvin, -3},
    {0x64, 0x67, kTextMBusOutsideTemperature, kTextMBusUnitCelsius, -3},
    {0x68, 0x6B, kTextMBusPressure, kTextMBusUnitBar, -3},
    {0x6E, 0x6E, kTextMBusHca, 0, 0},
    {0x70, 0x73, kTextMBusAverageDuration, kTimeUnits, 0},
    {0x74, 0x77, kTextMBusCurrentDuration, kTimeUnits, 0},
    {0x78, 0x78, kTextMBusFabrication, 0, 0},
    {0x7A, 0x7A, kTextMBusAddress, 0, 0},
};

constexpr TRange kExtensionFB[] = {
    {0x00, 0x01, kTextMBusEnergy, kTextMBusUnitMWh, -1},
    {0x08, 0x09, kTextMBusEnergy, kTextMBusUnitGJ, -1},
    {0x10, 0x11, kTextMBusVolume, kTextMBusUnitM3, 2},
    {0x18, 0x19, kTextMBusMass, kTextMBusUnitTonne, 2},
    {0x21, 0x21, kTextMBusVolume, kTextMBusUnitFeet3, -1},
    {0x22, 0x22, kTextMBusVolume, kTextMBusUnitGallon, -1},
    {0x23, 0x23, kTextMBusVolume, kTextMBusUnitGallon, 0},
    {0x24, 0x24, kTextMBusFlow, kTextMBusUnitGallonMin, -3},
    {0x25, 0x25, kTextMBusFlow, kTextMBusUnitGallonMin, 0},
    {0x26, 0x26, kTextMBusFlow, kTextMBusUnitGallonHour, 0},
    {0x28, 0x29, kTextMBusPower, kTextMBusUnitMW, -1},
    {0x30, 0x31, kTextMBusPower, kTextMBusUnitGJh, -1},
    {0x58, 0x5B, kTextMBusTemperature, kTextMBusUnitFahrenheit, -3},
    {0x5C, 0x5F, kTextMBusReturnTemperature, kTextMBusUnitFahrenheit, -3},
    {0x60, 0x63, kTextMBusDeltaT, kTextMBusUnitFahrenheit, -3},
    {0x64, 0x67, kTextMBusOutsideTemperature, kTextMBusUnitFahrenheit, -3},
    {0x70, 0x73, kTextMBusTemperatureLimit, kTextMBusUnitFahrenheit, -3},
    {0x74, 0x77, kTextMBusTemperatureLimit, kTextMBusUnitCelsius, -3},
    {0x78, 0x7F, kTextMBusCumulMaxPower, kTextMBusUnitW, -3},
};

// The extension table 0xFD. Codes 0x08..0x18, 0x1A..0x1D, 0x20..0x22 and 0x60..0x67 name one quantity each,
// in the order of the name texts.
void LookupExtensionFD(uint8_t code, TRecord& r) {
  // Each constant is the previous one plus the number of names before it, so inserting, removing
  // or moving a text in this block shifts everything behind it. The static_assert below catches a
  // changed total, but not two names swapped.
  constexpr uint32_t kName08 = kTextMBusAccessCount;
  constexpr uint32_t kName1A = kName08 + 0x11;  // after the 17 names of 0x08..0x18
  constexpr uint32_t kName20 = kName1A + 4;
  constexpr uint32_t kInterval = kName20 + 3;
  constexpr uint32_t kSinceStorage = kInterval + 1;
  constexpr uint32_t kTariffStart = kSinceStorage + 1;
  constexpr uint32_t kTariffDuration = kTariffStart + 1;
  constexpr uint32_t kTariffPeriod = kTariffDuration + 1;
  constexpr uint32_t kVoltage = kTariffPeriod + 1;
  constexpr uint32_t kCurrent = kVoltage + 1;
  constexpr uint32_t kName60 = kCurrent + 1;
  constexpr uint32_t kSinceCumul = kName60 + 8;
  constexpr uint32_t kBattery = kSinceCumul + 1;
  constexpr uint32_t kBatteryChange = kBattery + 1;
  constexpr uint32_t kRadioLevel = kBatteryChange + 1;
  constexpr uint32_t kLifetime = kRadioLevel + 1;
  static_assert(kLifetime + 1 == kTextMBusTemperatureLimit);
  // The long units of the cumulation and battery durations: H., /jour, /Mois, /An.
  constexpr uint32_t kLongUnits[] = {kTextMBusUnitHour, kTextMBusUnitDay, kTextMBusUnitMonth,
                                     kTextMBusUnitYear};
  // The ranges are tested in ascending order, and the first tests have no lower bound because
  // smaller codes have already returned. Codes in the gaps, such as 19 or 23 hex, reach the
  // reserved name at the end.
  if (code <= 0x03) return SetQuantity(r, kTextMBusCredit, kTextMBusUnitCurrency, Pow10(code - 3));
  if (code <= 0x07) return SetQuantity(r, kTextMBusFlow, kTextMBusUnitCurrency, Pow10(code - 4 - 3));
  if (code <= 0x18) return SetQuantity(r, kName08 + code - 0x08, 0, 1);
  if (code >= 0x1A && code <= 0x1D) return SetQuantity(r, kName1A + code - 0x1A, 0, 1);
  if (code >= 0x20 && code <= 0x22) return SetQuantity(r, kName20 + code - 0x20, 0, 1);
  if (code >= 0x24 && code <= 0x29)
    return SetQuantity(r, kInterval,
                       code <= 0x27   ? TimeUnit(code)
                       : code == 0x28 ? kTextMBusUnitMonth
                                      : kTextMBusUnitYear,
                       1);
  // TimeUnit works on the raw code here because the range starts at a multiple of four: 2C hex has
  // low bits 0 and means seconds.
  if (code >= 0x2C && code <= 0x2F) return SetQuantity(r, kSinceStorage, TimeUnit(code), 1);
  if (code == 0x30) return SetQuantity(r, kTariffStart, 0, 1);
  if (code >= 0x31 && code <= 0x33) return SetQuantity(r, kTariffDuration, TimeUnit(code), 1);
  if (code >= 0x34 && code <= 0x39)
    return SetQuantity(r, kTariffPeriod,
                       code <= 0x37   ? TimeUnit(code)
                       : code == 0x38 ? kTextMBusUnitMonth
                                      : kTextMBusUnitYear,
                       1);
  // The last subtraction is the exponent of the lowest code: 49 hex gives 10^(9 - 9), a scale of 1
  // V, and 46 hex gives 0.001 V.
  if (code >= 0x40 && code <= 0x4F) return SetQuantity(r, kVoltage, kTextMBusUnitV, Pow10(code - 0x40 - 9));
  if (code >= 0x50 && code <= 0x5F) return SetQuantity(r, kCurrent, kTextMBusUnitA, Pow10(code - 0x50 - 12));
  if (code >= 0x60 && code <= 0x67) return SetQuantity(r, kName60 + code - 0x60, 0, 1);
  if (code >= 0x68 && code <= 0x6B) return SetQuantity(r, kSinceCumul, kLongUnits[code - 0x68], 1);
  if (code >= 0x6C && code <= 0x6F) return SetQuantity(r, kBattery, kLongUnits[code - 0x6C], 1);
  if (code == 0x70) return SetQuantity(r, kBatteryChange, 0, 1);
  if (code == 0x71) return SetQuantity(r, kRadioLevel, kTextMBusUnitDbm, 1);
  if (code == 0x74) return SetQuantity(r, kLifetime, 0, 1);
  SetQuantity(r, kTextMBusReserved, 0, 1);
}

void LookupPrimary(uint8_t code, TRecord& r) {
  // A date replaces the coding the DIF chose, since the same four bytes would otherwise be read as
  // a number. With a variable length field, the length byte read later can set the coding again.
  if (code == 0x6C || code == 0x6D) {
    SetQuantity(r, kTextMBusDate, 0, 1);
    r.Coding = code == 0x6C ? kCodingDate : kCodingDateTime;
    r.Kind = kKindText;
    return;
  }
  if (!LookupRange(kPrimary, code, r)) SetQuantity(r, kTextMBusReserved, 0, 1);
}

void LookupExtensionFB(uint8_t code, TRecord& r) {
  if (!LookupRange(kExtensionFB, code, r)) SetQuantity(r, kTextMBusReserved, 0, 1);
}

// A combinable extension: a unit suffix or a scale factor.
void ApplyCombinable(uint8_t code, TRecord& r) {
  // The suffix texts are numbered without the gaps between the code ranges, hence the running
  // offsets: four for 40..43, six for 46..4B, two for 4E..4F. In 50..5F four codes share one text:
  // 57 hex gives 7 / 4 = 1, so kSuffix40 + 13.
  constexpr uint32_t kSuffix40 = kTextMBusSuffix0 + 26;  // after /sec .. (Date de début), 0x20..0x39
  if (code >= 0x20 && code <= 0x39) return AddUnit(r, kTextMBusSuffix0 + code - 0x20);
  if (code >= 0x40 && code <= 0x43) return AddUnit(r, kSuffix40 + code - 0x40);
  if (code >= 0x46 && code <= 0x4B) return AddUnit(r, kSuffix40 + 4 + code - 0x46);
  if (code >= 0x4E && code <= 0x4F) return AddUnit(r, kSuffix40 + 10 + code - 0x4E);
  if (code >= 0x50 && code <= 0x5F) return AddUnit(r, kSuffix40 + 12 + (code - 0x50) / 4);
  if (code >= 0x60 && code <= 0x67) return AddUnit(r, kSuffix40 + 16);
  if (code >= 0x6A && code <= 0x6D) return AddUnit(r, kSuffix40 + 17);
  // Factors multiply the scale already set by the VIF, so several extensions accumulate: 74 hex
  // gives 10^(4 - 6), one hundredth of the previous scale.
  if (code >= 0x70 && code <= 0x77) {
    r.Scale *= Pow10(code - 0x70 - 6);
  } else if (code >= 0x78 && code <= 0x7B) {
    r.Scale *= Pow10(code - 0x78 - 3);
  } else if (code == 0x7D) {
    r.Scale *= 1000;
  }
}

}  // namespace

bool ReadHeader(std::span<const uint8_t> d, THeader& out) {
  // Offsets up to 11 are read below, so kHeaderSize must not drop under 12. On false the output
  // keeps its old content.
  if (d.size() < kHeaderSize) return false;
  // Low byte first: 78 56 34 12 gives 12345678 hex. The top byte is cast before its shift because
  // shifting it as an int could reach the sign bit.
  out.Identification = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
  out.Manufacturer = static_cast<uint16_t>(d[4] | d[5] << 8);
  out.Version = d[6];
  out.Medium = d[7];
  out.Access = d[8];
  out.Status = d[9];
  out.Signature = static_cast<uint16_t>(d[10] | d[11] << 8);
  return true;
}

// Writes the record to the output only with kStepRecord. All other results leave at_ at the end of
// the data, so the next call returns kStepEnd. Each read past the DIF is preceded by a test of i
// against size, which keeps i within the data.
TStep TRecordReader::Next(TRecord& out) {
  const size_t size = data_.size();
  if (at_ >= size) return kStepEnd;
  const uint8_t dif = data_[at_];
  if (dif == 0x1F) {
    at_ = size;
    return kStepMoreRecords;
  }
  const bool letters_marker =
      radio_letters_ && at_ + 3 <= size && dif == 0x0D && data_[at_ + 1] == 0xFD && data_[at_ + 2] == 0x3B;
  // With radio_letters_ set, a plain 0F is no marker and is read as an ordinary DIF.
  if (letters_marker || (!radio_letters_ && dif == 0x0F)) {
    // The nine bytes are the 0F and the eight after it, as many as the mark RadioScheme compares
    // there. Data too short for the skip gives an empty manufacturer part.
    const size_t skip = letters_marker ? 14 : 9;
    manufacturer_ = at_ + skip <= size ? data_.subspan(at_ + skip) : std::span<const uint8_t>{};
    at_ = size;
    return kStepManufacturer;
  }
  TRecord r;
  r.Dif = dif;
  const size_t start = at_;
  size_t i = at_ + 1;
  // The data field.
  size_t length = 0;
  bool variable = false;
  const uint8_t field = dif & 0x0F;
  switch (field) {
    case 0x0:
      break;
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
      length = field;
      break;
    case 0x6:
      length = 6;
      break;
    case 0x5:
      length = 4;
      r.Coding = kCodingReal;
      break;
    case 0x7:
      length = 8;
      r.Kind = kKindText;
      r.NameId = kTextMBusSpecific;
      break;
    case 0x8:
      r.Coding = kCodingBcd;
      break;
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xC:
      // Two digits per byte: field C has four bytes, so eight digits.
      length = field - 8;
      r.Coding = kCodingBcd;
      break;
    case 0xE:
      length = 6;
      r.Coding = kCodingBcd;
      break;
    case 0xD:
      variable = true;
      break;
    default:  // 0xF
      length = 8;
      r.Coding = kCodingBcd;
      r.Kind = kKindText;
      r.NameId = kTextMBusSpecific;
      break;
  }
  r.Function = (dif >> 4) & 3;
  // This is the lowest storage bit; the extensions below supply the higher ones, which is why
  // their shift starts at 1.
  r.Storage = (dif >> 6) & 1;
  // DIFEs: four storage bits, two tariff bits and one sub-unit bit each.
  uint8_t last = dif;
  size_t difes = 0;
  // DIF C4 followed by 12 gives storage 1 | 2 << 1 = 5, tariff 1 and sub-unit 0. Extensions beyond
  // kDifeMax are still consumed, otherwise the next one would be taken for the VIF. The tests
  // against 32 are needed because shifting a 32-bit value that far is undefined.
  while (last & 0x80) {
    if (i >= size) break;
    last = data_[i++];
    if (difes < kDifeMax) {
      const uint32_t storage_shift = 1 + 4 * static_cast<uint32_t>(difes);
      if (storage_shift < 32) r.Storage |= static_cast<uint32_t>(last & 0x0F) << storage_shift;
      const uint32_t tariff_shift = 2 * static_cast<uint32_t>(difes);
      if (tariff_shift < 32) r.Tariff |= static_cast<uint32_t>((last >> 4) & 3) << tariff_shift;
      r.SubUnit |= static_cast<uint32_t>((last >> 6) & 1) << difes;
    }
    ++difes;
  }
  // Also catches a chain of extensions that ran off the end: a record without a VIF is not
  // delivered.
  if (i >= size) {
    at_ = size;
    return kStepEnd;
  }
  // The VIF and its extension.
  const uint8_t vif = data_[i++];
  const uint8_t code = vif & 0x7F;
  last = vif;
  if (code < 0x7B) {
    LookupPrimary(code, r);
  } else if (code == 0x7B || code == 0x7D) {
    if (i >= size) {
      at_ = size;
      return kStepEnd;
    }
    // From here the extension byte, and no longer the VIF, tells by its top bit whether combinable
    // extensions follow.
    last = data_[i++];
    if (code == 0x7B) {
      LookupExtensionFB(last & 0x7F, r);
    } else {
      LookupExtensionFD(last & 0x7F, r);
    }
  } else if (code == 0x7C) {
    // The length byte itself must exist before it is used, and the whole name must fit behind it.
    if (i >= size || i + 1 + data_[i] > size) {
      at_ = size;
      return kStepEnd;
    }
    const size_t n = data_[i++];
    // Name number 0 makes RecordName use PlainName.
    SetQuantity(r, 0, 0, 1);
    r.PlainName = data_.subspan(i, n);
    i += n;
  } else if (code == 0x7F) {
    SetQuantity(r, kTextMBusSpecific, 0, 1);
  }
  // Combinable extensions.
  while (last & 0x80) {
    if (i >= size) {
      at_ = size;
      return kStepEnd;
    }
    last = data_[i++];
    ApplyCombinable(last & 0x7F, r);
  }
  // The length byte comes after all VIF extensions, so it can be read only now, and its coding
  // overrides the one set so far.
  if (variable) {
    if (i >= size) {
      at_ = size;
      return kStepEnd;
    }
    const uint8_t lvar = data_[i++];
    if (lvar < 0xC0) {
      length = lvar;
      r.Coding = kCodingText;
      r.Kind = kKindText;
    } else if (lvar < 0xE0) {
      // The low four bits count the bytes: D3 hex means three BCD bytes of a negative number.
      length = lvar & 0x0F;
      r.Coding = kCodingBcd;
      r.NegativeBcd = lvar >= 0xD0;
    } else if (lvar < 0xF0) {
      length = lvar - 0xE0;
      r.Coding = kCodingInteger;
    } else if (lvar <= 0xFA) {
      length = lvar - 0xF0;
      r.Coding = kCodingReal;
    }
  }
  const size_t available = size - i;
  const size_t taken = length < available ? length : available;
  // A value cut off by the end of the data is still delivered with the bytes present. Callers have
  // to look at Truncated before relying on the number.
  r.Truncated = taken < length;
  r.Value = data_.subspan(i, taken);
  i += taken;
  // Covers the record from its DIF to the last value byte taken.
  r.Bytes = data_.subspan(start, i - start);
  at_ = r.Truncated ? size : i;
  out = r;
  return kStepRecord;
}

// The last byte is the most significant, so the loop runs backwards. An F in its upper half is a
// minus sign and counts as digit 0: 34 F2 gives 2, then 2 * 100 + 34 = 234, and finally -234. No
// bytes give 0.
double DecodeBcd(std::span<const uint8_t> bytes) {
  double value = 0;
  for (size_t k = bytes.size(); k-- > 0;) {
    const uint8_t b = bytes[k];
    const int high = k + 1 == bytes.size() && (b >> 4) == 0xF ? 0 : b >> 4;
    value = value * 100 + high * 10 + (b & 0x0F);
  }
  if (!bytes.empty() && (bytes.back() >> 4) == 0xF) value = -value;
  return value;
}

int32_t DecodeInteger(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size() < 4 ? bytes.size() : 4;
  // Without this return the sign test below would read before the first byte.
  if (n == 0) return 0;
  uint32_t u = 0;
  for (size_t k = 0; k < n; ++k) u |= static_cast<uint32_t>(bytes[k]) << (8 * k);
  // The single byte FE becomes FFFFFFFE hex, that is -2. Four bytes already carry their sign, and
  // a shift by 32 would be undefined.
  if (n < 4 && (bytes[n - 1] & 0x80)) u |= ~0u << (8 * n);  // sign extension of 1..3 bytes
  return static_cast<int32_t>(u);
}

double DecodeReal(std::span<const uint8_t> bytes, bool& overflow) {
  overflow = false;
  if (bytes.size() < 4) return 0;
  const uint32_t u = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  // An exponent of all ones is infinity or not a number. It is replaced by kRealOverflow with the
  // sign kept, so no such value enters later arithmetic.
  if (((u >> 23) & 0xFF) == 0xFF) {
    overflow = true;
    return (u >> 31) ? -kRealOverflow : kRealOverflow;
  }
  float f;
  // Copying the bits avoids the undefined behaviour of reading an integer through a float pointer.
  std::memcpy(&f, &u, sizeof f);
  return f;
}

namespace {

// Out-of-range fields are moved to the nearest limit and not reported: day 0 becomes 1, hour 31
// becomes 23.
int Held(int x, int lo, int hi) {
  return x < lo ? lo : x > hi ? hi : x;
}

std::string DayMonthYear(uint8_t day_byte, uint8_t month_byte) {
  const int day = Held(day_byte & 0x1F, 1, 31);
  const int month = Held(month_byte & 0x0F, 1, 12);
  // The seven year bits are split: the low three are on top of the day, the high four on top of
  // the month. AF 23 gives day 15, month 3 and year 2 * 8 + 5 = 21, printed as 15/03/21.
  const int year = (month_byte >> 4) << 3 | day_byte >> 5;
  return IntToZeroFilled(day, 2) + "/" + IntToZeroFilled(month, 2) + "/" + IntToZeroFilled(year % 100, 2);
}

}  // namespace

std::string DecodeDateTime(std::span<const uint8_t> b) {
  if (b.size() < 4) return "";
  // The masks drop the upper bits of both bytes, which are no part of the time.
  const int minute = Held(b[0] & 0x3F, 0, 59);
  const int hour = Held(b[1] & 0x1F, 0, 23);
  return DayMonthYear(b[2], b[3]) + " " + IntToZeroFilled(hour, 2) + ":" + IntToZeroFilled(minute, 2);
}

std::string DecodeDate(std::span<const uint8_t> b) {
  if (b.size() < 2) return "";
  return DayMonthYear(b[0], b[1]);
}

// Text arrives last character first, so the bytes 68 57 read as "Wh".
std::string DecodeText(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t k = bytes.size(); k-- > 0;) text.push_back(static_cast<char>(bytes[k]));
  return text;
}

TValue DecodeValue(const TRecord& r) {
  TValue v;
  // Set before the early return, so a value in error state still tells whether it would have been
  // text.
  v.IsText = r.Coding == kCodingDate || r.Coding == kCodingDateTime || r.Coding == kCodingText;
  if (r.Function == 3) return v;  // a value during error state reads empty
  bool overflow = false;
  switch (r.Coding) {
    case kCodingBcd: {
      const double bcd = DecodeBcd(r.Value);
      // The length byte and the sign digit can both say minus; negating only a positive number
      // keeps them from cancelling out.
      v.Number = (r.NegativeBcd && bcd > 0 ? -bcd : bcd) * r.Scale;
      break;
    }
    case kCodingInteger:
      v.Number = DecodeInteger(r.Value) * r.Scale;
      break;
    case kCodingReal:
      v.Number = DecodeReal(r.Value, overflow);
      // The overflow value stays unscaled, so it can still be recognised by comparing with
      // kRealOverflow.
      if (!overflow) v.Number *= r.Scale;
      break;
    case kCodingDateTime:
      v.Text = DecodeDateTime(r.Value);
      break;
    case kCodingDate:
      v.Text = DecodeDate(r.Value);
      break;
    case kCodingText:
      v.Text = DecodeText(r.Value);
      break;
    case kCodingBoolean:
      v.Number = DecodeInteger(r.Value) > 0 ? 1 : 0;
      break;
  }
  return v;
}

// The number is the caller's and is not decoded again here.
std::string ValueTrace(const TRecord& r, double value) {
  return HexBars(r.Value) + "=" + FloatToStrDot(value) + "(DIF=" + ByteToBinary(r.Dif) + ")";
}

std::string RecordName(const TRecord& r) {
  if (r.NameId != 0) return GetText(static_cast<int32_t>(r.NameId));
  std::string name = DecodeText(r.PlainName);
  for (char& c : name) {
    // The cast matters where char is signed: bytes from 80 hex up would be negative there and
    // would be blanked along with the control characters.
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return name;
}

// The parts are joined in the order they were added: the unit of the VIF first, then the suffixes
// of its extensions.
std::string RecordUnit(const TRecord& r) {
  std::string unit;
  for (uint8_t k = 0; k < r.UnitParts; ++k) unit += GetText(static_cast<int32_t>(r.Unit[k]));
  return unit;
}

// The mask keeps the result within four consecutive label texts.
uint32_t FunctionLabel(uint8_t function) {
  return kTextMBusFunction0 + (function & 3);
}

}  // namespace mbus
