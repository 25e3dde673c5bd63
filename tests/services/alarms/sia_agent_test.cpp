// The alarm-receiver agent on the alarm rig: its settings and their ranges, the sequence numbers, which
// events become transmissions (members of its table only; others are no longer pending), the table as it is
// saved and read back, and its pages: the resources tab with its commands, the edit page's field edits,
// selection and duplicate, and the code explorer over the catalogue file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "net/core/protocols.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/sia_agent.h"
#include "services/users/user.h"
#include "testing/alarms.h"
#include "testing/event_source.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/web_client.h"
#include "tree/process/process_root.h"

namespace alarms_sia_test {

class SiaAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_ = dynamic_cast<TNodATTCPIPSIA*>(rig_.Folder().CreateAgent(TNodATTCPIPSIA::kClassId));
    ASSERT_NE(agent_, nullptr);
    SetAsBoolean(*agent_, true);
    bob_ = rig_.AddUser("Bob", "bob@x.test");
    rig_.Link(*bob_, *agent_, "");
  }
  TNodSetSIA& Set() { return *agent_->SetList(); }
  // A saved variable of the process root, as a member of the table.
  TNod* Point(const std::string& name) {
    return ProcessRoot()->FindOrCreateChild(&ClassTNodVarBoolean, name, true);
  }
  std::string Url(int32_t code, const std::string& query = "") {
    return GetUrlPath(agent_) + "-" + std::to_string(code) + query;
  }
  std::string Post(int32_t code, const std::string& body, const std::string& query = "") {
    webtest::TWebClient client(&rig_.Root());
    return Plain(client.Post(Url(code, query), body, 3).Body);
  }
  // The page as a person reads it: escaped blanks as they show.
  static std::string Plain(std::string page) {
    page = AsRead(std::move(page));
    return page;
  }

  TAlarmRig rig_;
  TNodATTCPIPSIA* agent_ = nullptr;
  TNodUser* bob_ = nullptr;
};

TEST_F(SiaAgent, SettingsAtCreationAndTheirRanges) {
  EXPECT_EQ(agent_->WDDelay(), 60);
  EXPECT_EQ(agent_->DelayTenta(), 10);
  EXPECT_TRUE(SetHas(agent_->GetProtocolSet(), kProtocolSia));
  EXPECT_FALSE(SetHas(agent_->GetProtocolSet(), kProtocolDorix));
  const struct {
    int32_t Written, Stored;
  } cases[] = {{5, 10}, {0, 10}, {-3, 10}, {4000000, 3888000}, {3888000, 3888000}, {600, 600}};
  for (const auto& c : cases) {
    SetAsLong(*agent_->ChildById(TNodATTCPIPSIA::kWDDelay), c.Written);
    EXPECT_EQ(agent_->WDDelay(), c.Stored) << c.Written;
  }
}

TEST_F(SiaAgent, SequenceRunsFromOneTo9999AndBack) {
  EXPECT_EQ(agent_->Sequence(0), 1);
  for (int i = 1; i < 9999; ++i) agent_->AdvanceSequence(1);
  EXPECT_EQ(agent_->Sequence(1), 9999);
  agent_->AdvanceSequence(1);
  EXPECT_EQ(agent_->Sequence(1), 1);
  EXPECT_EQ(agent_->Sequence(0), 1);  // each connection choice has its own
}

TEST_F(SiaAgent, OnlyMembersEventsAreTransmittedOthersAreNoLongerPending) {
  rig_.Post("Outside");
  rig_.RunSeconds(1);
  EXPECT_EQ(agent_->CountActions(), 0);
  TJrnlEvent event;
  EXPECT_FALSE(bob_->NextEventToSend(event, 0));  // marked sent, never reported
  ASSERT_TRUE(Set().AddWithDefaults(&rig_.Source()));
  rig_.Post("Inside");
  rig_.RunSeconds(1);
  EXPECT_EQ(agent_->CountActions(), 1);  // no hold-back: the event is fresh
  std::string code;
  uint16_t reference = 0;
  ASSERT_TRUE(bob_->NextEventToSend(event, 0));
  agent_->CodeOf(event, code, reference);
  EXPECT_EQ(code, "UA");
  EXPECT_EQ(reference, 1);
  TSiaRecord* r = Set().RecordOf(&rig_.Source());
  r->Appearance = "BA";
  r->Disappearance = "BR";
  r->Reference = 17;
  event.Kind = kJrnlDisappearance;
  agent_->CodeOf(event, code, reference);
  EXPECT_EQ(code, "BR");
  EXPECT_EQ(reference, 17);
}

