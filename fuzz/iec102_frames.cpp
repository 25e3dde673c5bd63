// The IEC 60870-5-102 receiver on any bytes received in pieces, with and without checksum; every frame cut
// is read as an answer of each type the master reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fieldbus/iec102/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  iec102::TSettings s;
  s.Checksum = (data[0] & 1) != 0;
  s.LinkSize = static_cast<uint8_t>((data[0] >> 1) % 3);
  s.AsduSize = static_cast<uint8_t>(1 + ((data[0] >> 3) & 1));
  iec102::TReceiver r;
  iec102::TValueSink sink;
  const size_t piece = (data[0] >> 4) + 1;
  for (size_t at = 1; at < size; at += piece) {
    if (r.Receive(std::span<const uint8_t>(data + at, std::min(piece, size - at)), s) != iec102::kCutFrame)
      continue;
    if (r.Frame().size() > iec102::kReceiveMax) __builtin_trap();
    iec102::TAsdu asdu;
    if (!iec102::ReadAsdu(r.Frame(), s, asdu)) continue;
    for (uint8_t type : {142, 151, 157, 163}) iec102::ReadObjects(type, asdu.Objects, sink);
  }
  return 0;
}
