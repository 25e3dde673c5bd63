/*
 * Checks the SNMP wire format in both directions, from single BER pieces up to whole messages.
 * Expected bytes are written as hexadecimal text, which Bytes turns into raw input and Hex
 * produces from output, so a mismatch prints readably. The tests on sub-identifiers, lengths,
 * elements, object identifiers and integers come first, because the message tests build on those
 * pieces. Message tests encode and then decode into a second object, or feed the decoder bytes put
 * together by hand where the encoder would not produce them. The last ones cover the limits on an
 * answer: GetBulk planning, dropping bindings to fit one message, and the leading bindings of a
 * trap.
 */
#include "net/snmp/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/conversions.h"

namespace {

// Bytes from hexadecimal pairs separated by blanks ("30 0A 02").
std::string Bytes(std::string_view hex) {
  std::string out;
  // A pair is read at i and i + 1, and the extra step after it moves on to the next blank or pair.
  // The bound i + 1 < size keeps the second digit inside the text, so an empty string gives no
  // bytes and a lone last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); ++i) {
    if (hex[i] == ' ') continue;
    out.push_back(static_cast<char>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1])));
    ++i;
  }
  return out;
}

// A GetRequest as a manager lays it out, of any size (the encoder stops at the largest message).
std::string GetRequestBytes(int32_t version, size_t bindings) {
  // An element's length stands before its content, so the message is built from the inside out:
  // binding, list, PDU, body, outer sequence. AppendElement adds to its target, which is why bind
  // is cleared for each binding; oid is not cleared and relies on OidTextToBytes replacing what it
  // held.
  std::string list, oid, bind;
  for (size_t i = 0; i < bindings; ++i) {
    OidTextToBytes("1.3.6.1.4.1.58314.9." + std::to_string(i + 1) + ".0", oid);
    bind.clear();
    AppendElement(bind, kBerOid, oid);
    AppendElement(bind, kBerNull, "");
    AppendElement(list, kBerSequence, bind);
  }
  std::string pdu, body, out;
  // The request id 4711, then error status and error index, both 0 in a request. The tooBig test
  // looks for 4711 in the answer.
  for (int32_t field : {4711, 0, 0}) AppendElement(pdu, kBerInteger, BerIntegerContent(field));
  AppendElement(pdu, kBerSequence, list);
  AppendElement(body, kBerInteger, BerIntegerContent(version));
  AppendElement(body, kBerOctetString, "ro-secret");
  AppendElement(body, kSnmpGetRequest, pdu);
  AppendElement(out, kBerSequence, body);
  return out;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  // The blank goes in front of a byte only once something has been written, so the result has none
  // at either end and compares directly with the table texts.
  for (char c : bytes) out += (out.empty() ? "" : " ") + ByteToHex(static_cast<uint8_t>(c));
  return out;
}

// A sub-identifier is written in groups of seven bits, highest first, with the top bit set on each
// byte but the last. For 58314 the groups are 3, 71 and 74 (3 * 16384 + 71 * 128 + 74), which
// gives 83 C7 4A. The rows sit on both sides of the points where another byte is needed.
TEST(SnmpBer, SubIdentifiersEncodeAndDecodeBothWays) {
  struct TRow {
    uint32_t Value;
    const char* Hex;
  } rows[] = {{0, "00"},
              {127, "7F"},
              {128, "81 00"},
              {16383, "FF 7F"},
              {16384, "81 80 00"},
              {58314, "83 C7 4A"},
              {0xFFFFFFFFu, "8F FF FF FF 7F"}};
  for (const TRow& r : rows) {
    std::string out;
    EncodeSubIdentifier(r.Value, out);
    EXPECT_EQ(Hex(out), r.Hex) << r.Value;
    size_t pos = 0;
    // Starts at 1 so that the row for 0 passes only if the decoder really stores its result.
    uint32_t back = 1;
    ASSERT_TRUE(DecodeSubIdentifier(out, pos, back)) << r.Value;
    EXPECT_EQ(back, r.Value);
    EXPECT_EQ(pos, out.size());
  }
  // Above 32 bits, or cut in the middle: refused, the position untouched.
  for (const char* bad : {"90 80 80 80 00", "81 80", "FF FF FF FF FF 7F"}) {
    size_t pos = 0;
    uint32_t v = 0;
    // 90 80 80 80 00 carries 16 in its top group, and 16 * 2^28 is 2^32, one more than the largest
    // value. 81 80 ends while the top bit still promises another byte.
    EXPECT_FALSE(DecodeSubIdentifier(Bytes(bad), pos, v)) << bad;
    EXPECT_EQ(pos, 0u);
  }
}

