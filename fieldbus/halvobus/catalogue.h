// The module catalogue: the 59 module kinds of the extension bus, the 28-byte module descriptor, the kind of
// a descriptor and the descriptor of a kind, the slot types of a slot module and the kind choice of the
// pages.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class THTMLBuffer;

namespace halvobus {

constexpr size_t kDescriptorSize = 28;
using TDescriptor = std::array<uint8_t, kDescriptorSize>;

// Descriptor offsets.
enum : size_t {
  kDescVersion = 4,
  kDescDI = 5,
  kDescDO = 6,
  kDescAI = 7,
  kDescAO = 8,
  kDescPorts = 9,
  kDescType = 10,
  kDescReserved = 11,
  kDescSlots = 12,
};

constexpr int kKindCount = 59;
// Rows named by other parts of the bus.
enum : int {
  kKindUnknown = 0,
  kKind2Com = 30,
  kKind2ComTyped = 31,
  kKindSlotModule = 19,
  kKindDisplayTerminal = 28,
  kKindSlave = 37,
  kKindMaster = 43,
  kKindSensorModule = 57,
  kKindRadioBridge = 58,
};
// Type codes from this one up mark master-capable controllers.
constexpr uint8_t kMasterTypeCode = 192;

struct TKindRow {
  uint8_t TypeCode;
  uint8_t DI, DO, AI, AO, Ports;
  bool Offered;
  uint32_t Picture;
  const char* Name;
};

struct TSlotType {
  uint8_t DI, DO, AI, AO;
  const char* Name;
};

const TKindRow& KindRow(int kind);
int IdentifyKind(const TDescriptor& descriptor);
uint8_t KindTypeCode(int kind);
uint32_t KindPicture(int kind);
// "Expension", a blank and the row's name.
std::string KindDisplayName(int kind);
TDescriptor DescriptorFromKind(int kind, uint32_t zid);
// Slot types 0..5 (above: none).
const TSlotType& SlotTypeCounts(int slot_type);

// The ZID of a descriptor (least significant byte first) and its setting.
uint32_t DescriptorZid(const TDescriptor& d);
void SetDescriptorZid(TDescriptor& d, uint32_t zid);
// A descriptor from the payload of an identify reply (descriptor bytes 4 onwards, at most 24 bytes).
TDescriptor DescriptorFromIdentify(uint32_t zid, std::span<const uint8_t> payload);

// The kind choice: row 0, then every offered row (with the filter: only rows with an I/O or a port).
void WriteKindChoice(THTMLBuffer& page, int selected, std::string_view name, bool filter);

}  // namespace halvobus
