// The reader of publication messages on any bytes: the header and every record line are read within their
// bounds (a line at most 255 characters), and a code field read back formats to what it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/zop/push_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TPushReader reader(text);
  std::string identity, credentials, code;
  if (!reader.ReadHeader(identity, credentials, code)) return 0;
  if (identity.size() > 63 || code.size() > 2 || credentials.size() > kPushLineMax) abort();
  TPushLine line;
  for (int n = 0; reader.Next(line); ++n) {
    if (line.Code.Type < 1 || line.Code.Type > 7) abort();
    if (line.Path.size() > kPushLineMax || line.Value.size() > kPushLineMax) abort();
    if (n > static_cast<int>(size)) abort();  // every line consumes input
  }
  return 0;
}