// A length below 128 is a single byte. Above that the first byte is 80 plus the number of length
// bytes that follow, so 82 01 00 means two bytes holding 256. Leading zeros are accepted up to
// four length bytes, and 80 alone reads as 0 with one byte consumed.
TEST(SnmpBer, LengthsInShortAndLongFormAndTheirLimits) {
  struct TRow {
    const char* Hex;
    bool Ok;
    uint32_t Length;
    size_t Pos;
  } rows[] = {
      {"05", true, 5, 1},
      {"7F", true, 127, 1},
      {"81 80", true, 128, 2},
      {"82 01 00", true, 256, 3},
      {"84 00 01 00 00", true, 65536, 5},
      {"80", true, 0, 1},
      {"85 00 00 00 01 00", false, 0, 0},  // more than four length bytes
      {"82 01", false, 0, 0},              // cut
      {"", false, 0, 0},
  };
  for (const TRow& r : rows) {
    size_t pos = 0;
    uint32_t length = 0;
    EXPECT_EQ(DecodeLength(Bytes(r.Hex), pos, length), r.Ok) << r.Hex;
    EXPECT_EQ(length, r.Length) << r.Hex;
    EXPECT_EQ(pos, r.Pos) << r.Hex;
  }
  // The sizes lie around the steps where the length field grows, so an encoder that picks the
  // wrong form fails here.
  for (size_t n : {0u, 127u, 128u, 255u, 256u, 65535u, 70000u}) {
    std::string out;
    AppendLength(out, n);
    size_t pos = 0;
    uint32_t back = 0;
    ASSERT_TRUE(DecodeLength(out, pos, back));
    EXPECT_EQ(back, n);
    // The count includes the leading byte: 70000 is 01 11 70 in hexadecimal and is written 83 01
    // 11 70, four bytes.
    EXPECT_EQ(out.size(), n < 128 ? 1u : (n < 256 ? 2u : (n < 65536 ? 3u : 4u)));
  }
}

// ReadElement turns the content into text according to the tag, so the same bytes can read
// differently: FF FF FF FF is 4294967295 under a counter tag but would be -1 as a signed integer.
// In the row for 2.999.1 the bytes 88 37 are 8 * 128 + 55 = 1079, and taking off 80 for the
// leading 2 leaves 999.
TEST(SnmpBer, ElementsReadAsTextByTag) {
  struct TRow {
    const char* Hex;
    uint8_t Tag;
    std::string Text;
  } rows[] = {
      {"02 01 FF", kBerInteger, "-1"},
      {"02 02 00 80", kBerInteger, "128"},
      {"02 01 80", kBerInteger, "-128"},
      {"02 04 7F FF FF FF", kBerInteger, "2147483647"},
      {"0A 01 03", kBerEnumerated, "3"},
      // The application integers are unsigned: 2^31 and above are not negative.
      {"41 04 FF FF FF FF", kBerCounter32, "4294967295"},
      {"41 04 80 00 00 00", kBerCounter32, "2147483648"},
      {"43 05 00 FF FF FF FF", kBerTimeTicks, "4294967295"},
      {"47 04 B2 D0 5E 00", kBerUInteger32, "3000000000"},
      {"42 02 01 2C", kBerGauge32, "300"},
      {"40 04 C0 A8 01 0A", kBerIpAddress, "192.168.1.10"},
      {"06 08 2B 06 01 02 01 01 03 00", kBerOid, "1.3.6.1.2.1.1.3.0"},
      {"06 03 88 37 01", kBerOid, "2.999.1"},  // a first sub-identifier of two bytes splits too
      {"04 03 61 62 63", kBerOctetString, "abc"},
      {"05 00", kBerNull, ""},
      {"44 02 01 02", kBerOpaque, "\x01\x02"},
  };
  for (const TRow& r : rows) {
    std::string data = Bytes(r.Hex);
    size_t pos = 0;
    uint8_t tag = 0;
    // The filler shows that a NULL element really empties the text instead of leaving the old one.
    std::string text = "x";
    ASSERT_TRUE(ReadElement(data, pos, tag, text)) << r.Hex;
    EXPECT_EQ(tag, r.Tag) << r.Hex;
    EXPECT_EQ(text, r.Text) << r.Hex;
    EXPECT_EQ(pos, data.size()) << r.Hex;
  }
}

