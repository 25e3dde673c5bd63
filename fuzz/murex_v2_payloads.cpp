// The sensor module's payload readers on any bytes: the measure block under each echo, the configuration
// and label read-backs, and the firmware file's header.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/murex_v2/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (uint8_t echo : {0x00, 0x05, 0x06, 0x0B, 0x13}) {
    TEnergyMeasureRecord record;
    (void)murexv2::DecodeMeasureBlock(bytes, echo, record);
  }
  int32_t date = 0;
  murexv2::TSectorConfig config;
  std::string name;
  if (murexv2::ParseConfigReadBack(bytes, date, config, name)) {
    std::string block;
    murexv2::AppendConfigBlock(block, date, 1, true, config, name);
  }
  size_t position = 5;
  uint8_t tag = 0;
  std::string label;
  while (murexv2::NextLabelEntry(bytes, position, tag, label)) {
  }
  uint32_t version = 0;
  (void)murexv2::CheckFirmwareHeader(std::string_view(reinterpret_cast<const char*>(data), size), version);
  return 0;
}
