// Feeds arbitrary bytes to the TELNET filter of the console's server, in the pieces a peer's reads may cut
// them into, after the server's offer: command sequences are taken out and option requests answered.
// Nothing may crash, the data never grows, every answer is one three-byte refusal or agreement of the
// server, and a peer that plays the server's answers back to it gets no answer in return once the options
// have settled (no negotiation loop).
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
    if (static_cast<uint8_t>(replies[i]) != TTelnetFilter::kIac || verb < TTelnetFilter::kWill) std::abort();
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
  // The server's own answers played back by a peer that agrees with everything: a few rounds settle it.
  std::string echo = replies;
  for (int round = 0; round < 4 && !echo.empty(); ++round) {
    for (size_t i = 0; i + 2 < echo.size(); i += 3) {
      const auto verb = static_cast<uint8_t>(echo[i + 1]);
      echo[i + 1] = static_cast<char>(verb == TTelnetFilter::kWill   ? TTelnetFilter::kDo
                                      : verb == TTelnetFilter::kWont ? TTelnetFilter::kDont
                                      : verb == TTelnetFilter::kDo   ? TTelnetFilter::kWill
                                                                     : TTelnetFilter::kWont);
    }
    replies.clear();
    filter.Filter(reinterpret_cast<uint8_t*>(echo.data()), echo.size(), replies);
    CheckReplies(replies, echo.size());
    echo = replies;
    if (round == 3 && !echo.empty()) std::abort();
  }
  return 0;
}
