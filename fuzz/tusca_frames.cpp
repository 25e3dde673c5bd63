// Feeds arbitrary bytes to the central-site transfer's receive side in chunks, as the session reads them:
// frames taken at the start of the data after junk is dropped, reports read back. Nothing may crash, a frame
// handed on has its letter's length and passes its check (the ACK frame excepted), and the kept bytes stay
// bounded as the session bounds them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/tusca/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pending;
  std::string frame;
  size_t at = 0;
  while (at < size) {
    const size_t chunk = 1 + data[at] % 64;
    const size_t n = chunk < size - at ? chunk : size - at;
    pending.append(reinterpret_cast<const char*>(data + at), n);
    for (;;) {
      const TTuscaScan scan = TuscaScan(pending, frame);
      if (scan != TTuscaScan::kFrame) break;
      if (frame.size() < 3 || frame[0] != kTuscaEsc || frame[1] != '5') std::abort();
      if (static_cast<int>(frame.size()) != TuscaFrameLength(frame)) std::abort();
      if (frame[2] != kTuscaAck &&
          frame.back() != TuscaCheck(std::string_view(frame).substr(0, frame.size() - 1)))
        std::abort();
      const TTuscaReceived report = TuscaReadReport(frame);
      if (report.Reference < 0 || report.Reference > 999) std::abort();
      if (report.Status.size() > 16 || report.Label.size() > 31) std::abort();
    }
    for (char c : pending)
      if ((c & 0x80) != 0) std::abort();
    if (pending.size() > 512) pending.clear();
    at += n;
  }
  return 0;
}
