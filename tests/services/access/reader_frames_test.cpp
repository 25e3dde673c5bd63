// The key reader's byte exchange without nodes: code decoding, the poll and door bytes, and the fallback
// table's job against a module that answers, refuses, stays silent or goes away.
#include "services/access/reader_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace readerframes_test {

using namespace keyreader;
using Bytes = std::vector<uint8_t>;

// One row of the decoding table. In rows with Ok false the loop never compares Value, Raw and
// Block2, so their empty strings are mere fillers.
struct TDecodeCase {
  const char* Name;
  Bytes Code;
  uint8_t Encode;
  uint8_t Format;
  bool Ok;
  const char* Value;
  std::string Raw;
  std::string Block2;
};

TEST(ReaderFrames, DecodesCodesByKeypadAndFormat) {
  // Fourteen bytes is the shortest two-block code shown to decode; 13 are refused below. Bytes 1
  // to 6, reversed, give the value and raw code, and bytes 7 to 10, reversed, give Block2; the
  // last four appear in neither.
  const Bytes two_blocks = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // Codes arrive low byte first: 0x39, 0x30 is 0x3039 = 12345, and 0x40, 0xE2, 0x01 is 0x01E240 =
  // 123456. Keypad values are zero-padded to 5 digits for 16 bits and 8 for 24 bits. A surplus
  // third byte leaves a 16-bit value alone but stays in Raw. Twenty bytes would make 40
  // hexadecimal digits, hence the cut to 31.
  const TDecodeCase cases[] = {
      {"keypad 16-bit", {0x39, 0x30}, kEncode16, kFormatGeneric, true, "12345", "\x30\x39", ""},
      {"keypad 16-bit, leading zeros",
       {0x07, 0x00, 0xFF},
       kEncode16,
       kFormatGeneric,
       true,
       "00007",
       std::string("\xFF\x00\x07", 3),
       ""},
      {"keypad 24-bit", {0x40, 0xE2, 0x01}, kEncode24, kFormatGeneric, true, "00123456", "\x01\xE2\x40", ""},
      {"hexadecimal, last byte first",
       {0x01, 0x02, 0xAB},
       kEncodeNone,
       kFormatWiegand,
       true,
       "AB0201",
       "\xAB\x02\x01",
       ""},
      {"hexadecimal cut to 31, raw to 7", Bytes(20, 0x11), kEncodeNone, kFormatDallas, true,
       "1111111111111111111111111111111", std::string(7, '\x11'), ""},
      {"ISO2 2 blocks", two_blocks, kEncodeNone, kFormatIso2TwoBlocks, true, "060504030201",
       "\x06\x05\x04\x03\x02\x01", "\x0A\x09\x08\x07"},
      {"16-bit keypad, one byte", {0x39}, kEncode16, kFormatGeneric, false, "", "", ""},
      {"24-bit keypad, two bytes", {0x39, 0x30}, kEncode24, kFormatGeneric, false, "", "", ""},
      {"ISO2 2 blocks, 13 bytes", Bytes(13, 1), kEncodeNone, kFormatIso2TwoBlocks, false, "", "", ""},
      {"no bytes", {}, kEncodeNone, kFormatGeneric, false, "", "", ""},
  };
  for (const TDecodeCase& c : cases) {
    TDecodedCode out;
    // The marker shows that a refused code leaves the caller's value as it was, instead of
    // clearing it.
    out.Value = "untouched";
    EXPECT_EQ(DecodeKeyCode(c.Code, c.Encode, c.Format, out), c.Ok) << c.Name;
    if (!c.Ok) {
      EXPECT_EQ(out.Value, "untouched") << c.Name;
      continue;
    }
    EXPECT_EQ(out.Value, c.Value) << c.Name;
    EXPECT_EQ(out.Raw, c.Raw) << c.Name;
    EXPECT_EQ(out.Block2, c.Block2) << c.Name;
  }
}

TEST(ReaderFrames, DoorConfigurationByte) {
  struct TCase {
    TDoorSettings S;
    uint8_t Byte;
  };
  // Members left out of a row keep their defaults. In the row giving 0x80 | 0x30 | 2, the fourth
  // member, 3, lands in the high nibble as 0x30 and the sixth adds 0x80; with the fourth at 0, the
  // last row loses both and keeps 2.
  const TCase cases[] = {
      {{false, false}, 0},
      {{false, true}, 1},
      {{true, false, 0, 0, true}, 3},
      {{true, false, 0, 0, false, false, true}, 6},
      {{true, false, 0, 0}, 2},
      {{true, false, 1, 0, false, false, false, true}, 0},
      {{true, false, 2, 0, false, false, true}, 6},
      {{true, false, 1, 3, false, true}, 0x80 | 0x30 | 2},
      {{true, false, 1, 0, false, true}, 2},  // no inverted rest without a pulse
  };
  for (const TCase& c : cases) EXPECT_EQ(DoorConfigByte(c.S), c.Byte);
}

