// Feeds arbitrary bytes to the paging-centre link's receive side in chunks: lines cut at CR, read as
// replies. Nothing may crash, the line buffer stays within 512 bytes, no line holds a CR, and with parity
// no byte of a line has bit 7. The data also makes a message block that must stay within 255 bytes and
// keep its ETX, checksum and CR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/tap/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t mode = size > 0 && (data[0] & 1) ? kTapParityEven : kTapParityNone;
  TTapLineAssembler lines;
  std::string line;
  size_t at = 0;
  while (at < size) {
    const size_t chunk = 1 + data[at] % 64;
    const size_t n = chunk < size - at ? chunk : size - at;
    lines.Push(data + at, n, mode);
    if (lines.Pending() > TTapLineAssembler::kCapacity) std::abort();
    while (lines.Next(line)) {
      if (line.find('\r') != std::string::npos) std::abort();
      if (mode == kTapParityEven)
        for (char c : line)
          if (static_cast<uint8_t>(c) & 0x80) std::abort();
      (void)TapReadReply(line);
    }
    at += n;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string block_text = TapBlockText(text.substr(0, size / 3), text.substr(size / 3));
  const std::string block = TapBlock(block_text);
  if (block.size() > kTapBlockMax || block_text.back() != static_cast<char>(kTapEtx) || block.back() != '\r')
    std::abort();
  // Only the framing's own control bytes: STX, two CR, ETX, the last CR.
  size_t controls = 0;
  for (char c : block) controls += static_cast<uint8_t>(c) < 0x20;
  if (controls != 5) std::abort();
  return 0;
}
