// The panel's display packets: the encoding of each command, the room rule, the chunked uploads and the
// events a received packet carries.
#include "kit/panel/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/fault.h"

namespace panel_display_test {

using TBytes = std::vector<uint8_t>;

// Records every packet the display sends (its first 5 + length bytes).
struct TRecorder {
  std::vector<TBytes> Sent;
  // Keeps a copy, so a recorded packet does not depend on p once the call has returned. Several
  // sends by one display can then be compared afterwards.
  void Take(const TPanelPacket& p) {
    // Bytes 3 and 4 hold the data length, low byte first: E8 03 in them would mean 1000. The cut
    // is needed because what follows the announced length is not part of the packet.
    size_t n = kPanelHeaderSize + (p[3] | p[4] << 8);
    Sent.emplace_back(p.begin(), p.begin() + static_cast<long>(n));
  }
};

// The data part of the packet under construction, without its header and cut at DataLength, so
// that a test can compare commands without spelling out the header.
TBytes Data(const TZUIDisplayAbstract& d) {
  return TBytes(d.Packet().begin() + kPanelHeaderSize,
                d.Packet().begin() + kPanelHeaderSize + d.DataLength());
}

// Wraps event data in a received packet whose length field matches it: the 7 bytes {9, 3, 253, 12,
// 200, 253, 13} get the header {0, 7, 0, 7, 0}. A packet with a wrong length has to be written out
// by hand.
TBytes Packet(const TBytes& data) {
  TBytes p = {0, 7, 0, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// The wire form of a text, one length byte and then the characters without a terminator. The
// single byte limits s to 255 characters; a longer one would get a wrapped length.
TBytes Text(const std::string& s) {
  TBytes b = {static_cast<uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Both ends of the range, 0 and 32767, are accepted. 32767 is also the largest value of a signed
// 16-bit number, the form in which PanelMoveTo writes its coordinates.
TEST(PanelDisplay, CanvasSizeOutsideTheRangeIsRefused) {
  EXPECT_NO_THROW(TZUIDisplaySender(0, 32767));
  EXPECT_THROW(TZUIDisplaySender(-1, 10), EKernelFault);
  EXPECT_THROW(TZUIDisplaySender(10, 32768), EKernelFault);
}

TEST(PanelDisplay, EachCommandHasItsEncoding) {
  struct Case {
    const char* Name;
    void (*Append)(TZUIDisplayAbstract&);
    // The first byte is the command code. Numbers of two or four bytes go low byte first and
    // negative ones in two's complement: 300 is 0x012C and gives 2C 01, -2 gives FE FF. A colour
    // goes the other way round, 0x346EC2 as 34 6E C2. A text has its length byte even when empty,
    // hence {63, 0}.
    TBytes Bytes;
  } cases[] = {
      {"config end", [](TZUIDisplayAbstract& d) { PanelConfigEnd(d); }, {3}},
      {"level", [](TZUIDisplayAbstract& d) { PanelSetLevel(100, d); }, {5, 100}},
      {"status request", [](TZUIDisplayAbstract& d) { PanelStatusRequest(d); }, {9, 0}},
      {"language", [](TZUIDisplayAbstract& d) { PanelSetLanguage(1, d); }, {10, 1}},
      {"answer",
       [](TZUIDisplayAbstract& d) { PanelAnswer(0x01020304, "ok", d); },
       {12, 4, 3, 2, 1, 2, 'o', 'k'}},
      {"delays", [](TZUIDisplayAbstract& d) { PanelSetDelays(300, -2, d); }, {13, 0x2C, 1, 0xFE, 0xFF}},
      {"colour",
       [](TZUIDisplayAbstract& d) { PanelSetColour(PanelColour(0x346EC2), d); },
       {22, 0x34, 0x6E, 0xC2}},
      {"back colour",
       [](TZUIDisplayAbstract& d) { PanelSetBackColour(PanelColour(0x010203), d); },
       {23, 1, 2, 3}},
      {"move", [](TZUIDisplayAbstract& d) { PanelMoveTo(159, -1, d); }, {26, 159, 0, 0xFF, 0xFF}},
      {"font", [](TZUIDisplayAbstract& d) { PanelSelectFont(2, d); }, {31, 2}},
      {"line", [](TZUIDisplayAbstract& d) { PanelLine(1, 2, 3, 4, d); }, {52, 1, 0, 2, 0, 3, 0, 4, 0}},
      {"fill",
       [](TZUIDisplayAbstract& d) { PanelFillRect(0, 0, 320, 38, d); },
       {54, 0, 0, 0, 0, 64, 1, 38, 0}},
      {"text cut", [](TZUIDisplayAbstract& d) { PanelTextCut(276, "ab", d); }, {59, 0x14, 1, 2, 'a', 'b'}},
      {"picture", [](TZUIDisplayAbstract& d) { PanelPicture(18, 0, 38, d); }, {61, 18, 0, 0, 0, 38, 0}},
      {"entry", [](TZUIDisplayAbstract& d) { PanelEntryRequest(3, 15, "12", d); }, {62, 3, 15, 2, '1', '2'}},
      {"centred", [](TZUIDisplayAbstract& d) { PanelTextCentred("", d); }, {63, 0}},
      {"clear", [](TZUIDisplayAbstract& d) { PanelClearPage(d); }, {250}},
      {"button mark", [](TZUIDisplayAbstract& d) { PanelButtonMark(9, d); }, {252, 9}},
  };
  for (const Case& c : cases) {
    // A new display for each case, so the data holds the bytes of this one command and a failure
    // does not spread to the next case.
    TZUIDisplaySender d(kPanelWidth, kPanelHeight);
    PanelBeginPacket(0, d);
    c.Append(d);
    EXPECT_EQ(Data(d), c.Bytes) << c.Name;
  }
}

// The 35 bytes are the code, the button number, the style, eight 16-bit values (16 bytes), the
// label's length byte and 15 characters: 1 + 1 + 1 + 16 + 1 + 15. The label here has 23
// characters, and the length byte gives the 15 that are kept, not the 23.
TEST(PanelDisplay, AButtonRecordIs35BytesWithItsLabelCutTo15) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  PanelBeginPacket(0, d);
  PanelButtonRecord(7, {kPanelStyleChoice, 10, 20, 140, 32, 109, -1, 10, 20, "A label of twenty chars"}, d);
  TBytes expected = {251, 7, 4, 10, 0, 20, 0, 140, 0, 32, 0, 109, 0, 0xFF, 0xFF, 10, 0, 20, 0, 15};
  std::string label = "A label of twen";
  expected.insert(expected.end(), label.begin(), label.end());
  EXPECT_EQ(Data(d), expected);
}

// The length after a command must stay below 1296. A command that does not fit is dropped whole
// and without an exception, so a caller notices it only by the unchanged DataLength.
TEST(PanelDisplay, ACommandIsAddedOnlyWhileTheLengthStaysBelowTheMaximum) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  PanelBeginPacket(0, d);
  // 1295 bytes of data: not even a one-byte command fits.
  for (int i = 0; i < 1295; ++i) PanelMark(d);
  EXPECT_EQ(d.DataLength(), 1295);
  PanelClearPage(d);
  EXPECT_EQ(d.DataLength(), 1295);
  // A 255-character text (257 bytes) fits while the length is below 1039.
  std::string text(255, 'x');
  // The two sides of the limit: 1038 + 257 = 1295 is still accepted, 1039 + 257 = 1296 is not, and
  // then the length stays at 1039 with no part of the text written.
  for (int before : {1038, 1039}) {
    // Starting a packet sets the data length back to 0, which lets the second round use the same
    // display.
    PanelBeginPacket(0, d);
    for (int i = 0; i < before; ++i) PanelMark(d);
    PanelText(text, d);
    EXPECT_EQ(d.DataLength(), before == 1038 ? 1038 + 257 : 1039) << before;
  }
}

TEST(PanelDisplay, SendHandsThePacketToTheCallbackAndKeepsIt) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  PanelBeginPacket(0, d);
  PanelClearPage(d);
  PanelSend(d);  // no callback: nothing happens
  TRecorder r;
  // The callback is bound to the address of r, so r has to exist for as long as d sends.
  d.SetSendCallback(TPanelSendCallback::Bind<&TRecorder::Take>(&r));
  PanelSend(d);
  PanelSend(d);
  ASSERT_EQ(r.Sent.size(), 2u);
  // The second copy is the one compared: it is complete only if the first send left the packet as
  // it was. Its header announces one byte of data, the 250 of the clear command.
  EXPECT_EQ(r.Sent[1], (TBytes{0, 0, 0, 1, 0, 250}));
}

// The data of a chunk packet is the code, a 4-byte offset, a 2-byte chunk length and then the
// bytes. A full chunk takes 7 + 1280 = 1287 bytes, which stays below the limit of 1296.
TEST(PanelDisplay, UploadsAreSentInChunksOf1280) {
  struct Case {
    const char* Name;
    size_t Size;
    std::vector<std::pair<uint32_t, uint16_t>> Chunks;
  } cases[] = {
      {"two whole chunks", 2560, {{0, 1280}, {1280, 1280}}},
      {"a short last chunk", 1281, {{0, 1280}, {1280, 1}}},
      {"one byte", 1, {{0, 1}}},
  };
  for (const Case& c : cases) {
    TZUIDisplaySender d(kPanelWidth, kPanelHeight);
    TRecorder r;
    d.SetSendCallback(TPanelSendCallback::Bind<&TRecorder::Take>(&r));
    TBytes bytes(c.Size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    PanelSendChunks(kPanelCmdUploadPackage, bytes, d);
    ASSERT_EQ(r.Sent.size(), c.Chunks.size()) << c.Name;
    for (size_t i = 0; i < c.Chunks.size(); ++i) {
      const TBytes& p = r.Sent[i];
      auto [offset, length] = c.Chunks[i];
      EXPECT_EQ(p[5], kPanelCmdUploadPackage);
      EXPECT_EQ(p[6] | p[7] << 8 | p[8] << 16 | p[9] << 24, static_cast<int>(offset)) << c.Name;
      EXPECT_EQ(p[10] | p[11] << 8, length) << c.Name;
      // The packet's own length counts the 7 bytes before the chunk as well: the last chunk of
      // 1281 bytes holds 1 byte and makes a packet length of 8.
      EXPECT_EQ(p[3] | p[4] << 8, length + 7) << c.Name;
      // The chunk starts at 12, after 5 bytes of packet header and 7 of chunk header.
      EXPECT_TRUE(std::equal(p.begin() + 12, p.end(), bytes.begin() + offset)) << c.Name;
    }
  }
}

TEST(PanelDisplay, AnApplicationFileGoesAsAHeaderPacketThenItsPayload) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  TRecorder r;
  d.SetSendCallback(TPanelSendCallback::Bind<&TRecorder::Take>(&r));
  TBuffer file;
  // 27 characters; with the 4 length bytes and the 8 zeros below they make the 39-byte file
  // header, so the payload length stands at offset 27, low byte first.
  std::string header = "VISUAL3.Q9APP20261219120000";
  file.AppendStr(header);
  const uint8_t length[4] = {0xE8, 0x03, 0, 0};  // 1000
  file.Append(length, 4);
  file.AppendFill(0, 8);
  file.AppendFill('p', 1000);
  PanelUploadFile(&file, d);
  ASSERT_EQ(r.Sent.size(), 2u);
  // 46 is the 39-byte file header plus the 7 bytes in front of it.
  EXPECT_EQ(r.Sent[0][3], 46);
  // The offset FFFFFFFF marks the packet that carries the file header. Payload offsets start again
  // at 0, so they count from the end of that header and not from the start of the file.
  EXPECT_EQ(TBytes(r.Sent[0].begin() + 5, r.Sent[0].begin() + 12),
            (TBytes{33, 0xFF, 0xFF, 0xFF, 0xFF, 39, 0}));
  EXPECT_EQ(TBytes(r.Sent[1].begin() + 5, r.Sent[1].begin() + 12), (TBytes{33, 0, 0, 0, 0, 0xE8, 3}));
  EXPECT_EQ(r.Sent[1].size(), 5u + 7 + 1000);
  EXPECT_EQ(d.UploadStatus(), kPanelUploadQueued);
  // No file, or a header that names more payload than the file holds: nothing sent, status 3.
  TBuffer short_file;
  // The header still names 1000 bytes of payload but 999 follow, the smallest shortage there can
  // be.
  short_file.Append(file.Data(), 39 + 999);
  for (const TBuffer* f : {static_cast<const TBuffer*>(nullptr), static_cast<const TBuffer*>(&short_file)}) {
    r.Sent.clear();
    // Put back first, so that the failed status found below comes from this call and not from an
    // earlier round.
    d.SetUploadStatus(kPanelUploadNone);
    PanelUploadFile(f, d);
    EXPECT_TRUE(r.Sent.empty());
    EXPECT_EQ(d.UploadStatus(), kPanelUploadFailed);
  }
}

TEST(PanelDisplay, StatusAndKeyAreKeptAndAnUnknownCodeEndsTheParsing) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  // Status 3, key 12, then the unknown code 200. Events have different lengths and no common
  // length field, so the parser cannot tell where the event after an unknown code would begin.
  // What was read before it stays valid.
  d.Flush(Packet({9, 3, 253, 12, 200, 253, 13}));
  uint8_t status = 0, key = 0;
  EXPECT_TRUE(PanelTakeStatus(status, d));
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(PanelTakeKey(key, d));
  EXPECT_EQ(key, 12);  // the key after 200 is not read
  // Taking an event also clears it, so a second take without a new packet returns false.
  EXPECT_FALSE(PanelTakeKey(key, d));
  EXPECT_FALSE(PanelTakeStatus(status, d));
  // Two keys: only the second is left to take.
  d.Flush(Packet({253, 4, 253, 5}));
  EXPECT_TRUE(PanelTakeKey(key, d));
  EXPECT_EQ(key, 5);
}

TEST(PanelDisplay, TextEventsKeepTheirValueAndAdvancePastTheWholeText) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  std::string forty(40, 'e');
  // Four kinds of event in one packet: an entry (38), a request (12) with a 4-byte number before
  // its text, the end of the setup (101), which has no further bytes, and a measure (8).
  TBytes data = {38};
  TBytes t = Text(forty);
  data.insert(data.end(), t.begin(), t.end());
  TBytes request = {12, 1, 0, 0, 0};
  t = Text("REQ");
  request.insert(request.end(), t.begin(), t.end());
  data.insert(data.end(), request.begin(), request.end());
  // After the 8 comes a 32-bit float, low byte first: 0x3F800000 is exactly 1.0, so the value can
  // be compared for equality.
  data.insert(data.end(), {101, 8, 0, 0, 0x80, 0x3F});
  d.Flush(Packet(data));
  std::string entry;
  TPanelRequest req;
  float measure = 0;
  EXPECT_TRUE(PanelTakeEntry(entry, d));
  // Of the 40 characters received the first 31 are kept; the rest is cut without an error.
  EXPECT_EQ(entry, std::string(31, 'e'));
  ASSERT_TRUE(PanelTakeRequest(req, d));
  EXPECT_EQ(req.Number, 1u);
  EXPECT_EQ(req.Text, "REQ");
  EXPECT_TRUE(PanelTakeSetupDone(d));
  ASSERT_TRUE(PanelTakeMeasure(measure, d));
  EXPECT_EQ(measure, 1.0f);
}