// For a sequence only the tag and length are consumed, so a caller walks nested data with repeated
// calls and no recursion. Primitive elements are passed over whole.
TEST(SnmpBer, ASequenceIsEnteredAndABadElementIsNotRead) {
  std::string data = Bytes("30 04 05 00 02 00");
  size_t pos = 0;
  uint8_t tag = 0;
  std::string text;
  ASSERT_TRUE(ReadElement(data, pos, tag, text));
  EXPECT_EQ(tag, kBerSequence);
  EXPECT_EQ(pos, 2u);  // on the first inner element
  ASSERT_TRUE(ReadElement(data, pos, tag, text));
  EXPECT_EQ(tag, kBerNull);
  EXPECT_EQ(pos, 4u);
  // At the end: NULL and an empty text, the position kept.
  pos = data.size();
  text = "x";
  EXPECT_TRUE(ReadElement(data, pos, tag, text));
  EXPECT_EQ(tag, kBerNull);
  EXPECT_EQ(text, "");
  // Content past the end, an overlong length field, a multi-byte tag: refused, nothing consumed.
  for (const char* bad : {"04 05 61 62", "04 85 00 00 00 00 01 61", "1F 01 00", "04 84 FF FF FF FF 61"}) {
    data = Bytes(bad);
    pos = 0;
    // The last input claims 2^32 - 1 content bytes. Added to the position in 32 bits that would
    // wrap to a small number, so the bound has to hold without such a sum. In 1F the five low bits
    // are all set, which announces a tag continuing in further bytes.
    EXPECT_FALSE(ReadElement(data, pos, tag, text)) << bad;
    EXPECT_EQ(pos, 0u) << bad;
    EXPECT_EQ(text, "") << bad;
  }
  // A long octet string is cut to 255 characters.
  std::string big;
  AppendElement(big, kBerOctetString, std::string(300, 'a'));
  pos = 0;
  ASSERT_TRUE(ReadElement(big, pos, tag, text));
  EXPECT_EQ(text.size(), 255u);
  // The position passes all 300 content bytes although the text is cut; otherwise the next read
  // would start in the middle of the string.
  EXPECT_EQ(pos, big.size());
}