TEST(ReaderFrames, PollByte) {
  EXPECT_EQ(PollByte({kKeyStateJudging}), kPollJudging);
  EXPECT_EQ(PollByte({kKeyStateAccepted}), kPollAccepted);
  // Self-learning takes the place of the accepted bit.
  EXPECT_EQ(PollByte({kKeyStateAccepted, true}), kPollSelfLearning);
  // The four flags after self-learning fill the high nibble, while a refused key leaves the low
  // one clear.
  EXPECT_EQ(PollByte({kKeyStateRefused, false, true, true, true, true}), 0xF0);
}

// Drives the job by hand, with the test playing the module. The uptime stands still unless a test
// advances it, so a timeout cannot occur by accident.
class FallbackJob : public ::testing::Test {
 protected:
  // Runs steps until the site asks for a read or a write (or n steps pass).
  TSiteRequests StepUntilRequest(bool connected = true, int n = 10) {
    // The request starts empty on every call and is tested before each step, so the loop stops at
    // the first one. A result with neither flag set means that all n steps asked for nothing.
    TSiteRequests r;
    for (int i = 0; i < n && !r.Read && !r.Write; ++i) job_.Step(connected, uptime_, r);
    return r;
  }
  // Builds the module's event: the slot being read, then the code bytes in wire order. A failed
  // ASSERT here leaves this helper but not the calling test.
  void AnswerRead(const Bytes& code) {
    Bytes payload = {job_.Current};
    payload.insert(payload.end(), code.begin(), code.end());
    ASSERT_TRUE(job_.TakeEvent(payload));
  }
  TFallbackJob job_;
  int32_t uptime_ = 100;
};

