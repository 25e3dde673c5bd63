/*
 * Searches received bytes for fixed escape sequences; table order decides, so a block with W03
 * ahead of W06 still yields kProtocolDorix.
 */
#include "net/terminal/frames.h"

#include <string_view>

#include "net/core/protocols.h"

uint8_t TerminalSwitchRequest(const uint8_t* bytes, size_t n) {
  static constexpr struct {
    std::string_view Sequence;
    uint8_t Protocol;
  } kSwitches[] = {{"\x1BW06", kProtocolDorix}, {"\x1BW20", kProtocolZop}, {"\x1BW03", kProtocolTusca}};
  std::string_view text(reinterpret_cast<const char*>(bytes), n);
  for (const auto& s : kSwitches)
    if (text.find(s.Sequence) != std::string_view::npos) return s.Protocol;
  return 0;
}