TEST_F(SiaAgent, TableIsSavedWithItsCodesAndReadBack) {
  TNod* a = Point("A");
  TNod* b = Point("B");
  ASSERT_TRUE(Set().AddWithDefaults(a));
  ASSERT_TRUE(Set().AddWithDefaults(b));
  TSiaRecord* r = Set().RecordOf(b);
  *r = TSiaRecord{true, "FA", "FR", 65535};
  TBuffer list(64, 64);
  Set().WriteList(list);
  EXPECT_EQ(list.View(), a->GetPath() + "\tUA\tUR\t1\r" + b->GetPath() + "\tFA\tFR\t65535\r");
  const std::string agent_path = agent_->GetPath(), b_path = b->GetPath();
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  auto* agent = dynamic_cast<TNodATTCPIPSIA*>(FindByPath(&rig_.Root(), agent_path));
  ASSERT_NE(agent, nullptr);
  agent->SetList()->ApplyPendingList();
  TNod* b2 = FindByPath(&rig_.Root(), b_path);
  const TSiaRecord* back = agent->SetList()->RecordOf(b2);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Appearance, "FA");
  EXPECT_EQ(back->Disappearance, "FR");
  EXPECT_EQ(back->Reference, 65535);
  EXPECT_FALSE(back->Selected);  // not saved
}

TEST_F(SiaAgent, EditPageTakesFieldEditsAndDuplicatesOnTheSelectedRows) {
  TNod* rows[5];
  for (int i = 0; i < 5; ++i) {
    rows[i] = Point("R" + std::to_string(i + 1));
    ASSERT_TRUE(Set().AddWithDefaults(rows[i]));
    Set().RecordOf(rows[i])->Reference = static_cast<uint16_t>(i + 1);
  }
  // Row 3's codes; a code of one or three characters falls back to its column's default.
  Post(TNodATTCPIPSIA::kPageEdit, "C_00030001=BA&C_00030002=BR&C_00020001=X&C_00020002=XYZ&C_00020003=42");
  EXPECT_EQ(Set().RecordOf(rows[2])->Appearance, "BA");
  EXPECT_EQ(Set().RecordOf(rows[1])->Appearance, "UA");
  EXPECT_EQ(Set().RecordOf(rows[1])->Disappearance, "UR");
  EXPECT_EQ(Set().RecordOf(rows[1])->Reference, 42);
  // Rows 1 and 5 selected, then duplicated from row 3.
  Post(TNodATTCPIPSIA::kPageEdit, "C_00010004=1&C_00050004=0&C_00050004=1");
  ASSERT_TRUE(Set().RecordOf(rows[0])->Selected);
  ASSERT_TRUE(Set().RecordOf(rows[4])->Selected);
  const std::string page = Post(TNodATTCPIPSIA::kPageDuplicate, "ITEM=3");
  for (int i : {0, 4}) {
    EXPECT_EQ(Set().RecordOf(rows[i])->Appearance, "BA") << i;
    EXPECT_EQ(Set().RecordOf(rows[i])->Disappearance, "BR") << i;
    EXPECT_EQ(Set().RecordOf(rows[i])->Reference, i + 1) << i;  // each keeps its own
    EXPECT_FALSE(Set().RecordOf(rows[i])->Selected) << i;
  }
  EXPECT_EQ(Set().RecordOf(rows[3])->Appearance, "UA");
  EXPECT_NE(page.find("Edition des codes alarmes"), std::string::npos);
  // Select all (command 25) marks every row on the next edit page.
  Post(TNodATTCPIPSIA::kPageEdit, "BP_25=1");
  webtest::TWebClient client(&rig_.Root());
  client.Get(Url(TNodATTCPIPSIA::kPageEdit), 3);
  for (TNod* row : rows) EXPECT_TRUE(Set().RecordOf(row)->Selected);
  // A reader (level 1) changes nothing.
  client.Post(Url(TNodATTCPIPSIA::kPageEdit), "C_00010001=ZZ", 1);
  EXPECT_EQ(Set().RecordOf(rows[0])->Appearance, "BA");
}

