// IEC 104 sites and object ranges in the headless rig: pins by Type and Count, the change ring (deadband,
// capacity, witness), periodic reports on the clock's boundaries, commands applied to the outputs, overlap,
// and a saved tree loading back with its pins and output values.
#include "fieldbus/iec104/site.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "fieldbus/iec104/texts.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace iec104_site_test {

// Every test gets a new rig with one empty site, so ranges and recorded changes do not carry over
// from one test to the next.
class Iec104Range : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = static_cast<TNodRessIESiteIEC104*>(rig_.Add(ClassTNodRessIESiteIEC104, "RTU"));
    ASSERT_NE(site_, nullptr);
  }
  // Type is set before Count because the Type limits the Count: a range of Type 2, for example, is
  // held to 1.
  TNodRessIEC104AddRange* AddRange(const char* name, int type, int address, int count) {
    auto* r = static_cast<TNodRessIEC104AddRange*>(rig_.Add(ClassTNodRessIEC104AddRange, name, site_));
    r->SetChildValue(kIec104RangeType, Long(type));
    r->SetChildValue(kIec104RangeAddress, Long(address));
    r->SetChildValue(kIec104RangeCount, Long(count));
    return r;
  }
  // n counts from 1 like the pin names, while pin ids count from the first input, hence the n - 1.
  // A missing pin ends this helper only; the calling test goes on with a failure recorded.
  static void SetInput(TNodRessIEC104AddRange& r, int n, const TZODValue& v) {
    TNod* pin = r.ChildById(kIec104RangeFirstInput + n - 1);
    ASSERT_NE(pin, nullptr) << n;
    pin->SetValue(v);
  }
  // The buffered changes, oldest first, taken out of the range.
  static std::vector<TIec104Change> Drain(TNodRessIEC104AddRange& r) {
    // Draining leaves the range empty, so tests also call this just to discard what their
    // preparation recorded.
    std::vector<TIec104Change> out;
    TIec104Change c;
    while (r.PopChange(c)) out.push_back(c);
    return out;
  }
  // Rebuilds the IEEE 754 value from the first four octets, least significant first. The fifth
  // octet of the element is not part of the number.
  static float ElementFloat(const TIec104Change& c) {
    return std::bit_cast<float>(
        static_cast<uint32_t>(c.Element[0] | c.Element[1] << 8 | c.Element[2] << 16 | c.Element[3] << 24));
  }

  TResourceRig rig_;
  TNodRessIESiteIEC104* site_ = nullptr;
};

TEST_F(Iec104Range, PinsFollowTypeAndCount) {
  // Types 1 to 6 have inputs and 7 to 10 outputs, one pin per object. Types 2, 6 and 10 are bit
  // words and show 32 pins whatever Count is asked for.
  const struct {
    int Type;
    int Count;
    int Inputs;
    int Outputs;
    const TNodClass* Cls;
  } rows[] = {
      {1, 3, 3, 0, &ClassTNodPropIOInBoolean},         {2, 5, 32, 0, &ClassTNodPropIOInBoolean},
      {3, 32, 32, 0, &ClassTNodPropIOInInteger},       {4, 2, 2, 0, &ClassTNodPropIOInAnalog},
      {5, 1, 1, 0, &ClassTNodPropIOInInteger},         {6, 2, 32, 0, &ClassTNodPropIOInBoolean},
      {7, 4, 0, 4, &ClassTNodPropIOOutVirtualDigital}, {8, 2, 0, 2, &ClassTNodPropIOOutVirtualInteger},
      {9, 3, 0, 3, &ClassTNodPropIOOutVirtualAnalog},  {10, 9, 0, 32, &ClassTNodPropIOOutVirtualDigital},
  };
  // One range goes through all rows, so each row also checks that the pins of the previous Type
  // are gone.
  auto* r = AddRange("R", 1, 0, 1);
  for (const auto& row : rows) {
    r->SetChildValue(kIec104RangeType, Long(row.Type));
    r->SetChildValue(kIec104RangeCount, Long(row.Count));
    int inputs = 0, outputs = 0;
    // Both id blocks are scanned over their full 32 places, which catches leftover pins as well as
    // missing ones.
    for (int n = 1; n <= 32; ++n) {
      TNod* in = r->ChildById(kIec104RangeFirstInput + n - 1);
      TNod* out = r->ChildById(kIec104RangeFirstOutput + n - 1);
      if (in != nullptr) {
        ++inputs;
        EXPECT_EQ(&in->Class(), row.Cls) << row.Type;
        EXPECT_EQ(in->GetName(), "InLink" + std::string(n < 10 ? "0" : "") + std::to_string(n));
      }
      if (out != nullptr) {
        ++outputs;
        EXPECT_EQ(&out->Class(), row.Cls) << row.Type;
        EXPECT_EQ(out->GetName(), "Output" + std::string(n < 10 ? "0" : "") + std::to_string(n));
      }
    }
    EXPECT_EQ(inputs, row.Inputs) << row.Type;
    EXPECT_EQ(outputs, row.Outputs) << row.Type;
  }
  // Types above 5 carry no time tag; Count stays within the Type's maximum.
  r->SetChildValue(kIec104RangeType, Long(4));
  r->SetChildValue(kIec104RangeDate, Long(2));
  EXPECT_EQ(r->Date(), 2);
  // The change of Type alone resets the Date of 2 chosen above to 0.
  r->SetChildValue(kIec104RangeType, Long(7));
  EXPECT_EQ(r->Date(), 0);
  // The 32 pins of Type 2 are the bits of a single object, so its Count is 1.
  r->SetChildValue(kIec104RangeType, Long(2));
  EXPECT_EQ(r->Count(), 1);
}