TEST_F(FallbackJob, ReadsAllThirtySlotsThenStops) {
  for (int slot = 0; slot < kFallbackSlots; ++slot) {
    ASSERT_TRUE(StepUntilRequest().Read) << slot;
    EXPECT_EQ(job_.Current, slot);
    std::string request;
    job_.AppendReadRequest(request);
    EXPECT_EQ(request, std::string(1, static_cast<char>(slot)));
    // Slot 2 alone gets a code, which is stored last byte first; six zero bytes mean an empty
    // slot.
    if (slot == 2)
      AnswerRead({1, 2, 3, 4, 5, 6});
    else
      AnswerRead(Bytes(6, 0));
  }
  EXPECT_FALSE(StepUntilRequest().Read);
  EXPECT_FALSE(job_.ReadingOn);
  EXPECT_EQ(job_.State, kJobIdle);
  EXPECT_EQ(job_.Slots[2].Code, "\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(job_.Slots[2].Status, kSlotPresent);
  EXPECT_EQ(job_.Slots[3].Status, kSlotEmpty);
}

TEST_F(FallbackJob, EventsForAnotherSlotAndStrayAcksChangeNothing) {
  ASSERT_TRUE(StepUntilRequest().Read);
  ASSERT_TRUE(StepUntilRequest().Read == false);  // waits
  // Slot 0 is awaited, so an event for slot 4 must fill neither. The empty payload and slot 200,
  // beyond the table, are refused too.
  const Bytes other = {4, 1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(job_.TakeEvent(other));
  EXPECT_FALSE(job_.TakeEvent({}));
  EXPECT_FALSE(job_.TakeEvent(Bytes{200, 1}));
  // Acknowledgements answer writes. During a read even an unknown result is ignored, whereas it
  // would fail a slot being written.
  job_.TakeAck(kAckDone);
  job_.TakeAck(42);
  EXPECT_EQ(job_.Slots[0].Status, kSlotReading);
  EXPECT_EQ(job_.Slots[4].Status, kSlotEmpty);
}

TEST_F(FallbackJob, ASilentModuleMarksTheSlotFailedAndStopsReading) {
  ASSERT_TRUE(StepUntilRequest().Read);
  // One second past the limit, the next steps give up on slot 0 and do not go on to slot 1.
  uptime_ += kJobTimeoutSeconds + 1;
  EXPECT_FALSE(StepUntilRequest().Read);
  EXPECT_EQ(job_.Slots[0].Status, kSlotFailed);
  EXPECT_FALSE(job_.ReadingOn);
}

TEST_F(FallbackJob, ADisconnectMidReadFailsTheSlotAndReadingResumesOnReturn) {
  ASSERT_TRUE(StepUntilRequest().Read);
  job_.TrackConnection(false);
  EXPECT_FALSE(StepUntilRequest(false).Read);
  EXPECT_EQ(job_.Slots[0].Status, kSlotFailed);
  // The return of the connection switches reading on again, and the failed slot is asked for anew.
  job_.TrackConnection(true);
  EXPECT_TRUE(job_.ReadingOn);
  EXPECT_TRUE(StepUntilRequest().Read);
  EXPECT_EQ(job_.Current, 0);
}

TEST_F(FallbackJob, WritesChangesWithThreeTries) {
  // A new job begins by reading the table; with that off, the first request is a write.
  job_.ReadingOn = false;
  ASSERT_TRUE(job_.Capture("\x11\x22\x33\x44\x55\x66"));
  job_.DeleteSlot(5);  // an empty slot is still written empty
  ASSERT_TRUE(StepUntilRequest().Write);
  EXPECT_EQ(job_.Current, 0);
  std::string request;
  job_.AppendWriteRequest(request);
  // The slot number comes first, then the stored code turned back into wire order. The explicit
  // length is needed because the text begins with a zero byte.
  EXPECT_EQ(request, std::string("\x00\x66\x55\x44\x33\x22\x11", 7));
  job_.TakeAck(kAckDone);
  EXPECT_EQ(job_.Slots[0].Status, kSlotPresent);

  ASSERT_TRUE(StepUntilRequest().Write);
  EXPECT_EQ(job_.Current, 5);
  request.clear();
  job_.AppendWriteRequest(request);
  EXPECT_EQ(request, std::string("\x05\x00\x00\x00\x00\x00\x00", 7));
  // The write requested above is the first try, so kChangeTries - 1 refusals each bring another.
  // The refusal after the loop uses up the last one: the slot fails and nothing stays pending.
  for (int i = 0; i < kChangeTries - 1; ++i) {
    job_.TakeAck(kAckRefused);
    EXPECT_EQ(job_.Slots[5].Status, kSlotDeleteRefused);
    ASSERT_TRUE(StepUntilRequest().Write) << i;
    EXPECT_EQ(job_.Slots[5].Status, kSlotToDelete);
  }
  job_.TakeAck(kAckRefused);
  EXPECT_FALSE(StepUntilRequest().Write);
  EXPECT_EQ(job_.Slots[5].Status, kSlotFailed);
  EXPECT_FALSE(job_.ChangesPending);
  EXPECT_EQ(job_.State, kJobIdle);
}

TEST_F(FallbackJob, AnUnknownAckResultAndASilentWriteFail) {
  job_.ReadingOn = false;
  job_.Capture("A");
  job_.Capture("B");
  ASSERT_TRUE(StepUntilRequest().Write);
  // Unlike a refusal, an unknown result is not retried: the next write is already for slot 1.
  // Silence ends that one just as finally.
  job_.TakeAck(9);
  EXPECT_EQ(job_.Slots[0].Status, kSlotFailed);
  ASSERT_TRUE(StepUntilRequest().Write);
  EXPECT_EQ(job_.Current, 1);
  uptime_ += kJobTimeoutSeconds + 1;
  EXPECT_FALSE(StepUntilRequest().Write);
  EXPECT_EQ(job_.Slots[1].Status, kSlotFailed);
}

TEST_F(FallbackJob, CaptureRewritesItsOwnSlotAndStoresNothingWhenFull) {
  // The codes run from 'a' to '~' (97 + 29 = 126) and stay distinct with case ignored, so each
  // takes a slot of its own.
  for (int n = 0; n < kFallbackSlots; ++n)
    ASSERT_TRUE(job_.Capture(std::string(1, static_cast<char>('a' + n))));
  EXPECT_TRUE(job_.Capture("C"));  // 'c' already has slot 2 (case ignored)
  EXPECT_EQ(job_.Slots[2].Code, "C");
  EXPECT_FALSE(job_.Capture("unknown"));
  job_.DeleteAll();
  for (const TFallbackSlot& s : job_.Slots) EXPECT_EQ(s.Status, kSlotToDelete);
}

TEST(ReaderFrames, FormatNamesAndKinds) {
  EXPECT_EQ(ReaderFormatName(kFormatIso2TwoBlocks), "ISO2 2Blocs");
  // A format number without a name gives a question mark.
  EXPECT_EQ(ReaderFormatName(9), "?");
  EXPECT_EQ(ReaderKeyKind(kFormatWiegand), 1);
  EXPECT_EQ(ReaderKeyKind(kFormatIso2TwoBlocks), 2);
  EXPECT_EQ(ReaderKeyKind(kFormatDallas), 3);
  EXPECT_EQ(ReaderKeyKind(kFormatGeneric), 0);
}

}  // namespace readerframes_test
