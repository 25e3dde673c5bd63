// The payloads of the sensor module on the extension bus, free of nodes: the poll flags, the sector poll
// reply with its measure block, the configuration blocks written with command 11 and read back with command
// 10, the label entries, the index entries and the firmware file's header. Every reader takes its bytes with
// their length and reads nothing beyond them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/murex/energy_node.h"

namespace murexv2 {

// Poll flags: bits 2-3 the poll number (3: rest poll), bits 0-1 the circuit count of a single-phase sector,
// bit 4 an unused sector, bit 5 a port carrying the meter protocol.
constexpr uint8_t kRestPoll = 0x0C;
constexpr uint8_t kFlagUnused = 0x10;
constexpr uint8_t kFlagMeterPort = 0x20;
constexpr uint8_t kEchoVoltageModule = 0x40;
// Module status bits.
constexpr uint8_t kStatusConfigError = 0x01;
constexpr uint8_t kStatusRadio = 0x02;
constexpr uint8_t kStatusPhone = 0x04;
// The fixed fields of a sector poll reply (echo, status, two stamps, status word).
constexpr size_t kSectorReplyHead = 12;
// Blocks of command 11 and command 10.
constexpr uint8_t kBlockConfig = 0x80;
constexpr uint8_t kBlockIndex = 0x81;
constexpr uint8_t kBlockLabels = 0x82;
constexpr uint8_t kBlockRadio = 0x83;
constexpr size_t kConfigReadBackMin = 18;
constexpr size_t kLabelReadBackMin = 5;
constexpr size_t kModuleNameMax = 15;
constexpr size_t kLabelMax = 20;
// Firmware: the header name, its block size and the offset that tells the module the transfer is cancelled.
constexpr std::string_view kFirmwareHeader = "MUREXV2.Q6APP";
constexpr size_t kFirmwareBlock = 130;
constexpr uint32_t kFirmwareCancelOffset = 0x40000;

// The sector configuration as the module keeps it: per sector its type (0 unused, 1 three-phase,
// 2 single-phase) and circuit count, per current input its reference voltage (0..2) and loop type (0..2).
struct TSectorConfig {
  uint8_t Type[3] = {};
  uint8_t Count[3] = {1, 1, 1};
  uint8_t MapU[9] = {};
  uint8_t Loop[9] = {};
  bool VirtVolt = false;
};

// The circuits of a measure block by the echo's bits 0-1 (0: three-phase, 3 circuits).
int MeasureCircuits(uint8_t echo);
// The size of the measure block for c circuits: c + 1 floats and c phase blocks of 35 bytes.
size_t MeasureBlockSize(int circuits);
// Decodes the measure block of the echo into the record; false when the block is shorter than its size.
bool DecodeMeasureBlock(std::span<const uint8_t> block, uint8_t echo, TEnergyMeasureRecord& record);

// Little-endian 32-bit values.
uint32_t ReadU32(std::span<const uint8_t> bytes, size_t at);
void PutU32(std::string& out, uint32_t v);

// The sector-types byte and the three sector bytes of a configuration.
uint8_t SectorTypesByte(const TSectorConfig& c);
uint8_t SectorByte(const TSectorConfig& c, int s);
// Block 0x80 (the caller appends it to a command-11 request).
void AppendConfigBlock(std::string& out, int32_t date_config, int8_t zone_hours, bool summer,
                       const TSectorConfig& c, std::string_view name);
// The configuration of a read-back reply (0x80, at least 18 payload bytes): false when shorter. Values out
// of range are brought into range (types above 2 read as unused, counts as the type allows).
bool ParseConfigReadBack(std::span<const uint8_t> payload, int32_t& date_config, TSectorConfig& c,
                         std::string& name);
// The next entry of a label read-back from the position (5 after the stamp): its tag and its label cut to
// 31 characters; false when less than two bytes remain. A label longer than what remains is cut there.
bool NextLabelEntry(std::span<const uint8_t> payload, size_t& position, uint8_t& tag, std::string& label);
// One index entry of block 0x81: the sector (1..3), the entry number (1..9) and the value's five low bytes.
void AppendIndexEntry(std::string& out, int sector, int entry, double value);
// A length byte and the text cut to max characters.
void AppendCountedText(std::string& out, std::string_view text, size_t max);

// The firmware file's header: 0 fine, 9 a wrong name; the version (bytes 31..34, 0 when absent).
uint8_t CheckFirmwareHeader(std::string_view file, uint32_t& version);

}  // namespace murexv2
