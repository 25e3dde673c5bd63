// The PPP codec: FCS, the decoder's handling of flags, escapes, aborts, short, long and damaged frames, the
// encoder's escaping, the protocol field, control packets and options, and the trace texts.
#include "net/ppp/frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ppp_frames_test {

using Bytes = std::vector<uint8_t>;

// The buffer gets its full kPppStuffedRoom size before the call because PppStuff writes through a
// bare pointer; the count it returns then trims the result to the bytes written. By default every
// control character of the map is escaped.
Bytes Stuffed(const Bytes& frame, uint32_t accm = 0xFFFFFFFF, bool all = false) {
  Bytes out(kPppStuffedRoom);
  out.resize(PppStuff(frame.data(), frame.size(), accm, all, out.data()));
  return out;
}

// What one Feed call produced: good frames and error events are kept apart, each in order of
// arrival.
struct Decoded {
  std::vector<Bytes> Frames;
  std::vector<TPppRxEvent> Errors;
};

// The decoder comes in by reference, so its state and counters carry over from one call to the
// next. A frame is copied out at its kFrame event, before the next byte is pushed.
Decoded Feed(TPppDecoder& d, const Bytes& bytes) {
  Decoded out;
  for (uint8_t b : bytes) {
    const TPppRxEvent e = d.Push(b);
    if (e == TPppRxEvent::kFrame)
      out.Frames.emplace_back(d.Frame(), d.Frame() + d.Length());
    else if (e != TPppRxEvent::kNone)
      out.Errors.push_back(e);
  }
  return out;
}

TEST(PppFrames, FcsOfAGoodFrameWithItsFcsIsTheMagicResidue) {
  const Bytes frame = {0xFF, 0x03, 0xC0, 0x21, 0x01, 0x01, 0x00, 0x04};
  const Bytes wire = Stuffed(frame);
  TPppDecoder d;
  const Decoded got = Feed(d, wire);
  ASSERT_EQ(got.Frames.size(), 1u);
  EXPECT_EQ(got.Frames[0], frame);
  // The FCS of "123456789" (the X.25 check value is 0x906E once complemented).
  const std::string check = "123456789";
  // The complement promotes to int and sets the upper bits, so without the cast back to 16 bits
  // the comparison with 0x906E would fail.
  EXPECT_EQ(static_cast<uint16_t>(~PppFcs(kPppFcsStart, reinterpret_cast<const uint8_t*>(check.data()), 9)),
            0x906E);
}

TEST(PppFrames, EncoderEscapesFlagsEscapesAndTheControlsOfTheMap) {
  const Bytes frame = {0xFF, 0x03, 0x00, 0x21, 0x7E, 0x7D, 0x01, 0x11, 0x13, 0x20};
  struct {
    uint32_t Accm;
    // Bit n of the map stands for control n: 0x000A0000 has bits 17 and 19 set, which are 0x11 and
    // 0x13, hence two escapes. All must escape the controls even with an empty map.
    bool All;
    int EscapedControls;  // among 0x01 0x11 0x13 (and 0x00 of the protocol)
  } const cases[] = {{0, false, 0}, {0x000A0000, false, 2}, {0, true, 4}, {0xFFFFFFFF, false, 4}};
  for (const auto& c : cases) {
    const Bytes wire = Stuffed(frame, c.Accm, c.All);
    int escapes = 0;
    // The loop leaves out the first and last bytes, the flags that rightly delimit the frame.
    for (size_t i = 1; i + 1 < wire.size(); ++i) {
      EXPECT_NE(wire[i], 0x7E) << "flag inside the frame";
      // An escaped 0x7D travels as 7D 5D, so each 0x7D on the wire begins exactly one escape.
      if (wire[i] == 0x7D) ++escapes;
    }
    // 0x7E and 0x7D are always escaped; the FCS bytes may add escapes of their own.
    EXPECT_GE(escapes, 2 + c.EscapedControls) << c.Accm;
    TPppDecoder d;
    const Decoded got = Feed(d, wire);
    ASSERT_EQ(got.Frames.size(), 1u);
    EXPECT_EQ(got.Frames[0], frame);
  }
}

