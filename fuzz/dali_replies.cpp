// The DALI module's reply payloads on any bytes: the answer items (handed to a queue that holds sent items
// of every id) and the search result.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fieldbus/gateway/dali_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> payload(data, size);
  dali::TDaliQueue queue;
  for (int i = 0; i < 12; ++i) queue.AddSetting(static_cast<uint8_t>(2 * i + 1), static_cast<uint8_t>(i), 42);
  std::vector<uint8_t> out(60);
  (void)queue.AppendItems(out, 64);
  size_t taken = 0;
  dali::ParseAnswerItems(payload, [&](const dali::TDaliAnswer& answer) {
    queue.Answer(answer, [&](const dali::TDaliEntry&) { ++taken; });
  });
  std::vector<uint8_t> addresses;
  (void)dali::ParseSearchResult(payload, addresses);
  return taken > queue.Size() + 64 ? 1 : 0;
}