// The fields stand at fixed offsets whatever the length of the text: its length byte is at 10, its
// characters start at 11, and the panel number is at 42 although this text ends at 21. Numbers go
// low byte first, so 22 01 is 256 + 34 = 290.
TEST(PanelDisplay, TheIdentificationRecordIsTakenApart) {
  TBytes ident(kPanelIdentSize, 0);
  ident[0] = 4;
  ident[1] = 1;
  ident[2] = 0x10;
  ident[6] = 0x22;  // 290
  ident[7] = 0x01;
  std::string text = "PANEL\t3.2\tx";
  ident[10] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), ident.begin() + 11);
  ident[42] = 0x39;
  ident[46] = 0x10;  // 18704 = 0x4910
  ident[47] = 0x49;
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  d.Flush(Packet(ident));
  TPanelIdent id;
  ASSERT_TRUE(PanelTakeIdent(id, d));
  EXPECT_TRUE(id.Valid);
  EXPECT_EQ(id.Version, 0x10u);
  EXPECT_EQ(id.PackageFormat, kPanelPackageFormat);
  EXPECT_EQ(id.Text, text);
  EXPECT_EQ(id.PanelId, 0x39u);
  EXPECT_EQ(id.Hardware, kPanelSecondHardware);
}

TEST(PanelDisplay, BadPacketsAreIgnoredWithoutReadingPastTheirEnd) {
  struct Case {
    const char* Name;
    // Cases written out by hand have a header that is wrong or a length that cuts the event. Those
    // built with Packet have a correct length, and the event inside is the part that breaks off:
    // the entry announces 5 characters and 2 follow.
    TBytes Bytes;
  } cases[] = {
      {"shorter than a header", {0, 1, 0, 2}},
      {"length 0", {0, 1, 0, 0, 0, 9, 1}},
      {"length above 1296", {0, 1, 0, 0x11, 0x05, 9, 1}},
      {"length beyond the datagram", {0, 1, 0, 3, 0, 9, 1}},
      {"a status without its byte", {0, 1, 0, 1, 0, 9}},
      {"a truncated identification", Packet({4, 1, 0, 0, 0, 0})},
      {"an entry text running past the data", Packet({38, 5, 'a', 'b'})},
      {"a request text running past the data", Packet({12, 1, 0, 0, 0, 9, 'x'})},
      {"a radio frame cut short", Packet({81, 0xA5, 0x5A, 0x0B})},
  };
  for (const Case& c : cases) {
    TZUIDisplaySender d(kPanelWidth, kPanelHeight);
    // Flush has to return normally for each of these packets; an exception here would fail the
    // test as well.
    d.Flush(c.Bytes);
    uint8_t status = 0;
    TPanelIdent id;
    std::string entry;
    TPanelRequest req;
    EXPECT_FALSE(PanelTakeStatus(status, d)) << c.Name;
    EXPECT_FALSE(PanelTakeIdent(id, d)) << c.Name;
    EXPECT_FALSE(PanelTakeEntry(entry, d)) << c.Name;
    EXPECT_FALSE(PanelTakeRequest(req, d)) << c.Name;
    EXPECT_FALSE(PanelHasTelegram(d)) << c.Name;
  }
}

// The code 81 is followed by 14 bytes of frame without a length byte, so the parser has to step
// over 1 + 14 = 15 bytes to find the status {9, 2} behind it.
TEST(PanelDisplay, ARadioFrameIsKeptWhole) {
  TBytes frame = {0xA5, 0x5A, 0x0B, 0x07, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
  TBytes data = {81};
  data.insert(data.end(), frame.begin(), frame.end());
  data.insert(data.end(), {9, 2});
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  d.Flush(Packet(data));
  std::array<uint8_t, kPanelRadioFrameSize> got{};
  uint8_t status = 0;
  EXPECT_TRUE(PanelTakeStatus(status, d));  // the offset advanced by 15
  ASSERT_TRUE(PanelTakeTelegram(got, d));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), frame.begin()));
  // As with the other events, taking the telegram empties its place.
  EXPECT_FALSE(PanelHasTelegram(d));
}

}  // namespace panel_display_test