TEST_F(SiaAgent, ResourcesTabAddsAndRemovesMembers) {
  TNod* a = Point("A");
  Post(TNodATTCPIPSIA::kPageAdd, "x=1", "?NOD=" + a->GetPath());
  ASSERT_TRUE(Set().Contains(a));
  const std::string tab =
      Plain(webtest::TWebClient(&rig_.Root()).Get(Url(TNodATTCPIPSIA::kPageResources), 3).Body);
  EXPECT_NE(tab.find("UA"), std::string::npos);
  EXPECT_NE(tab.find("La ressource n"), std::string::npos);  // Bob receives group 0, the point has none
  Post(TNodATTCPIPSIA::kPageResources, "x=1", "?ITEM=" + a->GetPath());
  EXPECT_FALSE(Set().Contains(a));
}

TEST_F(SiaAgent, CodeExplorerFiltersByGroupAndSearchText) {
  const std::string catalogue =
      ">\tFire alarms\r\nFA\tFire Alarm\r\nFR\tFire Restoral\r\nBA\tBurglary\r\n"
      ">\tOther\r\nZZ\tfire drill\r\nYY\tHeat\r\n";
  static_cast<TMemHard*>(Hard())->Files["SIA.ZPF"].assign(catalogue.begin(), catalogue.end());
  webtest::TWebClient client(&rig_.Root());
  const std::string groups = Plain(client.Get(Url(TNodATTCPIPSIA::kPageCodeGroups), 3).Body);
  EXPECT_NE(groups.find("Code Fire alarms"), std::string::npos);
  EXPECT_NE(groups.find("Code Other"), std::string::npos);
  // Group 2 and "fire": only the group's line with the text in any case.
  std::string list =
      Plain(client.Post(Url(TNodATTCPIPSIA::kPageCodeList, "?SIA_IdGrpAlarm=2"), "C_00090001=FIRE", 3).Body);
  EXPECT_NE(list.find("ZZ: fire drill"), std::string::npos);
  EXPECT_EQ(list.find("FA: Fire Alarm"), std::string::npos);
  EXPECT_EQ(list.find("YY: Heat"), std::string::npos);
  // Filters cancelled: every code line.
  list = Plain(client.Post(Url(TNodATTCPIPSIA::kPageCodeList, "?SIA_Clear=1"), "C_00090001=", 3).Body);
  for (const char* line :
       {"FA: Fire Alarm", "FR: Fire Restoral", "BA: Burglary", "ZZ: fire drill", "YY: Heat"})
    EXPECT_NE(list.find(line), std::string::npos) << line;
  // The catalogue missing: empty tree and list, no failure.
  static_cast<TMemHard*>(Hard())->Files.erase("SIA.ZPF");
  agent_->FreeCatalogue();
  list = client.Get(Url(TNodATTCPIPSIA::kPageCodeList), 3).Body;
  EXPECT_EQ(list.find("FA: "), std::string::npos);
  const std::string frames = client.Get(Url(TNodATTCPIPSIA::kPageExplorer), 3).Body;
  EXPECT_NE(frames.find("FrSIAMain"), std::string::npos);
  EXPECT_NE(frames.find("cols=\"*,200\""), std::string::npos);
}

TEST(SiaCatalogue, LinesAreCutAndGroupsMarked) {
  TSiaCatalogueLine l = ReadSiaCatalogueLine("ABCDEFGHIJ\t" + std::string(80, 'x') + "\r");
  EXPECT_FALSE(l.Group);
  EXPECT_EQ(l.Code, "ABCDEFG");
  EXPECT_EQ(l.Label.size(), 63u);
  l = ReadSiaCatalogueLine(">\tGroup");
  EXPECT_TRUE(l.Group);
  EXPECT_EQ(l.Label, "Group");
}

}  // namespace alarms_sia_test