TEST(SnmpBer, ObjectIdentifierTextsParseFoldAndOrder) {
  struct TRow {
    const char* Text;
    bool Ok;
    const char* Hex;
  } rows[] = {
      {"1.3.6.1.4.1.58314.1.2", true, "2B 06 01 04 01 83 C7 4A 01 02"},
      {".1.3.6.1.2.1.1.5.0", true, "2B 06 01 02 01 01 05 00"},
      {"2.5.4", true, "55 04"},
      {"0.0", true, "00"},
      {"", false, ""},
      {"1", false, ""},
      {"1..3", false, ""},
      {"1.3.", false, ""},
      {"1.3.x", false, ""},
      {"3.1", false, ""},
      {"1.40", false, ""},
      {"1.3.4294967296", false, ""},
  };
  for (const TRow& r : rows) {
    std::string bytes;
    EXPECT_EQ(OidTextToBytes(r.Text, bytes), r.Ok) << r.Text;
    if (r.Ok) {
      EXPECT_EQ(Hex(bytes), r.Hex) << r.Text;
    }
  }
  std::string many = "1.3";
  // Together with 1.3 this makes 128 numbers, the most that is accepted; one more is refused.
  for (int i = 0; i < 126; ++i) many += ".1";
  std::string bytes;
  EXPECT_TRUE(OidTextToBytes(many, bytes));
  EXPECT_FALSE(OidTextToBytes(many + ".1", bytes));
  // 129 sub-identifiers in received bytes are refused too.
  std::string text;
  EXPECT_FALSE(OidBytesToText(std::string(129, '\x01'), text));
  // The first byte 01 splits into 0.1, so 127 bytes give 128 numbers, which is still allowed.
  EXPECT_TRUE(OidBytesToText(std::string(127, '\x01'), text));

  // Order goes number by number, not by text: 2 comes before 10. The first difference decides
  // whatever the lengths, and an identifier that is the beginning of another comes before it.
  std::vector<uint32_t> a, b;
  struct TOrder {
    const char* A;
    const char* B;
    int Sign;
  } orders[] = {{"1.3.6.1.2", "1.3.6.1.10", -1},
                {"1.3.6.1", "1.3.6.1.0", -1},
                {"1.3.6", "1.3.6", 0},
                {"1.3.7", "1.3.6.9.9", 1}};
  for (const TOrder& o : orders) {
    ASSERT_TRUE(ParseOid(o.A, a));
    ASSERT_TRUE(ParseOid(o.B, b));
    int c = CompareOid(a, b);
    // Only the sign is compared, so CompareOid may return any negative or positive number.
    EXPECT_EQ((c > 0) - (c < 0), o.Sign) << o.A << " " << o.B;
  }
}

// The content is two's complement, so the top bit of the first byte is the sign. 128 needs a
// leading 00 because 80 alone means -128, and -129 no longer fits one byte and becomes FF 7F.
TEST(SnmpBer, IntegerContentsUseAsFewBytesAsTheValueNeeds) {
  struct TRow {
    int64_t Value;
    const char* Hex;
  } rows[] = {{0, "00"},
              {1, "01"},
              {127, "7F"},
              {128, "00 80"},
              {300, "01 2C"},
              {200, "00 C8"},
              {40000, "00 9C 40"},
              {-5, "FB"},
              {-128, "80"},
              {-129, "FF 7F"},
              {4294967295LL, "00 FF FF FF FF"}};
  for (const TRow& r : rows) EXPECT_EQ(Hex(BerIntegerContent(r.Value)), r.Hex) << r.Value;
}

