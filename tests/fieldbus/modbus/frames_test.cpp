// The Modbus codec: the checks of the three framings, the stream cutting (split and merged reads, noise),
// the request and answer forms and the quantity limits a slave enforces.
#include "fieldbus/modbus/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/conversions.h"

using namespace modbus;

namespace {

// Copies the characters one for one into bytes. A std::string passes its full length, so the zero
// bytes inside a wrapped TCP or RTU frame are kept.
std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Reads the digits two at a time. A space is accepted only between pairs, because only the first
// character of each pair is tested for it, and a lone digit left at the end is dropped.
std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      // Stepping back one and then letting the loop add two moves on by a single character. In "01
      // 2B" the space at index 2 sets i to 1, and the next pass starts at 3, on "2B". At index 0
      // the unsigned value wraps round and still lands on 1.
      --i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(HexDigitValue(hex[i]) << 4 | HexDigitValue(hex[i + 1])));
  }
  return out;
}

// Takes the unit address and the PDU without any check or header, since WrapFrame adds what the
// framing needs. The transaction shows only in the TCP framing. The copy is not bounded here, so
// the hex text must fit in adu.Bytes.
std::string Wrapped(TFraming framing, std::string_view adu_hex, uint16_t transaction = 0) {
  TAdu adu;
  const auto b = Hex(adu_hex);
  std::copy(b.begin(), b.end(), adu.Bytes.begin());
  adu.Size = b.size();
  adu.Transaction = transaction;
  std::string out;
  WrapFrame(framing, adu, out);
  return out;
}

// The device reply 1B 39 72, matched only when it is exactly three bytes long. CutFrame takes this
// function as its optional last argument and drops what it recognises instead of refusing it.
bool EscReply(std::span<const uint8_t> b) {
  return b.size() == 3 && b[0] == 27 && b[1] == 57 && b[2] == 114;
}

}  // namespace

// The CRC value 0xCDC5 goes on the wire low byte first, as C5 CD. The LRC is the two's complement
// of the byte sum: 01+03+01 is 05, which gives FB. TCP has no check, only a header whose length,
// 6, counts the unit and the five PDU bytes.
TEST(ModbusFrames, ChecksOfTheFramings) {
  EXPECT_EQ(Crc16(Hex("01030000000A")), 0xCDC5);
  EXPECT_EQ(Lrc(Hex("0103000000 01")), 0xFB);
  EXPECT_EQ(HexTrace(Bytes(Wrapped(kFramingRtu, "01030000000A"))), "01|03|00|00|00|0A|C5|CD");
  EXPECT_EQ(Wrapped(kFramingAscii, "0103000000 01"), ":010300000001FB\r\n");
  EXPECT_EQ(HexTrace(Bytes(Wrapped(kFramingTcp, "0103000000 01", 0x1234))),
            "12|34|00|00|00|06|01|03|00|00|00|01");
  // The ASCII frame carries the whole ADU, however long.
  std::string long_adu = "0110000000 7BF6";
  // The seven bytes already there announce 0x7B = 123 registers and 0xF6 = 246 data bytes, so
  // exactly 246 bytes must follow for the request to be consistent.
  for (int i = 0; i < 246; ++i) long_adu += "AB";
  const std::string ascii = Wrapped(kFramingAscii, long_adu);
  // The colon, two digits for each of the 253 ADU bytes and for the LRC, then CR LF: 1 + 508 + 2 =
  // 511 characters.
  EXPECT_EQ(ascii.size(), 1 + 2 * (7 + 246 + 1) + 2u);
  TAdu adu;
  const auto wire = Bytes(ascii);
  // Cutting the same frame again must give back all 253 bytes, with the LRC verified and left out
  // of the size.
  EXPECT_EQ(CutFrame(kFramingAscii, kRoleSlave, wire, adu).Result, kCutFrame);
  EXPECT_EQ(adu.Size, 7 + 246u);
}