// The band is a percentage of the last reported value, not of the previous input, and a difference
// equal to the band is recorded. From 50 the band is 5: 46 is dropped, 45 recorded. From 55 it is
// 5.5: 50 is dropped, 49.5 recorded. From 49.5 it is 4.95: 45 is dropped, 44.5 recorded.
TEST_F(Iec104Range, DeadbandOfTenPercentAroundFifty) {
  auto* r = AddRange("F", 4, 300, 1);
  r->SetChildValue(kIec104RangeThreshold, Dbl(10));
  SetInput(*r, 1, Dbl(50));
  // Discards whatever the starting value recorded, so that the steps begin with 50 as the
  // reference and an empty buffer.
  Drain(*r);
  // The last reported value moves with each recorded change: 50, then 55, then 49.5.
  const struct {
    double Value;
    bool Recorded;
  } steps[] = {{54, false}, {46, false}, {45, true},   {50, true},  {54.9, false},
               {55, true},  {50, false}, {49.5, true}, {45, false}, {44.5, true}};
  for (const auto& s : steps) {
    SetInput(*r, 1, Dbl(s.Value));
    // Draining inside the loop ties each recorded change to the step that caused it.
    const auto changes = Drain(*r);
    ASSERT_EQ(changes.size(), s.Recorded ? 1u : 0u) << s.Value;
    if (s.Recorded) {
      EXPECT_FLOAT_EQ(ElementFloat(changes[0]), static_cast<float>(s.Value));
    }
  }
}

TEST_F(Iec104Range, AFullRingDropsTheOldestAndRaisesTheWitness) {
  auto* r = AddRange("B", 1, 100, 1);
  r->SetChildValue(kIec104RangeChgCountMax, Long(3));
  rig_.RunSeconds(4);
  // Writes true, false, true, false into a ring of 3, which leaves 0, 1, 0.
  for (int i = 0; i < 4; ++i) SetInput(*r, 1, Bool(i % 2 == 0));
  // The witness and the state text are checked after the scheduler has run, not straight after the
  // overflow.
  rig_.RunSeconds(1);
  EXPECT_TRUE(r->Witness());
  EXPECT_NE(r->GetStateText().find("3"), std::string::npos) << r->GetStateText();
  const auto changes = Drain(*r);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].Element[0], 0);  // the first change (true) was dropped
  EXPECT_EQ(changes[1].Element[0], 1);
  // With the ring emptied, a further second of running lets the witness fall again.
  rig_.RunSeconds(1);
  EXPECT_FALSE(r->Witness());
}

