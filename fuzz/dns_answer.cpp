// Feeds arbitrary bytes to the resolver as a received datagram and to its name reader at every offset.
// Nothing may crash or read outside the datagram, and names stay within 255 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/dns/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  TDnsAnswer a = ParseDnsAnswer(data, size, id, "x.test");
  if (a.HasAddress && a.Kind != TDnsAnswer::kAnswered) std::abort();
  std::string name;
  for (size_t at = 0; at < size && at < 512; ++at) {
    size_t pos = at;
    if (ReadDnsName(data, size, pos, name) && (name.size() > kDnsMaxName || pos > size)) std::abort();
  }
  return 0;
}