TEST(SnmpMessage, AGetRequestEncodesAsTheProtocolLaysItOut) {
  TSnmpMessage m;
  m.Version = kSnmpVersion1;
  m.Community = "c";
  m.Pdu = kSnmpGetRequest;
  m.RequestId = 1;
  m.Bindings.push_back({"1.3.6.1.2.1.1.5.0", kBerNull, ""});
  std::string out;
  ASSERT_TRUE(EncodeSnmpMessage(m, out));
  // The lengths nest: the binding holds 12 bytes (0C), the list 14 (0E), the PDU three integers of
  // 3 bytes plus the 16 of the list, 25 (19), and the message 3 + 3 + 27 = 33 (21). The error
  // fields were not set and go out as 0.
  EXPECT_EQ(
      Hex(out),
      "30 21 02 01 00 04 01 63 A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 01 02 01 01 05 00 "
      "05 00");
  TSnmpMessage back;
  ASSERT_TRUE(DecodeSnmpMessage(out, back));
  EXPECT_EQ(back.Community, "c");
  EXPECT_EQ(back.Pdu, kSnmpGetRequest);
  EXPECT_EQ(back.RequestId, 1);
  ASSERT_EQ(back.Bindings.size(), 1u);
  EXPECT_EQ(back.Bindings[0].Oid, "1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(back.Bindings[0].Tag, kBerNull);
}

TEST(SnmpMessage, LargeMessagesUseLongFormLengthsBothWays) {
  TSnmpMessage m;
  m.Version = kSnmpVersion2c;
  m.Community = "public";
  m.Pdu = kSnmpGetResponse;
  m.RequestId = 0x12345678;
  for (int i = 1; i <= 8; ++i)
    m.Bindings.push_back(
        {"1.3.6.1.4.1.58314.1." + std::to_string(i), kBerOctetString, std::string(200, 'x')});
  std::string out;
  ASSERT_TRUE(EncodeSnmpMessage(m, out));
  // The eight texts alone are 1600 bytes, so the outer length cannot fit the one-byte forms.
  EXPECT_GT(out.size(), 1600u);
  EXPECT_EQ(static_cast<uint8_t>(out[1]), 0x82);  // the outer length in two bytes
  TSnmpMessage back;
  ASSERT_TRUE(DecodeSnmpMessage(out, back));
  EXPECT_EQ(back.RequestId, 0x12345678);
  ASSERT_EQ(back.Bindings.size(), 8u);
  EXPECT_EQ(back.Bindings[7].Content, std::string(200, 'x'));
  // Beyond the message cap the encoder refuses.
  m.Bindings.assign(30, {"1.3.6.1.4.1.58314.1.1", kBerOctetString, std::string(200, 'y')});
  // Thirty texts of 200 bytes come to 6000 bytes before any tag or length is added.
  EXPECT_FALSE(EncodeSnmpMessage(m, out));
}

TEST(SnmpMessage, MalformedMessagesAreRefused) {
  // Version and PDU are left at the defaults of TSnmpMessage, which must therefore make a message
  // that encodes.
  TSnmpMessage good;
  good.Community = "public";
  good.Bindings.push_back({"1.3.6.1.2.1.1.5.0", kBerNull, ""});
  std::string ok;
  ASSERT_TRUE(EncodeSnmpMessage(good, ok));
  TSnmpMessage m;
  // The undamaged message has to decode first, so that the two rows derived from it fail because
  // of the byte removed or added.
  ASSERT_TRUE(DecodeSnmpMessage(ok, m));
  // Some rows are wrong in a way a lax reader would miss. The overlong outer length has nine
  // length bytes but a value of 3, which matches the data. The five-byte version is 2^32, whose
  // low 32 bits are 0, the number of version 1. In the sub-identifier row all the enclosing
  // lengths agree.
  struct TRow {
    const char* Why;
    std::string Data;
  } rows[] = {
      {"empty", ""},
      {"one byte", Bytes("30")},
      {"not constructed", Bytes("02 01 00")},
      {"outer length beyond the data", ok.substr(0, ok.size() - 1)},
      {"bytes after the message", ok + std::string(1, '\0')},
      {"overlong outer length field", Bytes("30 89 00 00 00 00 00 00 00 00 03 02 01 00")},
      {"an SNMPv3 message",
       Bytes("30 19 02 01 03 30 0D 02 01 01 02 02 05 DC 04 01 04 02 01 03 04 00 30 03 04 01 00")},
      {"unknown PDU tag", Bytes("30 0D 02 01 00 04 01 63 B0 05 02 01 01 30 00")},
      {"sub-identifier above 32 bits", Bytes("30 1F 02 01 00 04 01 63 A0 17 02 01 01 02 01 00 02 01 00 30 0C "
                                             "30 0A 06 06 2B 90 80 80 80 00 05 00")},
      {"version of five bytes", Bytes("30 0C 02 05 01 00 00 00 00 04 01 63 A0 00")},
  };
  for (const TRow& r : rows) EXPECT_FALSE(DecodeSnmpMessage(r.Data, m)) << r.Why;
  // A bad binding past the 64 kept ones still refuses the message.
  TSnmpMessage many = good;
  many.Bindings.assign(70, {"1.3.6.1", kBerNull, ""});
  std::string big;
  ASSERT_TRUE(EncodeSnmpMessage(many, big));
  const std::string bad_oid = Bytes("06 03 2B 06 01");
  // Searching from the end finds the last of the 70 bindings, well past those the decoder keeps.
  // Offset 4 is the final 01 of the identifier; as 81 it promises another byte while every length
  // in the message stays as it was.
  const size_t last = big.rfind(bad_oid);
  ASSERT_NE(last, std::string::npos);
  big[last + 4] = '\x81';  // the last sub-identifier runs past its element
  EXPECT_FALSE(DecodeSnmpMessage(big, m));
  // Back to 64, the most the decoder keeps, before the same message is sent as a GetBulkRequest.
  many.Bindings.resize(64);
  ASSERT_TRUE(EncodeSnmpMessage(many, big));
  // A GetBulkRequest decodes (its two counts in the error fields); the protocol decides what to do.
  many.Pdu = kSnmpGetBulkRequest;
  many.ErrorStatus = 0;
  many.ErrorIndex = 10;
  ASSERT_TRUE(EncodeSnmpMessage(many, big));
  ASSERT_TRUE(DecodeSnmpMessage(big, m));
  EXPECT_EQ(m.Pdu, kSnmpGetBulkRequest);
  EXPECT_EQ(m.ErrorIndex, 10);
}

// Over the cap the decoder still succeeds, but sets TooManyBindings, leaves Bindings empty and
// holds the raw list in BindingList. EncodeSnmpTooBig then answers by version: v1 repeats the
// request's bindings if they fit one message, v2c sends an empty list. A binding here takes at
// least 17 bytes, so 400 of them need more than 6800.
TEST(SnmpMessage, MoreThan64BindingsAreMarkedAndAnsweredTooBig) {
  struct TRow {
    const char* Why;
    int32_t Version;
    size_t Bindings;
    bool TooMany;
    size_t Echoed;  // bindings of the tooBig answer
  } const rows[] = {
      {"64 bindings are kept", kSnmpVersion2c, 64, false, 0},
      {"v1, 65 bindings: the request's bindings come back", kSnmpVersion1, 65, true, 65},
      {"v1, 64 bindings", kSnmpVersion1, 64, false, 64},
      {"v2c: no bindings", kSnmpVersion2c, 65, true, 0},
      {"v1 beyond the largest message: no bindings", kSnmpVersion1, 400, true, 0},
  };
  for (const TRow& r : rows) {
    const std::string bytes = GetRequestBytes(r.Version, r.Bindings);
    TSnmpMessage got;
    ASSERT_TRUE(DecodeSnmpMessage(bytes, got)) << r.Why;
    EXPECT_EQ(got.TooManyBindings, r.TooMany) << r.Why;
    // Nothing is kept in part: a caller sees either the full set or none with the flag set.
    EXPECT_EQ(got.Bindings.size(), r.TooMany ? 0u : r.Bindings) << r.Why;
    std::string answer;
    ASSERT_TRUE(EncodeSnmpTooBig(got, answer)) << r.Why;
    TSnmpMessage back;
    ASSERT_TRUE(DecodeSnmpMessage(answer, back)) << r.Why;
    EXPECT_EQ(back.Version, r.Version) << r.Why;
    EXPECT_EQ(back.Community, "ro-secret") << r.Why;
    EXPECT_EQ(back.Pdu, kSnmpGetResponse) << r.Why;
    EXPECT_EQ(back.RequestId, 4711) << r.Why;
    EXPECT_EQ(back.ErrorStatus, kSnmpTooBig) << r.Why;
    EXPECT_EQ(back.ErrorIndex, 0) << r.Why;
    EXPECT_LE(answer.size(), kSnmpMessageMax) << r.Why;
    if (r.Echoed == 0) {
      // Bindings is empty for an oversized list as well, so the flag has to be checked to know
      // that the list itself is empty.
      EXPECT_TRUE(back.Bindings.empty() && !back.TooManyBindings) << r.Why;
    } else if (r.Echoed > kSnmpBindingMax) {
      // The answer is the request with another PDU tag and error status: its list is the same bytes.
      EXPECT_TRUE(back.TooManyBindings) << r.Why;
      EXPECT_TRUE(back.BindingList == got.BindingList) << r.Why;
      // The new tag and the new status each take one byte, like those they replace, so the size
      // must not change.
      EXPECT_EQ(answer.size(), bytes.size()) << r.Why;
    } else {
      ASSERT_EQ(back.Bindings.size(), r.Echoed) << r.Why;
      // The last identifier ends in the number of bindings, which shows that the list came back to
      // its end and in order.
      EXPECT_EQ(back.Bindings.back().Oid, "1.3.6.1.4.1.58314.9." + std::to_string(r.Bindings) + ".0")
          << r.Why;
    }
  }
}

// A version 1 trap has its own PDU layout: enterprise identifier, agent address, two trap numbers,
// a time stamp and the bindings. There is no request id or error field, so the decoder must not
// read it as the other PDUs; it is expected to accept the message, report the tag and give no
// bindings.
TEST(SnmpMessage, AVersionOneTrapIsReadPast) {
  std::string pdu;
  std::string oid;
  ASSERT_TRUE(OidTextToBytes("1.3.6.1.4.1.58314", oid));
  AppendElement(pdu, kBerOid, oid);
  AppendElement(pdu, kBerIpAddress, Bytes("7F 00 00 01"));
  AppendElement(pdu, kBerInteger, BerIntegerContent(6));
  AppendElement(pdu, kBerInteger, BerIntegerContent(1));
  AppendElement(pdu, kBerTimeTicks, BerUnsignedContent(100));
  AppendElement(pdu, kBerSequence, "");
  std::string body;
  AppendElement(body, kBerInteger, BerIntegerContent(0));
  AppendElement(body, kBerOctetString, "public");
  AppendElement(body, kSnmpTrapV1, pdu);
  std::string msg;
  AppendElement(msg, kBerSequence, body);
  TSnmpMessage m;
  ASSERT_TRUE(DecodeSnmpMessage(msg, m));
  EXPECT_EQ(m.Pdu, kSnmpTrapV1);
  EXPECT_TRUE(m.Bindings.empty());
}

}  // namespace

