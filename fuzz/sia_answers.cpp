// Feeds arbitrary bytes to the alarm-receiver link's answer side, as a receiver would send them in chunks:
// lines cut out of them and read as answers. Nothing may crash, the line buffer stays bounded, every line
// runs from an LF to a CR, and only a well-formed answer (its CRC and length right) is taken as one.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/sia/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSiaLineAssembler lines;
  std::string line;
  size_t at = 0;
  while (at < size) {
    // Chunks of 1 to 64 bytes, their sizes taken from the data.
    const size_t chunk = 1 + data[at] % 64;
    const size_t n = chunk < size - at ? chunk : size - at;
    if (lines.Push(data + at, n, line)) {
      if (line.size() < 2 || line.front() != '\n' || line.back() != '\r') std::abort();
      for (bool encrypted : {false, true}) {
        const TSiaAnswer answer = SiaReadAnswer(line, 1, encrypted);
        const bool checked = answer == TSiaAnswer::kAck || answer == TSiaAnswer::kNak ||
                             answer == TSiaAnswer::kDuh || answer == TSiaAnswer::kEmpty ||
                             answer == TSiaAnswer::kUnknown;
        if (!checked) continue;
        // The answer's head states its body's CRC and length (hex digits of either case).
        const std::string framed = SiaFrame(line.substr(9, line.size() - 10));
        if (framed.size() != line.size()) std::abort();
        for (size_t i = 0; i < framed.size(); ++i)
          if (std::toupper(static_cast<unsigned char>(framed[i])) !=
              std::toupper(static_cast<unsigned char>(line[i])))
            std::abort();
      }
    }
    if (lines.Pending() > TSiaLineAssembler::kMaxLine + 1) std::abort();
    at += n;
  }
  return 0;
}
