// The byte stream of a TELNET peer as the console wants it, and the server's side of the option
// negotiation (RFC 854, 857, 858, with the loop rules of RFC 1143).
//
// The filter takes the protocol's command sequences out of what the peer sends (IAC and what follows it:
// option requests, subnegotiations, single commands); a doubled IAC stands for one byte 255, the end of
// line CR LF or CR NUL becomes a single CR, and DEL (the erase key of a terminal in character mode)
// becomes BS, the console's erase. It keeps its state between reads, so a sequence cut between two reads is
// still recognised; it never allocates beyond the replies it appends.
//
// The server offers to echo and to suppress go-ahead at connect (Offer), so that a terminal sends each key
// as it is typed and leaves the echo to the console (which shows a password as stars). The peer's answers
// are honoured: DO keeps an option on, DONT turns it off (a peer that refuses the echo echoes for itself, so
// the console then stays quiet), a peer that never answers keeps the console echoing. Every other option is
// refused: WILL gets DONT, DO gets WONT; nothing that leaves a state unchanged is answered, so two peers
// never loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TTelnetFilter {
 public:
  static constexpr uint8_t kIac = 255;
  static constexpr uint8_t kDont = 254;
  static constexpr uint8_t kDo = 253;
  static constexpr uint8_t kWont = 252;
  static constexpr uint8_t kWill = 251;
  static constexpr uint8_t kSb = 250;
  static constexpr uint8_t kSe = 240;
  static constexpr uint8_t kOptionEcho = 1;
  static constexpr uint8_t kOptionSga = 3;

  // The bytes the server sends at connect: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD. Both options count as
  // offered from then on.
  std::string_view Offer();
  // Filters n bytes in place; answers how many data bytes remain (never more than n). The answers to the
  // peer's option requests are appended to `replies` (three bytes a request at the most).
  size_t Filter(uint8_t* bytes, size_t n, std::string& replies);
  // Whether the console is to echo: true unless the peer refused the server's echo.
  bool Echoing() const { return !echo_refused_; }
  // Whether the peer agreed to go without go-ahead (character at a time).
  bool SuppressingGoAhead() const { return sga_ == TOption::kYes; }
  void Reset() { *this = TTelnetFilter(); }

 private:
  enum class TState : uint8_t { kData, kIac, kOption, kSub, kSubIac };
  // The state of an option the server itself may perform.
  enum class TOption : uint8_t { kNo, kWantYes, kYes };
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);

  TState state_ = TState::kData;
  uint8_t verb_ = 0;
  bool after_cr_ = false;
  TOption echo_ = TOption::kNo;
  TOption sga_ = TOption::kNo;
  bool echo_refused_ = false;
};
