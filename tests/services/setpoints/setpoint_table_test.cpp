// The set-point table on the manual clock, with its pages: the choice and its outputs, the one-cycle witness,
// adding and removing entries, choices held to the entries, and the table surviving save and load.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/encodings.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "services/setpoints/setpoint_table.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "web/http_server.h"

namespace setpoint_table_test {

// Fixture with one set-point table as it is first made, with two entries that have no captions
// yet. Choices come in as text, as a remote text or as a posted field, and the tests read them
// back from ManualVal, Index and the outputs.
class SetPointTable : public ::testing::Test {
 protected:
  // The hook that binds the level goes in before any page is asked for. The half second after
  // adding the table lets it run, and the first test relies on the inputs above the count being
  // gone by then.
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    WebSessionHooks.BindSession.Install(&webtest::BindLevel);
    rig_.RunSeconds(4);
    table_ = dynamic_cast<TNodRessSetPoint*>(rig_.AddResource("Modes", nullptr, ClassTNodRessSetPoint));
    rig_.RunSeconds(0.5);
  }
  // Has no effect after the save test, which has already let go of the client before its reload.
  void TearDown() override { client_.reset(); }
  std::string Url(int32_t code) { return GetUrlPath(table_) + "-" + std::to_string(code); }
  // The page with its non-breaking blanks read as blanks.
  std::string Get(int32_t code, int level = 3) {
    std::string page = client_->Get(Url(code), level).Body;
    for (size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
      page.replace(at, 6, " ");
    return page;
  }
  void Post(int32_t code, const std::string& body, int level = 3) { client_->Post(Url(code), body, level); }
  // Pins count from 1 up to the number of entries, so an entry must have been added before it can
  // be filled.
  void SetEntry(int n, double value, const std::string& caption) {
    TNodPropIO* pin = table_->InputPin(n);
    ASSERT_NE(pin, nullptr) << n;
    SetAsDouble(*pin, value);
    SetAsText(*pin->FindChildByName("Caption"), caption);
  }

  TResourceRig rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  // Not owned here; the table belongs to the tree and goes with it on a reload.
  TNodRessSetPoint* table_ = nullptr;
};

// Follows one choice from the text to the outputs, then to the witness and the status texts. The
// first part pins the defaults: two entries, the first one chosen, captions "- -".
TEST_F(SetPointTable, AChoicePublishesItsEntryAndPulsesOnce) {
  EXPECT_EQ(table_->CountIndex(), 2);
  EXPECT_NE(table_->InputPin(2), nullptr);
  EXPECT_EQ(table_->InputPin(3), nullptr) << "the inputs above the count are gone at the start";
  EXPECT_EQ(GetAsText(*table_->InputPin(1)->FindChildByName("Caption")), "- -");
  SetEntry(1, 21, "Confort");
  SetEntry(2, 19.5, "Eco");
  rig_.RunSeconds(0.5);
  EXPECT_EQ(table_->Index(), 1);
  // Watched from before the choice, so that the trace holds both edges of the pulse.
  rig_.Watch(*table_->ChildById(kRessWitness));
  table_->SetValueFromText("2");
  EXPECT_EQ(table_->Index(), 2) << "the cycle ran at once";
  EXPECT_EQ(table_->Value(), 19.5);
  EXPECT_EQ(table_->Caption(), "Eco");
  EXPECT_EQ(table_->GetStatusText(), "Eco = 19,5");
  rig_.RunSeconds(1);
  const auto& trace = rig_.Trace(*table_->ChildById(kRessWitness));
  // Asserted because the next lines index size() - 2, which would wrap around with fewer than two
  // samples.
  ASSERT_GE(trace.size(), 2u);
  // The last two samples are the rise and the fall of the witness; their distance in uptime is the
  // length of the pulse.
  const TTraceSample& on = trace[trace.size() - 2];
  const TTraceSample& off = trace.back();
  EXPECT_EQ(on.Value, "True");
  EXPECT_EQ(off.Value, "False");
  EXPECT_LE(off.UptimeMs - on.UptimeMs, 100) << "on for one cycle, then off";
  // Kind changes which parts of "Eco = 19,5" the status text shows: the caption alone here, the
  // value alone below. The choice itself is not touched.
  SetChildSmall(*table_, kSetTableKind, kSetTableShowCaption);
  EXPECT_EQ(table_->GetStatusText(), "Eco");
  SetChildSmall(*table_, kSetTableKind, kSetTableShowValue);
  EXPECT_EQ(table_->GetStatusText(), "19,5");
  // The caption part "Eco  : " takes 7 of the 16 characters, which leaves 9 for the value:
  // 19,5000000 loses its last zero.
  EXPECT_EQ(table_->GetShortStatus(), "Eco  : 19,500000") << "7 decimals, cut to 16 characters";
}

// Uses the two buttons of the parameter page: BP_25 adds an entry and BP_26 removes the last one,
// together with its input pin.
TEST_F(SetPointTable, EntriesAreAddedAndRemovedWithinTwoToEight) {
  Post(kSetTableServiceParams, "BP_25=");
  EXPECT_EQ(table_->CountIndex(), 3);
  ASSERT_NE(table_->InputPin(3), nullptr);
  table_->SetValueFromText("3");
  EXPECT_EQ(table_->ManualVal(), 3);
  Post(kSetTableServiceParams, "BP_26=");
  EXPECT_EQ(table_->CountIndex(), 2);
  EXPECT_EQ(table_->InputPin(3), nullptr);
  EXPECT_EQ(table_->ManualVal(), 2) << "the removed choice falls back to the last entry";
  Post(kSetTableServiceParams, "BP_26=");
  EXPECT_EQ(table_->CountIndex(), 2) << "never below two";
  // Eight presses from two entries would make ten, so the last two must have no effect.
  for (int i = 0; i < 8; ++i) Post(kSetTableServiceParams, "BP_25=");
  EXPECT_EQ(table_->CountIndex(), 8) << "never above eight";
  // A guest may not.
  Post(kSetTableServiceParams, "BP_26=", 1);
  EXPECT_EQ(table_->CountIndex(), 8);
}

// With three entries a number too high gives the last and one too low the first. "abc" comes after
// "2" in the list, so its result of 1 is a fresh choice and not one left from the row before.
TEST_F(SetPointTable, ChoicesAreHeldToTheEntries) {
  Post(kSetTableServiceParams, "BP_25=");
  struct Case {
    const char* Text;
    int Chosen;
  } cases[] = {{"5", 3}, {"0", 1}, {"-4", 1}, {"2", 2}, {"abc", 1}};
  for (const Case& c : cases) {
    table_->SetFromRemoteText(c.Text);
    EXPECT_EQ(table_->ManualVal(), c.Chosen) << c.Text;
  }
  // The page's choice list posts ManualVal.
  Post(10, table_->ChildById(kSetTableManualVal)->GetPath() + "=3", 3);
  // The post sets ManualVal; the short run lets Index and the caption follow it.
  rig_.RunSeconds(0.2);
  EXPECT_EQ(table_->Index(), 3);
  EXPECT_EQ(table_->Caption(), "- -");
}

// The choice shows caption and value together, and the parameter page has a row for each input
// there is: In2 but no In3 with two entries.
TEST_F(SetPointTable, PagesListTheEntriesAndTheChoice) {
  SetEntry(1, 21, "Confort");
  SetEntry(2, 19.5, "Eco");
  std::string page = (Get(10));
  EXPECT_NE(page.find("Choix de la consigne"), std::string::npos) << page;
  EXPECT_NE(page.find("Eco = 19,5"), std::string::npos);
  page = (Get(kSetTableServiceParams));
  EXPECT_NE(page.find(Utf8ToAnsi("Choix du type de légende")), std::string::npos);
  EXPECT_NE(page.find("BP_25"), std::string::npos);
  EXPECT_NE(page.find(">In2<"), std::string::npos) << page;
  EXPECT_EQ(page.find(">In3<"), std::string::npos);
  page = (Get(10, 1));
  EXPECT_EQ(page.find("Choix de la consigne"), std::string::npos) << "read-only: no choice";
}

TEST_F(SetPointTable, TheTableSurvivesSaveAndLoad) {
  // A third entry is added and chosen so that what is saved differs from a new table in count,
  // choice, value and caption.
  Post(kSetTableServiceParams, "BP_25=");
  SetEntry(3, 17, "Nuit");
  table_->SetValueFromText("3");
  // The client's connection, kept open after its answer, belongs to the tree the reload frees.
  client_.reset();
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(4);
  // The reload replaces the tree, so the table is looked up by path and table_ is not used again.
  auto* loaded =
      dynamic_cast<TNodRessSetPoint*>(FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".Modes"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CountIndex(), 3);
  EXPECT_EQ(loaded->ManualVal(), 3);
  EXPECT_EQ(loaded->Index(), 3);
  EXPECT_EQ(loaded->Value(), 17);
  EXPECT_EQ(loaded->Caption(), "Nuit");
  // The inputs above the saved count are absent after loading, just as they are in a new table.
  EXPECT_EQ(loaded->InputPin(4), nullptr);
}

}  // namespace setpoint_table_test
