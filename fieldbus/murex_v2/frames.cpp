/*
 * Translates between the module's byte payloads and plain values, without touching any node. One
 * half decodes what the module sends: measure blocks, the configuration and the labels. The other
 * half appends requests to a string the caller owns, so blocks can be built up one after another.
 * Multi-byte integers are written low byte first. The functions keep no state between calls; a
 * walk over label entries is carried by the caller's position.
 */
#include "fieldbus/murex_v2/frames.h"

#include <algorithm>
#include <string_view>

#include "fieldbus/murex/sensor.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace murexv2 {

namespace {

// Five 4-byte floats and three 5-byte energies: 20 + 15 = 35.
constexpr size_t kPhaseBlock = 35;
constexpr size_t kLabelReadMax = 31;

std::string_view AsChars(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

int MeasureCircuits(uint8_t echo) {
  const int c = echo & 3;
  return c == 0 ? 3 : c;
}

// One voltage per circuit and the frequency make the c + 1 floats. One circuit gives 8 + 35 = 43
// bytes, three give 16 + 105 = 121.
size_t MeasureBlockSize(int circuits) {
  const size_t c = static_cast<size_t>(std::clamp(circuits, 1, 3));
  return 4 * (c + 1) + kPhaseBlock * c;
}

bool DecodeMeasureBlock(std::span<const uint8_t> block, uint8_t echo, TEnergyMeasureRecord& record) {
  const int c = MeasureCircuits(echo);
  const size_t size = MeasureBlockSize(c);
  if (block.size() < size) return false;
  const std::string_view b = AsChars(block.first(size));
  // The phase blocks start after the voltages and the frequency. With two circuits the voltages
  // are at 0 and 4, the frequency at 8 and the blocks at 12 and 47, ending at 82.
  const size_t phases = 4 * static_cast<size_t>(c + 1);
  for (int n = 0; n < c; ++n) {
    TEnergyPhaseMeasures& m = record.Phases[n];
    const size_t at = phases + kPhaseBlock * static_cast<size_t>(n);
    m.Voltage = SensorFloat(b, 4 * static_cast<size_t>(n));
    m.Current = SensorFloat(b, at);
    m.CosPhi = SensorFloat(b, at + 4);
    m.ActivePower = SensorFloat(b, at + 8);
    m.ReactivePower = SensorFloat(b, at + 12);
    m.ApparentPower = SensorFloat(b, at + 16);
    m.ActiveEnergy = SensorS40(b, at + 20);
    m.ReactiveEnergy = SensorS40(b, at + 25);
    m.ApparentEnergy = SensorS40(b, at + 30);
  }
  record.Frequency = SensorFloat(b, 4 * static_cast<size_t>(c));
  // Totals are summed only for a three-phase echo, where all three phases have just been decoded.
  // For other echoes the record's totals stay as they were.
  if ((echo & 3) == 0) {
    record.TotalCurrent = record.TotalActivePower = record.TotalReactivePower = record.TotalApparentPower = 0;
    record.TotalActiveEnergy = record.TotalReactiveEnergy = record.TotalApparentEnergy = 0;
    for (const TEnergyPhaseMeasures& m : record.Phases) {
      record.TotalCurrent += m.Current;
      record.TotalActivePower += m.ActivePower;
      record.TotalReactivePower += m.ReactivePower;
      record.TotalApparentPower += m.ApparentPower;
      record.TotalActiveEnergy += m.ActiveEnergy;
      record.TotalReactiveEnergy += m.ReactiveEnergy;
      record.TotalApparentEnergy += m.ApparentEnergy;
    }
  }
  return true;
}

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t at) {
  return SensorU32(AsChars(bytes), at);
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Two bits per sector from bit 0, and bit 7 for VirtVolt. Types 1, 2, 0 with VirtVolt set give
// 0x80 + 0x08 + 0x01 = 0x89.
uint8_t SectorTypesByte(const TSectorConfig& c) {
  uint8_t b = c.VirtVolt ? 0x80 : 0;
  for (int s = 0; s < 3; ++s) b = static_cast<uint8_t>(b | (c.Type[s] & 3) << (2 * s));
  return b;
}

// Bits 0-1 hold the circuit count, 0 for an unused sector, and each reference voltage takes two
// bits from bit 2. A used sector with count 2 and voltages 0, 1, 2 gives 2 + 16 + 128 = 0x92.
uint8_t SectorByte(const TSectorConfig& c, int s) {
  uint8_t b = c.Type[s] == 0 ? 0 : static_cast<uint8_t>(c.Count[s] & 3);
  for (int k = 0; k < 3; ++k) b = static_cast<uint8_t>(b | (c.MapU[3 * s + k] & 3) << (2 + 2 * k));
  return b;
}

void AppendCountedText(std::string& out, std::string_view text, size_t max) {
  const std::string cut = CutText(text, max);
  // The length is taken after the cut, so it matches the bytes that follow.
  out.push_back(static_cast<char>(cut.size()));
  out += cut;
}

// The order of the bytes is the format. The time zone and summer bytes sit between the date and
// the sector types; the read-back has no such bytes, so its later fields lie two bytes earlier.
void AppendConfigBlock(std::string& out, int32_t date_config, int8_t zone_hours, bool summer,
                       const TSectorConfig& c, std::string_view name) {
  out.push_back(static_cast<char>(kBlockConfig));
  PutU32(out, static_cast<uint32_t>(date_config));
  out.push_back(static_cast<char>(zone_hours));
  out.push_back(summer ? 1 : 0);
  out.push_back(static_cast<char>(SectorTypesByte(c)));
  for (int s = 0; s < 3; ++s) out.push_back(static_cast<char>(SectorByte(c, s)));
  for (uint8_t loop : c.Loop) out.push_back(static_cast<char>(loop));
  AppendCountedText(out, name, kModuleNameMax);
}

bool ParseConfigReadBack(std::span<const uint8_t> payload, int32_t& date_config, TSectorConfig& c,
                         std::string& name) {
  // The 18 bytes reach to the last loop type at offset 17. The name behind them is optional and
  // comes back empty when absent.
  if (payload.size() < kConfigReadBackMin || payload[0] != kBlockConfig) return false;
  date_config = static_cast<int32_t>(ReadU32(payload, 1));
  const uint8_t types = payload[5];
  c.VirtVolt = (types & 0x80) != 0;
  for (int s = 0; s < 3; ++s) {
    uint8_t type = (types >> (2 * s)) & 3;
    if (type > 2) type = 0;
    c.Type[s] = type;
    const uint8_t b = payload[6 + static_cast<size_t>(s)];
    const uint8_t count = b & 3;
    // The count follows the type: three-phase is always 3, single-phase is held to 1..3, and an
    // unused sector, sent with count 0, reads back as 1.
    c.Count[s] = type == 1 ? 3 : type == 2 ? std::clamp<uint8_t>(count, 1, 3) : 1;
    for (int k = 0; k < 3; ++k) c.MapU[3 * s + k] = std::min<uint8_t>((b >> (2 + 2 * k)) & 3, 2);
  }
  for (size_t n = 0; n < 9; ++n) c.Loop[n] = std::min<uint8_t>(payload[9 + n], 2);
  name.clear();
  if (payload.size() > 18) {
    // A name length larger than the rest of the payload is cut to what is there.
    const size_t n = std::min<size_t>(payload[18], payload.size() - 19);
    name.assign(AsChars(payload.subspan(19, n)));
  }
  return true;
}

bool NextLabelEntry(std::span<const uint8_t> payload, size_t& position, uint8_t& tag, std::string& label) {
  if (position + 1 >= payload.size()) return false;
  tag = payload[position];
  const size_t length = payload[position + 1];
  // The test above guarantees position + 2 <= size, so the subtraction cannot wrap.
  const size_t available = std::min(length, payload.size() - position - 2);
  label.assign(AsChars(payload.subspan(position + 2, std::min(available, kLabelReadMax))));
  // Moves on by the stated length, not the cut one, so the next entry is found after a long label:
  // from 5 with length 40 to 47. A length past the end makes the next call return false.
  position += 2 + length;
  return true;
}

void AppendIndexEntry(std::string& out, int sector, int entry, double value) {
  // The sector goes into bits 4-5 counted from 0, the entry into bits 0-3: sector 2, entry 3 gives
  // 0x13.
  out.push_back(static_cast<char>(((sector - 1) & 3) << 4 | (entry & 0x0F)));
  const uint64_t v = static_cast<uint64_t>(FloatToInt64(value));
  // Low byte first, so 258 is written as 02 01 00 00 00. Bits above the fortieth are dropped.
  for (int i = 0; i < 5; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

uint8_t CheckFirmwareHeader(std::string_view file, uint32_t& version) {
  version = 0;
  if (file.size() < kFirmwareHeader.size() || file.substr(0, kFirmwareHeader.size()) != kFirmwareHeader)
    return 9;
  // A file with the right name but fewer than 35 bytes is still accepted, with version 0.
  if (file.size() >= 35) version = SensorU32(file, 31);
  return 0;
}

}  // namespace murexv2
