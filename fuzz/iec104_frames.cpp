// The IEC 104 APDU decoder on any bytes: APDUs are cut out of the stream as the session does, their
// control field and ASDU header read in every octet size, their first object's address and octets read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fieldbus/iec104/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  while (!bytes.empty()) {
    const iec104::TCut cut = iec104::CutApdu(bytes);
    if (cut.Result == iec104::kCutNeedMore || cut.Consumed == 0 || cut.Consumed > bytes.size()) break;
    if (cut.Result == iec104::kCutApdu) {
      const std::span<const uint8_t> apdu = bytes.first(cut.Consumed);
      const iec104::TControl control = iec104::ReadControl(apdu);
      if (control.Kind == iec104::kFrameI) {
        for (uint8_t sizes = 0; sizes < 12; ++sizes) {
          const iec104::TLayout layout{static_cast<uint8_t>(1 + sizes % 2),
                                       static_cast<uint8_t>(1 + sizes / 2 % 2),
                                       static_cast<uint8_t>(1 + sizes / 4)};
          iec104::TAsduHeader header;
          if (!iec104::ReadAsduHeader(apdu, layout, header)) continue;
          uint32_t ioa = 0;
          if (!iec104::ReadNumber(apdu, header.ObjectAt, layout.IoaSize, ioa)) continue;
          uint32_t element = 0;
          const size_t at = header.ObjectAt + layout.IoaSize;
          const size_t n = iec104::ReceivedElementSize(header.Type);
          iec104::ReadNumber(apdu, at, n > 4 ? 4 : n, element);
        }
      }
    }
    bytes = bytes.subspan(cut.Consumed);
  }
  return 0;
}