// Each row gives CutFrame one buffer and states the outcome, the bytes it takes from the front,
// the trace marker and the resulting ADU size. That size leaves out the TCP header or the check,
// so 12 bytes of TCP, 8 of RTU and 17 characters of ASCII all give 6.
TEST(ModbusFrames, CuttingStreams) {
  struct Case {
    const char* Name;
    TFraming Framing;
    TRole Role;
    std::vector<uint8_t> Bytes;
    TCutResult Result;
    size_t Consumed;
    std::string Marker;
    size_t AduSize;
  };
  const auto tcp = Bytes(Wrapped(kFramingTcp, "0103000000 01", 7));
  auto two_tcp = tcp;
  two_tcp.insert(two_tcp.end(), tcp.begin(), tcp.end());
  auto bad_protocol = tcp;
  // Byte 3 is the low byte of the protocol identifier, which is zero in Modbus TCP.
  bad_protocol[3] = 1;
  auto short_length = tcp;
  short_length[5] = 5;  // one byte short: the rest waits as the start of the next frame
  auto zero_length = tcp;
  zero_length[5] = 0;
  const auto rtu_request = Bytes(Wrapped(kFramingRtu, "01030000000A"));
  auto bad_crc = rtu_request;
  // Flips one bit in the last CRC byte. The frame still has its full length, so it must be refused
  // and consumed, not kept waiting for more bytes.
  bad_crc[7] ^= 1;
  // The length of this request depends on its byte count: 7 bytes up to and including the count, 4
  // of data and 2 of CRC make 13.
  const auto rtu_write = Bytes(Wrapped(kFramingRtu, "011000000002043F9DF3B6"));
  const auto rtu_answer = Bytes(Wrapped(kFramingRtu, "0103040001FFFE"));
  const auto rtu_exception = Bytes(Wrapped(kFramingRtu, "018302"));
  const auto ascii = Bytes(":010300000001FB\r\n");
  const auto unknown = Bytes(Wrapped(kFramingRtu, "01 2B 0E 01 00"));
  // Only 7 of these 15 bytes may be consumed: the cut has to stop at the first matching check and
  // leave the following read whole.
  auto unknown_then_read = unknown;
  unknown_then_read.insert(unknown_then_read.end(), rtu_request.begin(), rtu_request.end());
  // Function 17 comes in two lengths, 2 bytes without data and 6 with a start and a quantity, and
  // both forms must be cut correctly from the same function code.
  const auto report = Bytes(Wrapped(kFramingRtu, "01 11"));
  const auto read17 = Bytes(Wrapped(kFramingRtu, "01 11 0000 0002"));
  // Two bytes longer than the largest ADU, with an unserved function and no matching check. The
  // cutter has to give up and consume it all, or a slave would wait for an end that never comes.
  std::vector<uint8_t> unchecked(kAduMax + 2, 0x2B);
  unchecked[0] = 1;
  // A row that needs more bytes consumes nothing, so the caller can add to the same buffer and try
  // again. Refused and ignored rows consume at least one byte, which lets the caller move past
  // them.
  const Case cases[] = {
      {"tcp whole", kFramingTcp, kRoleSlave, tcp, kCutFrame, 12, "", 6},
      {"tcp split: header only",
       kFramingTcp,
       kRoleSlave,
       {tcp.begin(), tcp.begin() + 5},
       kCutNeedMore,
       0,
       "",
       0},
      {"tcp split: body short",
       kFramingTcp,
       kRoleSlave,
       {tcp.begin(), tcp.begin() + 10},
       kCutNeedMore,
       0,
       "",
       0},
      {"tcp merged: first of two", kFramingTcp, kRoleSlave, two_tcp, kCutFrame, 12, "", 6},
      {"tcp protocol 1", kFramingTcp, kRoleSlave, bad_protocol, kCutRefused, 12, "#Protocol# ", 0},
      {"tcp length 5", kFramingTcp, kRoleSlave, short_length, kCutFrame, 11, "", 5},
      {"tcp length 0", kFramingTcp, kRoleSlave, zero_length, kCutRefused, 12, "#Length# ", 0},
      {"rtu request", kFramingRtu, kRoleSlave, rtu_request, kCutFrame, 8, "", 6},
      {"rtu request split",
       kFramingRtu,
       kRoleSlave,
       {rtu_request.begin(), rtu_request.begin() + 6},
       kCutNeedMore,
       0,
       "",
       0},
      {"rtu bad crc", kFramingRtu, kRoleSlave, bad_crc, kCutRefused, 8, "#CRC# ", 0},
      {"rtu write 16", kFramingRtu, kRoleSlave, rtu_write, kCutFrame, 13, "", 11},
      // A request of a function the slave does not serve ends where its check matches, to be answered.
      {"rtu unknown request", kFramingRtu, kRoleSlave, unknown, kCutFrame, 7, "", 5},
      {"rtu unknown request and the next", kFramingRtu, kRoleSlave, unknown_then_read, kCutFrame, 7, "", 5},
      {"rtu unknown request split",
       kFramingRtu,
       kRoleSlave,
       {unknown.begin(), unknown.begin() + 5},
       kCutNeedMore,
       0,
       "",
       0},
      {"rtu report of the server's identity", kFramingRtu, kRoleSlave, report, kCutFrame, 4, "", 2},
      {"rtu function 17 with its data", kFramingRtu, kRoleSlave, read17, kCutFrame, 8, "", 6},
      {"rtu unknown without a check", kFramingRtu, kRoleSlave, unchecked, kCutRefused, kAduMax + 2,
       "#Unknown# ", 0},
      {"rtu unknown answer", kFramingRtu, kRoleMaster, unknown, kCutRefused, 7, "#Unknown# ", 0},
      {"rtu answer", kFramingRtu, kRoleMaster, rtu_answer, kCutFrame, 9, "", 7},
      {"rtu exception", kFramingRtu, kRoleMaster, rtu_exception, kCutFrame, 5, "", 3},
      {"rtu function 0 without check", kFramingRtu, kRoleMaster, Hex("01000102"), kCutFrame, 4, "", 4},
      {"rtu escape reply", kFramingRtu, kRoleMaster, Hex("1B3972"), kCutIgnored, 3, "", 0},
      {"ascii", kFramingAscii, kRoleSlave, ascii, kCutFrame, 17, "", 6},
      {"ascii lower case digits", kFramingAscii, kRoleSlave, Bytes(":010300000001fb\r\n"), kCutFrame, 17, "",
       6},
      {"ascii noise before ':'", kFramingAscii, kRoleSlave, Bytes("xx:0103"), kCutIgnored, 2, "", 0},
      {"ascii without CR", kFramingAscii, kRoleSlave, Bytes(":0103000000"), kCutNeedMore, 0, "", 0},
      {"ascii bad lrc", kFramingAscii, kRoleSlave, Bytes(":010300000001FC\r\n"), kCutRefused, 17, "#CRC# ",
       0},
      {"ascii odd digits", kFramingAscii, kRoleSlave, Bytes(":010300000001F\r\n"), kCutRefused, 16, "#CRC# ",
       0},
      {"ascii bad digit", kFramingAscii, kRoleSlave, Bytes(":01030000000XFB\r\n"), kCutRefused, 17, "#CRC# ",
       0},
  };
  for (const Case& c : cases) {
    // A new ADU for each row, so that the expected size 0 of a row without a frame cannot be
    // hidden by the size left from the row before.
    TAdu adu;
    const TCut cut = CutFrame(c.Framing, c.Role, c.Bytes, adu, EscReply);
    EXPECT_EQ(cut.Result, c.Result) << c.Name;
    EXPECT_EQ(cut.Consumed, c.Consumed) << c.Name;
    EXPECT_EQ(std::string(cut.Marker), c.Marker) << c.Name;
    EXPECT_EQ(adu.Size, c.AduSize) << c.Name;
  }
}

