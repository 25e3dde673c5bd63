// Feeds arbitrary bytes to the TELNET filter of the console's server, in the pieces a peer's reads may cut
// them into, after the server's offer: command sequences are taken out and option requests answered.
// Nothing may crash, the data never grows, and the answers are three-byte option replies of the server
// (WILL, WONT or DONT), never more bytes than the request bytes that came.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/telnet/frames.h"

namespace {

void CheckReplies(const std::string& replies, size_t fed) {
  if (replies.size() % 3 != 0 || replies.size() > fed) std::abort();
  for (size_t i = 0; i < replies.size(); i += 3) {
    const auto verb = static_cast<uint8_t>(replies[i + 1]);
    if (static_cast<uint8_t>(replies[i]) != TTelnetFilter::kIac || verb < TTelnetFilter::kWill ||
        verb == TTelnetFilter::kDo)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TTelnetFilter filter;
  filter.Offer();
  std::string replies;
  const size_t piece = size > 0 ? 1 + data[0] % 16 : 1;
  for (size_t at = 0; at < size; at += piece) {
    std::string bytes(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    replies.clear();
    const size_t n = filter.Filter(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), replies);
    if (n > bytes.size()) std::abort();
    CheckReplies(replies, bytes.size() + 2);
  }
  return 0;
}
