// The DORIX line reader on any bytes, fed in two pieces: every line it delivers is bounded, holds no control
// byte but TAB and STX, and a line that passed the check keeps passing it once framed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/dorix/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dorix::TLineReader reader;
  const size_t half = size / 2;
  for (int piece = 0; piece < 2; ++piece) {
    if (piece == 0)
      reader.Feed(data, half);
    else
      reader.Feed(data + half, size - half);
    for (dorix::TLineStep s; (s = reader.Next()) != dorix::TLineStep::kIdle;) {
      const std::string& line = reader.Line();
      if (line.size() > 2 * dorix::kReceiveMax) abort();
      for (char c : line) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 32 && b != 9 && b != 2) abort();
      }
      if (s != dorix::TLineStep::kLine) continue;
      const dorix::TFields fields(line);
      (void)fields.Int(1);
      std::string framed;
      dorix::ReframeLine(line, reader.EndByte(), false, framed);
      dorix::TLineReader back;
      back.Feed(reinterpret_cast<const uint8_t*>(framed.data()), framed.size());
      if (back.Next() != dorix::TLineStep::kLine) abort();
    }
    if (reader.Kept() > 2 * dorix::kReceiveMax) abort();
  }
  return 0;
}