// Both frames arrive in one buffer and share one TAdu, so the transaction must be read after each
// cut, before the next one overwrites it. The loop ends only if the consumed counts add up to the
// whole stream.
TEST(ModbusFrames, TcpTransactionsAreKeptFrameByFrame) {
  auto stream = Bytes(Wrapped(kFramingTcp, "0103000000 01", 1) + Wrapped(kFramingTcp, "01 06 0001 0102", 2));
  std::span<const uint8_t> rest(stream);
  std::vector<uint16_t> seen;
  TAdu adu;
  while (!rest.empty()) {
    const TCut cut = CutFrame(kFramingTcp, kRoleSlave, rest, adu);
    ASSERT_EQ(cut.Result, kCutFrame);
    seen.push_back(adu.Transaction);
    rest = rest.subspan(cut.Consumed);
  }
  EXPECT_EQ(seen, (std::vector<uint16_t>{1, 2}));
}

TEST(ModbusFrames, NoiseNeverStallsOrGrows) {
  // 1 MB of pseudo-random noise through every framing: every cut consumes, and what waits stays bounded.
  std::vector<uint8_t> noise(1 << 20);
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  uint32_t x = 12345;
  for (auto& b : noise) {
    x = x * 1103515245 + 12345;
    // Takes bits 16 to 23, because the low bits of a generator modulo a power of two repeat after
    // short periods.
    b = static_cast<uint8_t>(x >> 16);
  }
  for (TFraming framing : {kFramingRtu, kFramingAscii, kFramingTcp}) {
    for (TRole role : {kRoleMaster, kRoleSlave}) {
      std::vector<uint8_t> pending;
      for (size_t at = 0; at < noise.size(); at += 61) {
        // The noise size is not a multiple of 61, so the last piece is shorter and its end has to
        // be clamped.
        pending.insert(pending.end(), noise.begin() + at, noise.begin() + std::min(noise.size(), at + 61));
        for (;;) {
          TAdu adu;
          const TCut cut = CutFrame(framing, role, pending, adu);
          if (cut.Result == kCutNeedMore) break;
          // A cut that neither asks for more nor consumes anything would keep this inner loop
          // running forever.
          ASSERT_GT(cut.Consumed, 0u);
          pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(cut.Consumed));
        }
        // Checked once the cutter asks for more, so this bounds what a connection can be left
        // holding between two reads.
        ASSERT_LE(pending.size(), kAsciiMax + 61) << int(framing);
      }
    }
  }
}

