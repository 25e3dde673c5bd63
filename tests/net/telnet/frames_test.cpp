/*
 * Feeds byte strings to a TTelnetFilter and checks what a caller can observe: the data bytes that
 * survive, the negotiation replies, and the echo and go-ahead state. Parsing and option state
 * carry over from one Filter call to the next, so each table row or cut position starts with a new
 * filter. Within a case the order counts, because an offer made before the peer's bytes changes
 * how they are answered.
 */
#include "net/telnet/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Filter compacts the buffer in place and returns the number of bytes kept, so the by-value copy
// protects the caller's string and the tail past n is cut off. Replies are appended, which lets
// several reads gather into one string.
std::string Filtered(TTelnetFilter& f, std::string bytes, std::string* replies = nullptr) {
  std::string answered;
  size_t n = f.Filter(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), answered);
  if (replies != nullptr) *replies += answered;
  return bytes.substr(0, n);
}

std::string Iac(uint8_t verb, uint8_t option) {
  // The casts are required: braces reject the narrowing from uint8_t to char.
  return std::string{static_cast<char>(TTelnetFilter::kIac), static_cast<char>(verb),
                     static_cast<char>(option)};
}

TEST(TelnetFilter, TakesOutCommandSequencesAndKeepsData) {
  // Rows holding a NUL need the explicit length, or the string would end there. In the end of line
  // row, the LF and the NUL after a CR vanish while the last, lone CR stays.
  struct TRow {
    std::string In;
    std::string Out;
  } rows[] = {
      {"abc", "abc"},
      {std::string("\xff\xfb\x01"
                   "a\xff\xfd\x03"
                   "b",
                   8),
       "ab"},                                                             // option requests
      {std::string("\xff\xff", 2), std::string("\xff", 1)},               // a doubled IAC is one byte
      {std::string("x\xff\xfa\x18\x01\xff\xff\x41\xff\xf0y", 11), "xy"},  // subnegotiation, IAC inside
      {std::string("\xff\xf1z\xff\xf6", 5), "z"},                         // NOP, AYT
      {std::string("a\r\nb\r\0c\r", 8), "a\rb\rc\r"},                     // end of line forms
      {std::string("ab\x7f", 3), "ab\b"},                                 // DEL erases as BS does
      {std::string("\x01\x80\x7e", 3), std::string("\x01\x80\x7e", 3)},   // other bytes pass
  };
  for (const TRow& r : rows) {
    TTelnetFilter f;
    EXPECT_EQ(Filtered(f, r.In), r.Out);
  }
}

TEST(TelnetFilter, ASequenceCutBetweenReadsIsStillRecognised) {
  const std::string whole(
      "A\xff\xfa\x18\x01\xff\xf0"
      "B\xff\xfb\x01"
      "C\r\nD",
      15);
  // Both ends are included, so one read may be empty. Cut 6 parts the IAC from the byte ending the
  // subnegotiation; cut 13 parts CR from LF, which must still be dropped.
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    TTelnetFilter f;
    std::string replies;
    std::string got = Filtered(f, whole.substr(0, cut), &replies);
    got += Filtered(f, whole.substr(cut), &replies);
    EXPECT_EQ(got, "ABC\rD") << cut;
    EXPECT_EQ(replies, Iac(TTelnetFilter::kDont, 1)) << cut;  // the peer's WILL ECHO is refused once
  }
}

// The server's offer and the peer's answers: what the server replies, and whether the console echoes.
TEST(TelnetFilter, TheOfferedOptionsFollowThePeersAnswersWithoutLooping) {
  constexpr uint8_t kDo = TTelnetFilter::kDo, kDont = TTelnetFilter::kDont, kWill = TTelnetFilter::kWill,
                    kWont = TTelnetFilter::kWont, kEcho = TTelnetFilter::kOptionEcho,
                    kSga = TTelnetFilter::kOptionSga;
  constexpr uint8_t kTerminalType = 24, kLinemode = 34;
  struct TRow {
    const char* Why;
    bool Offered;
    std::string Peer;
    std::string Replies;
    bool Echoing;
    bool Sga;
  } rows[] = {
      {"a terminal agrees", true, Iac(kDo, kEcho) + Iac(kDo, kSga), "", true, true},
      {"a peer that never answers keeps the echo", true, "", "", true, false},
      {"the echo refused: the console stays quiet", true, Iac(kDont, kEcho) + Iac(kDo, kSga), "", false,
       true},
      {"agreed, then refused: acknowledged once", true,
       Iac(kDo, kEcho) + Iac(kDont, kEcho) + Iac(kDont, kEcho), Iac(kWont, kEcho), false, false},
      {"refused, then asked for: agreed", true, Iac(kDont, kEcho) + Iac(kDo, kEcho), Iac(kWill, kEcho), true,
       false},
      {"the same answer twice is not answered", true, Iac(kDo, kEcho) + Iac(kDo, kEcho), "", true, false},
      {"options the server does not perform", true, Iac(kDo, kTerminalType) + Iac(kDont, kLinemode),
       Iac(kWont, kTerminalType), true, false},
      {"the peer's own options are refused", true, Iac(kWill, kTerminalType) + Iac(kWont, kLinemode),
       Iac(kDont, kTerminalType), true, false},
      {"without an offer a DO is agreed to", false, Iac(kDo, kSga), Iac(kWill, kSga), true, true},
  };
  for (const TRow& r : rows) {
    TTelnetFilter f;
    // After an offer, a DO merely confirms it and gets no reply; without one, the same DO is a
    // request answered by WILL.
    if (r.Offered) {
      EXPECT_EQ(f.Offer(), Iac(kWill, kEcho) + Iac(kWill, kSga)) << r.Why;
    }
    std::string replies;
    // The trailing "ok" shows that data right after a negotiation survives.
    EXPECT_EQ(Filtered(f, r.Peer + "ok", &replies), "ok") << r.Why;
    EXPECT_EQ(replies, r.Replies) << r.Why;
    EXPECT_EQ(f.Echoing(), r.Echoing) << r.Why;
    EXPECT_EQ(f.SuppressingGoAhead(), r.Sga) << r.Why;
  }
}

}  // namespace
