// The byte stream of a TELNET peer as the console wants it: the protocol's command sequences (IAC and what
// follows it: option requests, subnegotiations, single commands) are taken out, a doubled IAC stands for
// one byte 255, and the end of line CR LF or CR NUL becomes a single CR. The filter keeps its state between
// reads, so a sequence cut between two reads is still recognised; it never allocates.
#pragma once

#include <cstddef>
#include <cstdint>

class TTelnetFilter {
 public:
  static constexpr uint8_t kIac = 255;
  static constexpr uint8_t kDont = 254;
  static constexpr uint8_t kDo = 253;
  static constexpr uint8_t kWont = 252;
  static constexpr uint8_t kWill = 251;
  static constexpr uint8_t kSb = 250;
  static constexpr uint8_t kSe = 240;

  // Filters n bytes in place; answers how many bytes remain (never more than n).
  size_t Filter(uint8_t* bytes, size_t n);
  void Reset() { *this = TTelnetFilter(); }

 private:
  enum class TState : uint8_t { kData, kIac, kOption, kSub, kSubIac };
  TState state_ = TState::kData;
  bool after_cr_ = false;
};
