// Text ids of the paging-centre link (assets/texts/net/tap.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextTapParity = 905000,      // "Parity"
  kTextTapAcquireAll = 905001,  // "Acquire all"
};