// ParseRequest sees the ADU after cutting, without check or header, and returns 0 for a request it
// accepts or else the exception code to answer.
TEST(ModbusFrames, RequestsASlaveRefuses) {
  struct Case {
    const char* Hex;
    uint8_t Exception;
  };
  // Limits are tested on both sides, such as 0x7D = 125 and 0x7E = 126 registers. For function 0F,
  // 0x0A = 10 coils need two data bytes, so a byte count of 1 is refused.
  const Case cases[] = {
      {"01 03 0000 0001", 0},
      {"01 03 0000 007D", 0},
      {"01 03 0000 0000", kExceptionData},  // quantity 0
      {"01 03 0000 007E", kExceptionData},  // over 125 registers
      {"01 01 0000 07D0", 0},
      {"01 01 0000 07D1", kExceptionData},  // over 2000 bits
      {"01 05 0001 FF00", 0},
      {"01 05 0001 1234", kExceptionData},     // a coil takes FF 00 or 00 00
      {"01 05 0001 FF00 00", kExceptionData},  // a byte after the value
      {"01 06 0001 0007 FF", kExceptionData},
      {"01 06 0001", kExceptionData},
      {"01 03 0000 0001 00", kExceptionData},
      {"01 14 07 06 0004 0001 0002", kExceptionData},  // byte count and a sub-request
      {"01 10 0000 0002 04 00010002", 0},
      {"01 10 0000 0002 03 000100", kExceptionData},  // byte count does not match the quantity
      {"01 10 0000 0002 04 000100", kExceptionData},  // bytes missing
      {"01 0F 0000 000A 02 FF03", 0},
      {"01 0F 0000 000A 01 FF", kExceptionData},
      {"01 2B 0E01", kExceptionFunction},  // a function the slave does not serve
      {"01 11", kExceptionFunction},       // the report of the server's identity
      {"01 11 0000 0002", 0},              // 17 with its data reads four-byte values
      {"01 03 00", kExceptionData},
  };
  for (const Case& c : cases) {
    TAdu adu;
    const auto b = Hex(c.Hex);
    std::copy(b.begin(), b.end(), adu.Bytes.begin());
    adu.Size = b.size();
    TPdu pdu;
    EXPECT_EQ(ParseRequest(adu, pdu), c.Exception) << c.Hex;
  }
}

TEST(ModbusFrames, AnswersAMasterChecks) {
  // The answer is judged against this request: two registers of function 3 call for a byte count
  // of exactly 4.
  TPdu asked;
  asked.Function = 3;
  asked.Quantity = 2;
  struct Case {
    const char* Hex;
    uint8_t Result;
    std::string Marker;
  };
  // 0 means accepted and 0xFF refused with a marker. An exception from the slave comes back as its
  // code with the top bit set, so code 02 gives 0x82.
  const Case cases[] = {
      {"01 03 04 00010002", 0, ""},
      {"01 03 02 0001", 0xFF, "#Length# "},  // one register where two were asked
      {"01 03 04 0001", 0xFF, "#Length# "},  // bytes missing
      {"01 04 04 00010002", 0xFF, "#Rejected# "},
      {"01 83 02", 0x82, ""},
  };
  for (const Case& c : cases) {
    TAdu adu;
    const auto b = Hex(c.Hex);
    std::copy(b.begin(), b.end(), adu.Bytes.begin());
    adu.Size = b.size();
    TPdu pdu;
    const char* marker = "";
    EXPECT_EQ(ParseAnswer(adu, asked, pdu, marker), c.Result) << c.Hex;
    // The marker is compared only for refused answers; in the other rows its column is not
    // checked.
    if (c.Result == 0xFF) {
      EXPECT_EQ(std::string(marker), c.Marker) << c.Hex;
    }
  }
}