TEST_F(Iec104Range, LoweringChgCountMaxKeepsTheNewestAndARingOver32767Counts) {
  auto* r = AddRange("B", 3, 100, 1);
  r->SetChildValue(kIec104RangeChgCountMax, Long(100));
  for (int i = 1; i <= 50; ++i) SetInput(*r, 1, Long(i));
  EXPECT_EQ(r->ChangeCount(), 50u);
  // Lowering the limit trims the ring at once: of the values 1 to 50, the oldest 40 go and 41 to
  // 50 stay.
  r->SetChildValue(kIec104RangeChgCountMax, Long(10));
  auto changes = Drain(*r);
  ASSERT_EQ(changes.size(), 10u);
  EXPECT_EQ(changes.front().Element[0], 41);
  EXPECT_EQ(changes.back().Element[0], 50);
  // A ring above the 16-bit signed range.
  r->SetChildValue(kIec104RangeRAMChgMax, Long(50000));
  // RAMChgMax has to be raised first, as it caps the value accepted here.
  r->SetChildValue(kIec104RangeChgCountMax, Long(40000));
  // The value alternates so that every write is a change. 40001 writes into 40000 places drop
  // exactly one.
  for (int i = 0; i < 40001; ++i) SetInput(*r, 1, Long(i % 2 == 0 ? 1000 : -1000));
  EXPECT_EQ(r->ChangeCount(), 40000u);
  // RAMChgMax bounds ChgCountMax.
  r->SetChildValue(kIec104RangeRAMChgMax, Long(20));
  // Lowering RAMChgMax pulls ChgCountMax down with it and trims the changes already held.
  EXPECT_EQ(r->ChgCountMax(), 20);
  EXPECT_EQ(r->ChangeCount(), 20u);
}

TEST_F(Iec104Range, ElementsOfEachMonitorType) {
  auto* bits = AddRange("BITS", 2, 10, 1);
  SetInput(*bits, 1, Bool(true));
  // Input n is bit n - 1 of the word: input 1 gives 0x01 in the first octet, input 32 gives 0x80
  // in the fourth. The second change carries both, since the word is sent whole.
  SetInput(*bits, 32, Bool(true));
  auto changes = Drain(*bits);
  ASSERT_EQ(changes.size(), 2u);
  // Every change of a bitstring goes out with the range's address (index 0) and the whole word.
  EXPECT_EQ(changes[1].Index, 0);
  EXPECT_EQ(changes[1].Element, (std::array<uint8_t, 5>{0x01, 0, 0, 0x80, 0}));
  auto* word = AddRange("W", 3, 20, 2);
  // -2 is 0xFFFE in 16 bits and is stored low octet first. Index counts from 0, so input 2 is
  // index 1.
  SetInput(*word, 2, Long(-2));
  changes = Drain(*word);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Index, 1);
  EXPECT_EQ(changes[0].Element, (std::array<uint8_t, 5>{0xFE, 0xFF, 0, 0, 0}));
  auto* counter = AddRange("C", 5, 30, 1);
  SetInput(*counter, 1, Long(0x01020304));
  changes = Drain(*counter);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Element, (std::array<uint8_t, 5>{4, 3, 2, 1, 0}));
  // Room for 32 inputs of 5 octets each, the size of a change's element.
  std::array<uint8_t, 160> values{};
  // Two inputs of 3 octets each, a 16-bit value and one more octet. The second input starts at
  // octet 3, where the low octet of -2 is expected.
  EXPECT_EQ(word->FillCurrentValues(values), 6u);
  EXPECT_EQ(values[3], 0xFE);
  // The change time is the local clock.
  EXPECT_EQ(changes[0].Time, static_cast<uint32_t>(NowLocal()));
}

TEST_F(Iec104Range, ChangedOffRecordsNothingButThePeriodicReport) {
  // The start is set just before a full hour, because the reports follow the clock's boundaries
  // and not the time since the range was set up.
  rig_.Clock().SetUtcSecs(EncodeDateTime(2024, 6, 15, 9, 59, 0));
  rig_.RunMs(10);
  auto* r = AddRange("P", 1, 100, 3);
  r->SetChildValue(kIec104RangeChanged, Bool(false));
  r->SetChildValue(kIec104RangeTopPeriod, Long(13));
  rig_.RunSeconds(4);
  // Nothing is recorded, but the input keeps its value, and the report at 10:00 carries it.
  SetInput(*r, 2, Bool(true));
  EXPECT_EQ(r->ChangeCount(), 0u);
  rig_.RunSeconds(50);  // 09:59:54
  EXPECT_EQ(r->ChangeCount(), 0u);
  rig_.RunSeconds(10);  // past 10:00:00: every input once
  auto changes = Drain(*r);
  // The report holds all three inputs, including the two that never changed.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].Index, 0);
  EXPECT_EQ(changes[1].Index, 1);
  EXPECT_EQ(changes[1].Element[0], 1);
  EXPECT_EQ(changes[2].Index, 2);
  // About 10:30 now: no report falls between the full hours.
  rig_.RunSeconds(1800);
  EXPECT_EQ(r->ChangeCount(), 0u);
  rig_.RunSeconds(1800);  // 11:00
  EXPECT_EQ(r->ChangeCount(), 3u);
}

