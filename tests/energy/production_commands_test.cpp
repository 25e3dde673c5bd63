// The production unit's planned-command companion: one immediate entry, field 8 of a received record as
// the sequence text, the mirrored values and the description lines.
#include <gtest/gtest.h>

#include <string>

#include "energy/production/production_unit.h"
#include "energy/production/unit_commands.h"
#include "kernel/clock.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "testing/resources.h"

namespace production_commands_test {

// A command record whose field 8 is the text (fields 1..7 empty).
std::string Record(const std::string& text) {
  // The seven empty fields take indexes 0 to 6, so the text lands at index 7, which is field 8
  // counted from 1.
  return std::string(7, kRecordEmptyField) + text + kRecordFieldEnd + kRecordLineEnd;
}

// Each test gets its own rig with one unit. Setting the planned-command class to 726 comes before
// asking for the companion, and the clock then runs 12 seconds before the test body starts.
class UnitOfProdCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    up_ = dynamic_cast<TNodRessUP*>(rig_.AddResource("Unit", nullptr, ClassTNodRessUP));
    ASSERT_NE(up_, nullptr);
    SetChildLong(*up_, kRessPTClass, 726);
    companion_ = up_->UnitCompanion();
    ASSERT_NE(companion_, nullptr);
    rig_.RunSeconds(12);
  }
  TResourceRig rig_;
  TNodRessUP* up_ = nullptr;
  TNodPTC_UnitOfProd* companion_ = nullptr;
};

TEST_F(UnitOfProdCommands, AReceivedSequenceIsMergedAtTheNextRefresh) {
  EXPECT_EQ(companion_->EntryCount(), 1);
  EXPECT_EQ(companion_->KindCode() & 0xFFFF, kPTCKindUnitOfProd);
  // Both times lie ahead of the current entry, since an item dated before entry 1 would be skipped
  // by the merge. The first item asks for Sleep (1) in an hour, the second for Stop (0) in two.
  const std::string later =
      TimeToShortText(NowUtc() + 3600) + "=1|" + TimeToShortText(NowUtc() + 7200) + "=0|";
  struct TCase {
    const char* Name;
    int32_t Due;
    std::string Body;
    int Answer;
  } cases[] = {
      {"no field 8", 0, std::string(3, kRecordEmptyField) + kRecordLineEnd, kPTCRefused},
      {"a due time later", NowUtc() + 600, Record(later), kPTCRefused},
      {"immediate", 0, Record(later), kPTCPlanned},
  };
  // The last two cases carry the same body, so the due time alone makes the difference: 600
  // seconds ahead is refused, 0 is planned.
  for (const TCase& c : cases) EXPECT_EQ(companion_->ApplyCommand(c.Due, 5, c.Body), c.Answer) << c.Name;
  EXPECT_EQ(companion_->CommandText(), later);
  // Read before the clock moves, because the planned text reaches the sequence only while the rig
  // runs.
  const int32_t seq_date = up_->Cmd()->SeqDate();
  rig_.RunSeconds(11);
  // The entry already in force stays first and the two received ones follow it, which makes three.
  EXPECT_EQ(up_->Cmd()->Sequence().Count(), 3);
  EXPECT_EQ(up_->Cmd()->Sequence().Entry(2).Mode, kUPModeSleep);
  EXPECT_GT(up_->Cmd()->SeqDate(), seq_date);
  // A text whose items are all refused is taken but changes nothing.
  const std::string before = up_->Cmd()->ToText();
  const int32_t stamped = up_->Cmd()->SeqDate();
  // Mode 3 is no mode the merge accepts, yet the answer is still planned: the items are judged at
  // the merge, not on receipt.
  EXPECT_EQ(companion_->ApplyCommand(0, 6, Record(TimeToShortText(NowUtc() + 60) + "=3|")), kPTCPlanned);
  rig_.RunSeconds(11);
  EXPECT_EQ(up_->Cmd()->ToText(), before);
  EXPECT_EQ(up_->Cmd()->SeqDate(), stamped);
  // The planned command is used up even though its merge changed nothing.
  EXPECT_EQ(companion_->CountPlannedCommands(), 0);
}

TEST_F(UnitOfProdCommands, TheDescriptionAndTheStateFields) {
  rig_.RunSeconds(11);
  std::string list;
  companion_->WriteCommandList(list);
  int lines = 0;
  for (char c : list) lines += c == kRecordLineEnd ? 1 : 0;
  EXPECT_EQ(lines, 11);
  // Without a data-storage companion the last line begins with the empty field.
  const size_t last = list.rfind(kRecordLineEnd, list.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(list[last + 1], kRecordEmptyField);
  EXPECT_NE(list.find("Non coupl"), std::string::npos);
  std::string state;
  companion_->WriteCommandState(state);
  // The line end is added here so that the state text reads as a complete record.
  const std::vector<std::string> fields = ReadRecordFields(state + kRecordLineEnd);
  ASSERT_GE(fields.size(), 6u);
  EXPECT_EQ(fields[0], std::to_string(up_->Phase()));
  EXPECT_EQ(fields[4], up_->Cmd()->ToText());
}

}  // namespace production_commands_test
