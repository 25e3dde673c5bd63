#include "net/telnet/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Filtered(TTelnetFilter& f, std::string bytes) {
  size_t n = f.Filter(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes.substr(0, n);
}

TEST(TelnetFilter, TakesOutCommandSequencesAndKeepsData) {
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
      {std::string("\x01\x80\x7f", 3), std::string("\x01\x80\x7f", 3)},   // other bytes pass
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
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    TTelnetFilter f;
    std::string got = Filtered(f, whole.substr(0, cut));
    got += Filtered(f, whole.substr(cut));
    EXPECT_EQ(got, "ABC\rD") << cut;
  }
}

}  // namespace