// Readers of the change buffer, each at a position of its own: every change reaches each reader, a change
// goes once each reader read it, a reader that leaves holds nothing back, and a reader behind a full buffer
// passes over what was dropped.
TEST_F(Iec104Range, EachReaderReadsEveryChange) {
  // A change stays in the buffer until every known reader has passed it. ChangeCount is what the
  // buffer holds; UnreadChanges is what one reader still has ahead of it.
  auto* r = AddRange("SP", 1, 100, 1);
  r->SetChildValue(kIec104RangeChgCountMax, Long(3));
  rig_.RunSeconds(4);
  // Reads all that is left for one reader and joins the values in order, so true then false gives
  // "10". Only that reader's position moves.
  auto read = [&](uint32_t reader) {
    std::string seen;
    TIec104Change c;
    while (r->ReadChange(reader, c)) seen += std::to_string(c.Element[0]);
    return seen;
  };
  SetInput(*r, 1, Bool(true));
  SetInput(*r, 1, Bool(false));
  EXPECT_EQ(r->UnreadChanges(1), 2u);
  EXPECT_EQ(read(1), "10");
  EXPECT_EQ(r->ChangeCount(), 0u);  // the only reader read them
  SetInput(*r, 1, Bool(true));
  EXPECT_EQ(read(2), "1");          // a new reader starts at the oldest change held
  EXPECT_EQ(r->ChangeCount(), 1u);  // reader 1 has not read it
  EXPECT_EQ(read(1), "1");
  EXPECT_EQ(r->ChangeCount(), 0u);
  SetInput(*r, 1, Bool(false));
  EXPECT_EQ(read(1), "0");
  EXPECT_EQ(r->ChangeCount(), 1u);
  // Reader 1 has already read the change, so reader 2 was the only one holding it, and its
  // departure frees it.
  r->DropReader(2);  // reader 2 leaves: nothing waits for it
  EXPECT_EQ(r->ChangeCount(), 0u);
  // Reader 2 back, both behind a full buffer of 3: the oldest of 5 changes are passed over.
  EXPECT_EQ(r->UnreadChanges(2), 0u);
  // Asking for reader 2's unread count has already registered it again; otherwise reader 1 would
  // release the changes and reader 2 would find none. The five writes are 1, 0, 1, 0, 1, and the
  // ring keeps the last three.
  for (int i = 0; i < 5; ++i) SetInput(*r, 1, Bool(i % 2 == 0));
  EXPECT_EQ(r->ChangeCount(), 3u);
  EXPECT_EQ(read(1), "101");
  EXPECT_EQ(read(2), "101");
  EXPECT_EQ(r->ChangeCount(), 0u);
}

