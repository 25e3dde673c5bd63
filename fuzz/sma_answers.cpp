// The data logger's answer readers and the description file reader on any text: the device tree, the
// channels of a device, the result check and the description of a device type.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fieldbus/sma/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<TSmaDeviceEntry> devices;
  (void)ParseSmaDevices(text, devices);
  std::vector<TSmaChannel> channels;
  (void)ParseSmaChannels(text, "SENS0500:1", channels);
  (void)SmaHasResult(text);
  (void)ParseSmaDescription(text, "SENS0500");
  return 0;
}
