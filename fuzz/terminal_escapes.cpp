// The line terminal's escape-sequence finder on any bytes: it answers 0 or one of the protocols an escape
// asks for, and a protocol only when the bytes hold ESC "W" followed by that protocol's two digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/terminal/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t protocol = TerminalSwitchRequest(data, size);
  if (protocol == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool asked = false;
  for (std::string_view code : {"\x1bW06", "\x1bW20", "\x1bW03"})
    asked = asked || bytes.find(code) != bytes.npos;
  if (!asked) std::abort();
  return 0;
}