namespace {

// An SNMPv2c message of the PDU.
TSnmpMessage V2c(uint8_t pdu, std::string community = "public") {
  TSnmpMessage m;
  m.Version = kSnmpVersion2c;
  m.Community = std::move(community);
  m.Pdu = pdu;
  return m;
}

// A GetBulk request of `bindings` bindings with the two fields of its PDU.
TSnmpMessage Bulk(size_t bindings, int32_t non_repeaters, int32_t max_repetitions) {
  TSnmpMessage m = V2c(kSnmpGetBulkRequest);
  // A GetBulk PDU carries its non-repeaters and maximum repetitions in the places of error status
  // and error index, so the message struct needs no fields of its own for them.
  m.ErrorStatus = non_repeaters;
  m.ErrorIndex = max_repetitions;
  m.Bindings.resize(bindings, TSnmpBinding{"1.3.6.1", kBerNull, ""});
  return m;
}

}  // namespace

// The shape of a GetBulk answer: negative fields count as 0, non-repeaters never pass the bindings, and
// the answer never holds more than the binding cap.
TEST(SnmpMessage, AGetBulkAnswerIsPlannedWithinTheBindingCap) {
  // With the cap of 64, four repeaters asked for 100 rounds get 64 / 4 = 16. If either repeaters
  // or repetitions come to 0 the plan has 0 for both, as in the rows {3, 5, 10} and {2, 0, -1}.
  struct TRow {
    size_t Bindings;
    int32_t NonRepeaters, MaxRepetitions;
    size_t WantNon, WantRepeaters, WantRepetitions;
  } rows[] = {
      {1, 0, 10, 0, 1, 10},   // snmpbulkwalk
      {2, 1, 3, 1, 1, 3},     // one non-repeater, one repeater
      {3, 5, 10, 3, 0, 0},    // more non-repeaters than bindings
      {1, -4, 10, 0, 1, 10},  // negative non-repeaters
      {2, 0, -1, 0, 0, 0},    // negative repetitions: non-repeaters only
      {1, 0, 1000000, 0, 1, kSnmpBindingMax},
      {4, 0, 100, 0, 4, kSnmpBindingMax / 4},
      {0, 0, 10, 0, 0, 0},
  };
  for (const TRow& r : rows) {
    const TSnmpBulkPlan plan = PlanSnmpBulk(Bulk(r.Bindings, r.NonRepeaters, r.MaxRepetitions));
    EXPECT_EQ(plan.NonRepeaters, r.WantNon) << r.Bindings << " " << r.NonRepeaters << " " << r.MaxRepetitions;
    EXPECT_EQ(plan.Repeaters, r.WantRepeaters) << r.Bindings << " " << r.NonRepeaters;
    EXPECT_EQ(plan.Repetitions, r.WantRepetitions) << r.Bindings << " " << r.MaxRepetitions;
    EXPECT_LE(plan.NonRepeaters + plan.Repeaters * plan.Repetitions, kSnmpBindingMax);
  }
}