TEST(PppFrames, DecoderDropsAndCountsWhatIsNotAGoodFrame) {
  const Bytes good = Stuffed({0xFF, 0x03, 0xC0, 0x21, 0x09, 0x01, 0x00, 0x04});
  Bytes bad_fcs = good;
  // The last byte before the closing flag belongs to the FCS, so the damage leaves the frame's
  // contents and delimiters alone.
  bad_fcs[bad_fcs.size() - 2] ^= 0x01;
  // The closing flag is replaced by an escape with a flag right behind it, the sequence that
  // aborts a frame.
  Bytes aborted(good.begin(), good.end() - 1);
  aborted.push_back(0x7D);
  aborted.push_back(0x7E);
  Bytes too_long = {0x7E};
  // 0x41 needs no escaping, so 1600 wire bytes are 1600 frame bytes.
  for (int i = 0; i < 1600; ++i) too_long.push_back(0x41);
  too_long.push_back(0x7E);
  struct {
    const char* Name;
    Bytes Wire;
    TPppRxEvent Event;
  } const cases[] = {
      {"bad fcs", bad_fcs, TPppRxEvent::kBadFcs},
      {"abort", aborted, TPppRxEvent::kAbort},
      {"short", {0x7E, 0x01, 0x02, 0x03, 0x04, 0x7E}, TPppRxEvent::kShort},
      {"too long", too_long, TPppRxEvent::kTooLong},
  };
  for (const auto& c : cases) {
    // Each case has its own decoder, so the good frame that follows must bring the frame counter
    // to exactly 1.
    TPppDecoder d;
    const Decoded got = Feed(d, c.Wire);
    EXPECT_TRUE(got.Frames.empty()) << c.Name;
    ASSERT_EQ(got.Errors.size(), 1u) << c.Name;
    EXPECT_EQ(got.Errors[0], c.Event) << c.Name;
    // The next frame is received whole.
    const Decoded after = Feed(d, good);
    EXPECT_EQ(after.Frames.size(), 1u) << c.Name;
    EXPECT_EQ(d.Counters.Frames, 1u);
  }
  TPppDecoder d;
  Feed(d, too_long);
  EXPECT_EQ(d.Counters.TooLong, 1u);
  EXPECT_LE(d.Length(), kPppFrameKept);
}

TEST(PppFrames, DoubledEscapeStoresTheEscapedEscapeAndFlagsAloneDoNothing) {
  TPppDecoder d;
  Bytes raw = {0xFF, 0x03, 0xC0, 0x21, 0x5D, 0x42};
  // The FCS covers the unescaped bytes: 7D 7D on the wire stands for 0x7D ^ 0x20 = 0x5D, the fifth
  // byte of raw.
  const uint16_t fcs = static_cast<uint16_t>(~PppFcs(kPppFcsStart, raw.data(), raw.size()));
  Bytes wire = {0x7E, 0x7E, 0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x7D, 0x7D, 0x42};
  // The FCS goes out low byte first.
  wire.push_back(static_cast<uint8_t>(fcs & 0xFF));
  wire.push_back(static_cast<uint8_t>(fcs >> 8));
  wire.push_back(0x7E);
  bool fcs_needs_escape = false;
  // The wire has 13 bytes, so this looks at indices 10 and 11, the two FCS bytes before the
  // closing flag.
  for (size_t i = wire.size() - 3; i < wire.size() - 1; ++i)
    fcs_needs_escape |= wire[i] == 0x7D || wire[i] == 0x7E;
  if (fcs_needs_escape) GTEST_SKIP() << "the FCS of this frame would need escaping";
  const Decoded got = Feed(d, wire);
  ASSERT_EQ(got.Frames.size(), 1u);
  EXPECT_EQ(got.Frames[0], raw);
  EXPECT_TRUE(got.Errors.empty());
}

TEST(PppFrames, ProtocolFieldFullCompressedAndWithoutAddress) {
  struct {
    Bytes Frame;
    bool Ok;
    uint16_t Protocol;
    // Bytes left after the protocol field. An odd first byte ends that field (0x21 gives 0x0021),
    // an even one needs a second (0xC0 0x21 gives 0xC021), which is why a frame ending at 0xC0
    // fails.
    size_t Rest;
  } const cases[] = {
      {{0xFF, 0x03, 0xC0, 0x21, 1, 2}, true, 0xC021, 2},
      {{0xFF, 0x03, 0x21, 0x45}, true, 0x0021, 1},  // compressed protocol after address and control
      {{0x21, 0x45, 0x00}, true, 0x0021, 2},        // address, control and protocol compressed
      {{0x80, 0x21, 0x01}, true, 0x8021, 1},        // address and control compressed
      {{0xFF, 0x03}, false, 0, 0},
      {{0xFF, 0x03, 0xC0}, false, 0, 0},
  };
  for (const auto& c : cases) {
    TPppPacket p;
    ASSERT_EQ(ParsePppFrame(c.Frame.data(), c.Frame.size(), p), c.Ok);
    if (!c.Ok) continue;
    EXPECT_EQ(p.Protocol, c.Protocol);
    EXPECT_EQ(p.Length, c.Rest);
  }
}