TEST_F(Iec104Range, CommandsDriveTheOutputsAndPostAPulse) {
  auto* r = AddRange("CMD", 7, 200, 2);
  r->SetChildValue(kRessJrnl, Long(kJrnlBoth));
  rig_.RunSeconds(4);
  EXPECT_EQ(r->GetStateText(), GetText(kTextI4Waiting));
  const uint8_t on[] = {0x01};
  // Commands carry the object address: 201 in a range starting at 200 is the second output.
  r->ApplyCommand(201, on);
  EXPECT_EQ(r->OutputValue(2), 1.0f);
  EXPECT_TRUE(GetAsBoolean(*r->ChildById(kIec104RangeFirstOutput + 1)));
  ASSERT_EQ(rig_.Events().size(), 1u);
  EXPECT_EQ(rig_.Events()[0].Kind, kJrnlPulse);
  EXPECT_NE(r->GetStateText().find("201 = True"), std::string::npos) << r->GetStateText();
  // A pulse qualifier (QU 1) and the same value again change nothing.
  const uint8_t pulse_off[] = {0x04};
  // Bit 0 is clear, so this would switch the output off if it were applied; the qualifier value 1
  // sits in bit 2 and stops it.
  r->ApplyCommand(201, pulse_off);
  r->ApplyCommand(201, on);
  EXPECT_EQ(r->OutputValue(2), 1.0f);
  EXPECT_EQ(rig_.Events().size(), 1u);

  // Changing the Type swaps the output pins, so the same range can take the next kind of command.
  r->SetChildValue(kIec104RangeType, Long(8));
  // 0xFC18, low octet first, is -1000 as a signed 16-bit value; the third octet is the qualifier.
  const uint8_t scaled[] = {0x18, 0xFC, 0};  // -1000
  r->ApplyCommand(200, scaled);
  EXPECT_EQ(r->OutputValue(1), -1000.0f);
  r->SetChildValue(kIec104RangeType, Long(9));
  // 12.5 has an exact binary form, so the output can be compared for equality.
  const float f = 12.5f;
  const auto b = std::bit_cast<uint32_t>(f);
  const uint8_t flt[] = {static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b >> 16),
                         static_cast<uint8_t>(b >> 24), 0};
  r->ApplyCommand(201, flt);
  EXPECT_EQ(r->OutputValue(2), 12.5f);
  r->SetChildValue(kIec104RangeType, Long(10));
  // The word is 0x80000005: bits 0, 2 and 31 are set, which switch on outputs 1, 3 and 32. The
  // command text shows the word with its highest bit first.
  const uint8_t bsi[] = {0x05, 0, 0, 0x80};
  r->ApplyCommand(200, bsi);
  EXPECT_EQ(r->OutputValue(1), 1.0f);
  EXPECT_EQ(r->OutputValue(2), 0.0f);
  EXPECT_EQ(r->OutputValue(3), 1.0f);
  EXPECT_EQ(r->OutputValue(32), 1.0f);
  EXPECT_NE(r->LastCommand().find("10000000000000000000000000000101"), std::string::npos);
}

// A covers 100 to 109, so B at 105 lies inside it, while C starts at 110, directly behind it, and
// touches neither.
TEST_F(Iec104Range, OverlappingRangesAreFlaggedBothWays) {
  auto* a = AddRange("A", 1, 100, 10);
  auto* b = AddRange("B", 1, 105, 1);
  auto* c = AddRange("C", 1, 110, 5);
  EXPECT_TRUE(a->Overlaps());
  EXPECT_TRUE(b->Overlaps());
  EXPECT_FALSE(c->Overlaps());
  // Moving B must clear the flag on A as well, although nothing on A was changed.
  b->SetChildValue(kIec104RangeAddress, Long(120));
  EXPECT_FALSE(a->Overlaps());
  EXPECT_FALSE(b->Overlaps());
}

TEST_F(Iec104Range, ASavedTreeLoadsBackWithItsPinsAndOutputs) {
  auto* r = AddRange("CMD", 8, 200, 3);
  // 0x2A is 42, low octet first. Address 202 is the third output of the range.
  const uint8_t scaled[] = {0x2A, 0, 0};
  r->ApplyCommand(202, scaled);
  auto* m = AddRange("MON", 4, 300, 5);
  m->SetChildValue(kIec104RangeThreshold, Dbl(2.5));
  site_->SetChildValue(kIec104SiteAddress, Long(1234));
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(1);
  // The nodes are looked up by name again after the reload; the pointers taken before it are not
  // used any more.
  auto* site = static_cast<TNodRessIESiteIEC104*>(rig_.Registry().FindChildByName("RTU"));
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->CommonAddress(), 1234);
  auto* r2 = static_cast<TNodRessIEC104AddRange*>(site->FindChildByName("CMD"));
  auto* m2 = static_cast<TNodRessIEC104AddRange*>(site->FindChildByName("MON"));
  ASSERT_NE(r2, nullptr);
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(r2->Type(), 8);
  EXPECT_EQ(r2->Count(), 3);
  // No command was applied after the reload, so the 42 can only come from the saved tree.
  EXPECT_EQ(r2->OutputValue(3), 42.0f);
  EXPECT_EQ(&r2->ChildById(kIec104RangeFirstOutput + 2)->Class(), &ClassTNodPropIOOutVirtualInteger);
  EXPECT_EQ(m2->Count(), 5);
  for (int n = 1; n <= 5; ++n)
    EXPECT_EQ(&m2->ChildById(kIec104RangeFirstInput + n - 1)->Class(), &ClassTNodPropIOInAnalog) << n;
  // The id behind the fifth input must be empty, which shows that the pins follow the restored
  // Count.
  EXPECT_EQ(m2->ChildById(kIec104RangeFirstInput + 5), nullptr);
}

}  // namespace iec104_site_test