// An answer too large for one message loses repetitions from its end, never its first bindings.
TEST(SnmpMessage, ABulkAnswerThatDoesNotFitLosesItsLastRepetitions) {
  TSnmpMessage m = V2c(kSnmpGetResponse);
  // Sixty bindings stay under the cap of 64, so it is the 12000 bytes of text that force the cut,
  // not the count.
  for (int i = 0; i < 60; ++i)
    m.Bindings.push_back({"1.3.6.1.4.1.9." + std::to_string(i), kBerOctetString, std::string(200, 'v')});
  std::string out;
  // The second argument is how many leading bindings must survive. The message is shortened in
  // place, so afterwards m holds exactly what was encoded, as the comparison with the decoded
  // count shows.
  ASSERT_TRUE(EncodeSnmpMessageFitting(m, 2, out));
  EXPECT_LE(out.size(), kSnmpMessageMax);
  EXPECT_GE(m.Bindings.size(), 2u);
  EXPECT_LT(m.Bindings.size(), 60u);
  TSnmpMessage back;
  ASSERT_TRUE(DecodeSnmpMessage(out, back));
  ASSERT_EQ(back.Bindings.size(), m.Bindings.size());
  EXPECT_EQ(back.Bindings.front().Oid, "1.3.6.1.4.1.9.0");
  // A message that fits keeps every binding; one whose kept bindings alone are too large is refused.
  m.Bindings.resize(3);
  ASSERT_TRUE(EncodeSnmpMessageFitting(m, 3, out));
  EXPECT_EQ(m.Bindings.size(), 3u);
  // All three bindings must be kept and hold 6000 bytes together, so there is nothing left to
  // drop.
  for (auto& b : m.Bindings) b.Content = std::string(2000, 'w');
  EXPECT_FALSE(EncodeSnmpMessageFitting(m, 3, out));
}