TEST(PppFrames, ControlPacketsAndOptionsAreBounded) {
  struct {
    Bytes Packet;
    bool Ok;
    // The length field counts the 4 header bytes: a length of 6 leaves 2 data bytes, though 8
    // bytes were passed.
    size_t Data;
  } const cases[] = {
      {{1, 7, 0, 4}, true, 0},
      {{1, 7, 0, 9, 2, 6, 0, 0}, false, 0},       // longer than the bytes
      {{1, 7, 0, 3}, false, 0},                   // below the header
      {{1, 7, 0, 6, 7, 2, 0xEE, 0xEE}, true, 2},  // padding after the length is left out
  };
  for (const auto& c : cases) {
    TPppControl p;
    ASSERT_EQ(ParsePppControl(c.Packet.data(), c.Packet.size(), p), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(p.DataLength, c.Data);
    }
  }
  // Three options of 2, 2 and 6 bytes fill the 10 bytes exactly.
  const Bytes good = {7, 2, 8, 2, 2, 6, 0, 0, 0, 0};
  EXPECT_TRUE(PppOptionsWellFormed(good.data(), good.size()));
  // An option's length includes its type and length bytes, so 1 and 0 are impossible, and 0 would
  // never advance a walk. The others claim 6 bytes out of 3, or lack the length byte.
  for (const Bytes& bad : {Bytes{7, 1}, Bytes{7, 0}, Bytes{2, 6, 0}, Bytes{7}}) {
    EXPECT_FALSE(PppOptionsWellFormed(bad.data(), bad.size()));
  }
}

TEST(PppFrames, TraceTextsNameCodesAndOptionsAndNeverShowAPassword) {
  const Bytes lcp = {1, 3, 0, 18, 5, 6, 0x12, 0x34, 0x56, 0x78, 7, 2, 2, 6, 0, 0x0A, 0, 0};
  EXPECT_EQ(
      PppTraceText(kPppLcp, lcp.data(), lcp.size()),
      "PPP/LCP  Option!   Id:003 Len:00018 Options: MagicNumber[12345678] ProtCompress ACCM[000A0000] ");
  const Bytes ipcp = {3, 9, 0, 16, 3, 6, 10, 0, 0, 1, 129, 6, 8, 8, 4, 4};
  EXPECT_EQ(PppTraceText(kPppIpcp, ipcp.data(), ipcp.size()),
            "PPP/IPCP OptionNAK Id:009 Len:00016 Options: IPAddress  [10.0.0.1] IPPrimDNS  [8.8.4.4] ");
  const Bytes pap = {1, 2, 0, 14, 3, 'b', 'o', 'b', 5, 's', 'e', 'c', 'r', 't'};
  const std::string pap_line = PppTraceText(kPppPap, pap.data(), pap.size());
  // The mask has eight stars for a five-letter password, so it does not give away the length.
  EXPECT_EQ(pap_line, "PPP/PAP  Request   Id:002 Len:00014 Log:\"bob\" PSW:\"********\"");
  EXPECT_EQ(pap_line.find("secrt"), std::string::npos);
  const Bytes bad_pap = {1, 2, 0, 9, 9, 's', 'e', 'c', 'r'};  // the identity runs past the packet
  EXPECT_EQ(PppTraceText(kPppPap, bad_pap.data(), bad_pap.size()),
            "PPP/PAP  Request   Id:002 Len:00009 Log:\"\" PSW:\"********\"");
  // The first data byte is the size of the challenge value, here 2; what follows the value is the
  // name.
  const Bytes chap = {1, 1, 0, 9, 2, 0xAB, 0xCD, 'x', 'y'};
  EXPECT_EQ(PppTraceText(kPppChap, chap.data(), chap.size()),
            "PPP/CHAP Challenge Id:001 Len:00009 Challenge:\"AB|CD\" Who:\"xy\"");
  // Two bytes are too few for a control header or an IP header: the unknown protocol is dumped as
  // hex, IP gives an error text.
  const Bytes odd = {0x42, 0x43};
  EXPECT_EQ(PppTraceText(0x0057, odd.data(), odd.size()), "PPP/???  [4243]");
  EXPECT_EQ(PppTraceText(kPppIp, odd.data(), odd.size()), "PPP/IP Error ####");
  const Bytes unknown_code = {42, 1, 0, 4};
  // The expected text is split between question marks because two of them followed by a
  // parenthesis form a trigraph.
  EXPECT_EQ(PppTraceText(kPppLcp, unknown_code.data(), 4),
            "PPP/LCP  ?"
            "?(042)?"
            "? Id:001 Len:00004 []");
}

TEST(PppFrames, RandomFramesSurviveStuffingUnderAnyMap) {
  // The fixed seed makes mt19937 yield the same numbers on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // Sizes run from 5 to 1504 bytes.
    Bytes frame(5 + rng() % 1500);
    for (auto& b : frame) b = static_cast<uint8_t>(rng());
    TPppDecoder d;
    const Decoded got = Feed(d, Stuffed(frame, static_cast<uint32_t>(rng()), (rng() & 1) != 0));
    ASSERT_EQ(got.Frames.size(), 1u);
    ASSERT_EQ(got.Frames[0], frame);
  }
}

}  // namespace ppp_frames_test
