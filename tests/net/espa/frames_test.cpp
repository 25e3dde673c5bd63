// The paging-system link's codec: the call record byte for byte, its fields kept apart whatever the text
// holds, the 255-character cut, and the deframing of what the paging system sends (records checked by
// their BCC, control pieces, a bounded buffer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/espa/frames.h"

namespace espa_frames_test {
namespace {

using namespace std::string_literals;

TEspaCall Call(std::string address, std::string text) {
  TEspaCall call;
  call.Fields = {std::move(address), std::move(text), "1", "1", "1", "1"};
  return call;
}

TEST(EspaFrames, TheRecordOfAddress1234AndTextABCIsByteForByte) {
  const std::string frame = EspaFrame(EspaRecordContent(Call("1234", "ABC")));
  const std::string expected = "\x01"s + "1\x02" + "1\x1f" + "1234" + "\x1e" + "2\x1f" + "ABC" + "\x1e" +
                               "3\x1f" + "1" + "\x1e" + "4\x1f" + "1" + "\x1e" + "5\x1f" + "1" + "\x1e" +
                               "6\x1f" + "1" + "\x03" + "\x6d";
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(EspaLineBid(), "1\x05"s + "2\x05");
}

TEST(EspaFrames, ABarOrAControlByteInTheTextNeverMovesTheOtherFields) {
  struct {
    const char* Text;
    std::string Sent;
  } cases[] = {
      {"A|B", "A|B"},  // a bar is only a character of the text
      {"x\x1e"
       "7\x1fZ",
       "x7Z"},  // RS and US would open fields of their own
      {"a\x03\x01"
       "b\x04\x05\x06\x15",
       "ab"},  // ETX, SOH, EOT, ENQ, ACK, NAK
      {"line\r\nnext", "linenext"},
      {"\xC9t\xE9 \xE0 No\xEBl \xC7\xE0", "Ete a Noel Ca"},  // the 7-bit code: base letters
      {"5\x80 \xAB\xD8\xBB", "5     "},                      // other signs above 0x7F: blanks
  };
  for (const auto& c : cases) {
    const std::string content = EspaRecordContent(Call("1234", c.Text));
    const std::string expected =
        "1\x02"
        "1\x1f"
        "1234\x1e"
        "2\x1f"s +
        c.Sent +
        "\x1e"
        "3\x1f"
        "1\x1e"
        "4\x1f"
        "1\x1e"
        "5\x1f"
        "1\x1e"
        "6\x1f"
        "1";
    EXPECT_EQ(content, expected) << c.Text;
  }
}

TEST(EspaFrames, TheContentIsCutTo255Characters) {
  const std::string content = EspaRecordContent(Call("9", std::string(400, 'x')));
  EXPECT_EQ(content.size(), 255u);
  EXPECT_EQ(content.substr(0, 8),
            "1\x02"
            "1\x1f"
            "9\x1e"
            "2\x1f"s);
  const std::string frame = EspaFrame(content);
  EXPECT_EQ(frame.size(), 258u);
  EXPECT_EQ(frame[256], '\x03');
}

std::vector<TEspaPiece> Cut(TEspaDeframer& d, const std::string& bytes) {
  d.Push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<TEspaPiece> out;
  for (TEspaPiece p = d.Next(); p.What != TEspaPiece::kNone; p = d.Next()) out.push_back(p);
  return out;
}

TEST(EspaFrames, TheDeframerCutsRecordsAndControlPieces) {
  const std::string record = EspaFrame(EspaRecordContent(Call("1234", "ABC")));
  struct {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Pieces;  // "R:" record text, "C:" control piece
  } cases[] = {
      {"ack", "\x06", {"C:\x06"}},
      {"nak with reason", "2\x15", {"C:2\x15"}},
      {"eot then enq: ENQ is searched first",
       "\x04"
       "1\x05",
       {"C:\x04"
        "1\x05"}},
      {"record", record, {"R:" + record.substr(1, record.size() - 3)}},
      {"noise before the record",
       "zz" + record + "\x06",
       {"R:" + record.substr(1, record.size() - 3), "C:\x06"}},
      {"wrong bcc", record.substr(0, record.size() - 1) + "\x00"s, {}},
      {"no soh", "abc\x03\x60", {}},
      {"record waiting for its bcc", record.substr(0, record.size() - 1), {}},
  };
  for (const auto& c : cases) {
    TEspaDeframer d;
    std::vector<std::string> got;
    for (const TEspaPiece& p : Cut(d, c.Bytes))
      got.push_back((p.What == TEspaPiece::kRecord ? "R:" : "C:") + p.Text);
    EXPECT_EQ(got, c.Pieces) << c.Name;
  }
}

TEST(EspaFrames, ARecordSplitAcrossChunksIsCutOnceWhole) {
  const std::string record = EspaFrame(EspaRecordContent(Call("55", "Pump")));
  TEspaDeframer d;
  EXPECT_TRUE(Cut(d, record.substr(0, 7)).empty());
  const std::vector<TEspaPiece> pieces = Cut(d, record.substr(7));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].What, TEspaPiece::kRecord);
  EXPECT_EQ(d.Pending(), 0u);
  EXPECT_EQ(d.BadRecords(), 0u);
}

TEST(EspaFrames, TheReceiveBufferStaysWithin512Bytes) {
  TEspaDeframer d;
  const std::string noise(700, 'n');
  EXPECT_TRUE(Cut(d, noise).empty());
  EXPECT_EQ(d.Pending(), TEspaDeframer::kCapacity);
  EXPECT_TRUE(Cut(d, "mm").empty());
  EXPECT_EQ(d.Pending(), TEspaDeframer::kCapacity);
  // What arrives after the noise is still understood.
  const std::vector<TEspaPiece> pieces = Cut(d, "\x06");
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].Text.back(), '\x06');
}

TEST(EspaFrames, NakReasonsAreNamed) {
  EXPECT_EQ(EspaNakReason('1'), "Erreur de transmission");
  EXPECT_EQ(EspaNakReason('2'), "Busy");
  EXPECT_EQ(EspaNakReason('3'), "Message invalide");
  EXPECT_EQ(EspaNakReason('4'), "");
}

}  // namespace
}  // namespace espa_frames_test