// An SNMPv2 trap begins with sysUpTime.0 and snmpTrapOID.0, which names the notification.
TEST(SnmpMessage, ATrapNamesItsNotificationInItsSecondBinding) {
  TSnmpMessage m = V2c(kSnmpTrapV2, "trap-c");
  m.RequestId = 9;
  // The two standard bindings go in before the trap's own, because a receiver finds the
  // notification by position.
  ASSERT_TRUE(MakeSnmpV2TrapBindings(12345, "1.3.6.1.4.1.58314.1.0.2", m.Bindings));
  m.Bindings.push_back({"1.3.6.1.4.1.58314.1.2", kBerInteger, BerIntegerContent(1)});
  std::string out;
  ASSERT_TRUE(EncodeSnmpMessage(m, out));
  TSnmpMessage back;
  ASSERT_TRUE(DecodeSnmpMessage(out, back));
  ASSERT_EQ(back.Bindings.size(), 3u);
  EXPECT_EQ(back.Bindings[0].Oid, "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ(back.Bindings[0].Tag, kBerTimeTicks);
  EXPECT_EQ(back.Bindings[0].Text(), "12345");
  EXPECT_EQ(back.Bindings[1].Oid, "1.3.6.1.6.3.1.1.4.1.0");
  EXPECT_EQ(back.Bindings[1].Tag, kBerOid);
  EXPECT_EQ(back.Bindings[1].Text(), "1.3.6.1.4.1.58314.1.0.2");
  // The notification's name and the object reported with it are different identifiers; a mix-up of
  // the two would show here.
  EXPECT_NE(back.Bindings[1].Text(), back.Bindings[2].Oid);
  std::vector<TSnmpBinding> none;
  // A name that does not parse is refused before anything is left in the list, so no half-made
  // trap remains.
  EXPECT_FALSE(MakeSnmpV2TrapBindings(1, "not.an.oid", none));
  EXPECT_TRUE(none.empty());
}
