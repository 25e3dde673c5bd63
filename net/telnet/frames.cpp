#include "net/telnet/frames.h"

size_t TTelnetFilter::Filter(uint8_t* bytes, size_t n) {
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    switch (state_) {
      case TState::kData:
        if (b == kIac) {
          state_ = TState::kIac;
          continue;
        }
        if (after_cr_ && (b == 10 || b == 0)) {
          after_cr_ = false;
          continue;
        }
        after_cr_ = b == 13;
        bytes[out++] = b;
        continue;
      case TState::kIac:
        if (b == kIac) {
          state_ = TState::kData;
          after_cr_ = false;
          bytes[out++] = b;
        } else if (b >= kWill) {
          state_ = TState::kOption;
        } else if (b == kSb) {
          state_ = TState::kSub;
        } else {
          state_ = TState::kData;  // a single command (NOP, AYT, BRK ...)
        }
        continue;
      case TState::kOption:
        state_ = TState::kData;
        continue;
      case TState::kSub:
        if (b == kIac) state_ = TState::kSubIac;
        continue;
      case TState::kSubIac:
        state_ = b == kSe ? TState::kData : TState::kSub;
        continue;
    }
  }
  return out;
}
