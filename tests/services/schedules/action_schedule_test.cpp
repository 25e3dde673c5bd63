// The action schedule in the resource rig on the manual clock: the current action of each second with its
// pulse, the list text's import (merge, carried dates, malformed lines) and its export round trip, Clear,
// and the list kept through a save and reload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/schedules/action_schedule.h"
#include "testing/clock.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace action_schedule_test {

// The header in the text table's own code page (Latin-1).
constexpr const char* kHeader =
    "Ann\xE9"
    "e\tMois\tJour\tHeure\tMinute\tSeconde\tLibell\xE9"
    "=Valeur\tIndex\r\n";

class ActionScheduleTest : public ::testing::Test {
 protected:
  TNodRessPlanningAction* Schedule(std::string_view name) {
    return static_cast<TNodRessPlanningAction*>(rig_.Add(ClassTNodRessPlanningAction, name));
  }
  static int32_t At(int hour, int minute, int second) {
    return EncodeDateTime(2025, 3, 10, hour, minute, second);
  }
  void RunTo(int hour, int minute, int second) {
    while (NowLocal() < At(hour, minute, second) - 1) rig_.RunMs(1000);
    while (NowLocal() < At(hour, minute, second)) rig_.RunMs(100);
  }
  TPlainLocalTime local_time_;  // local time is UTC in the tests
  TResourceRig rig_{At(7, 59, 50)};
};

TEST_F(ActionScheduleTest, CurrentActionIndexAndOneSecondPulse) {
  TNodRessPlanningAction* a = Schedule("A");
  ASSERT_EQ(a->List()->ReadText(std::string(kHeader) + "2025\t03\t10\t08\t00\t00\tMode=Confort\t1\r\n" +
                                "2025\t03\t10\t22\t00\t00\tMode=Eco\t2\r\n"),
            2);
  rig_.RunSeconds(4);  // 07:59:54: before the first action
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(GetChildText(*a, kActionCaption), "");
  EXPECT_EQ(GetChildText(*a, kActionValue), "");
  EXPECT_EQ(a->ActionCount(), 2);
  RunTo(12, 0, 0);
  EXPECT_EQ(GetChildText(*a, kActionCaption), "Mode");
  EXPECT_EQ(GetChildText(*a, kActionValue), "Confort");
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(a->GetStateText(), "Mode");
  SetChildBoolean(*a, kActionCaptAndValue, true);
  EXPECT_EQ(a->GetStateText(), "Mode=Confort");
  rig_.Clock().Source().SetUtcSecs(At(21, 59, 58));  // the wall clock moves on; the cycle follows
  RunTo(21, 59, 59);
  rig_.RunMs(100);
  EXPECT_FALSE(a->RawState());
  RunTo(22, 0, 0);
  EXPECT_EQ(a->Index(), 2);
  EXPECT_TRUE(a->RawState());
  rig_.RunMs(800);
  EXPECT_TRUE(a->RawState());  // held for the second
  RunTo(22, 0, 1);
  EXPECT_FALSE(a->RawState());
  EXPECT_EQ(GetChildText(*a, kActionValue), "Eco");
}

TEST_F(ActionScheduleTest, ImportMergesCarriesDatesAndSkipsMalformedLines) {
  TNodRessPlanningAction* a = Schedule("A");
  TNodPropPlanningAction& list = *a->List();
  const std::string text = std::string(kHeader) +
                           "2025\t03\t10\t08\t00\t00\tMode=Confort\t1\r\n"
                           "\r\n"
                           "\t\t\t09\t30\t00\tA very long action text of more than 31 characters\t2\n\r\n"
                           "2025\t13\t10\t08\t00\t00\tBad=Month\t3\r\n"
                           "abc\r\n"
                           "2025\t03\t10\t08\t00\t00\r\n"
                           "2025\t02\t30\t08\t00\t00\tBad=Day\t4\r\n"
                           "2025\t03\t10\t25\t00\t00\tBad=Hour\t5\r\n";
  EXPECT_EQ(list.ReadText(text), 2);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetAction(2)->Date, At(9, 30, 0));  // year, month and day of the line before
  EXPECT_EQ(list.GetAction(2)->Text, "A very long action text of more");
  EXPECT_EQ(list.GetAction(2)->Text.size(), 31u);
  // A date already listed replaces its text and keeps one record.
  EXPECT_EQ(list.ReadText(std::string(kHeader) + "2025\t03\t10\t08\t00\t00\tMode=Reduit\t1\r\n"), 1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetAction(1)->Text, "Mode=Reduit");
  // An earlier date goes in front.
  list.PutAction({At(6, 0, 0), "Mode=Off"});
  EXPECT_EQ(list.GetAction(1)->Text, "Mode=Off");
  EXPECT_EQ(list.FindAction(At(5, 0, 0)), 0);
  EXPECT_EQ(list.FindAction(At(8, 0, 0)), 2);
  EXPECT_EQ(list.FindAction(At(9, 0, 0)), 2);
  EXPECT_EQ(list.FindAction(At(23, 0, 0)), 3);
  EXPECT_EQ(list.GetAction(0), nullptr);
  EXPECT_EQ(list.GetAction(4), nullptr);
  EXPECT_EQ(list.ReadText(""), 0);
  EXPECT_EQ(list.ReadText("\t\t\r\n\t\t\t\t\t\t\t\r\n"), 0);
}

TEST_F(ActionScheduleTest, ExportReimportsToTheSameListAndTheSameExport) {
  TNodRessPlanningAction* a = Schedule("A");
  TNodPropPlanningAction& list = *a->List();
  list.PutAction({At(22, 0, 0), "Mode=Eco"});
  list.PutAction({At(8, 0, 0), "Mode=Confort=x"});
  list.PutAction({EncodeDateTime(2031, 12, 31, 23, 59, 59), "Last"});
  const std::string exported = list.WriteText();
  EXPECT_EQ(exported, std::string(kHeader) +
                          "2025\t03\t10\t08\t00\t00\tMode=Confort=x\t1\r\n"
                          "2025\t03\t10\t22\t00\t00\tMode=Eco\t2\r\n"
                          "2031\t12\t31\t23\t59\t59\tLast\t3\r\n");
  TNodRessPlanningAction* b = Schedule("B");
  EXPECT_EQ(b->List()->ReadText(exported), 3);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(*b->List()->GetAction(i), *list.GetAction(i)) << i;
  EXPECT_EQ(b->List()->WriteText(), exported);
  // The list is the property's value: saved with the configuration and loaded again.
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  auto* loaded = static_cast<TNodRessPlanningAction*>(rig_.Registry().FindChildByName("A"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->List()->WriteText(), exported);
}

TEST_F(ActionScheduleTest, ClearEmptiesTheListAndTheCountFollowsASecondLater) {
  TNodRessPlanningAction* a = Schedule("A");
  a->List()->PutAction({At(7, 0, 0), "Mode=Confort"});
  rig_.RunSeconds(4);
  EXPECT_EQ(a->ActionCount(), 1);
  EXPECT_EQ(a->Index(), 1);
  SetAsBoolean(*a->ChildById(kActionClear), true);
  const int32_t cleared_at = NowLocal() + 1;
  while (NowLocal() < cleared_at) rig_.RunMs(100);
  rig_.RunMs(100);
  EXPECT_EQ(a->List()->Count(), 0);
  EXPECT_EQ(a->ActionCount(), 1);  // the count published in that second is the old one
  rig_.RunSeconds(1);
  EXPECT_EQ(a->ActionCount(), 0);
}

TEST_F(ActionScheduleTest, ThePageExportsTheListAsAFileAndClearsIt) {
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig_.Root());
  TNodRessPlanningAction* a = Schedule("A");
  a->List()->PutAction({At(8, 0, 0), "Mode=Confort"});
  const std::string url = GetUrlPath(a);
  webtest::TAnswer exported = client.Post(url + "-13", "BP_26=", 3);
  EXPECT_NE(exported.Field("Content-Disposition").find("Export.Txt"), std::string::npos) << exported.Head;
  EXPECT_EQ(exported.Body, a->List()->WriteText());
  EXPECT_EQ(client.Get(url + "-28", 3).Body, a->List()->WriteText());
  // Below the installer's level nothing is exported.
  EXPECT_NE(client.Post(url + "-13", "BP_26=", 2).Body, a->List()->WriteText());
  client.Post(url + "-13", "BP_25=", 3);
  EXPECT_EQ(a->List()->Count(), 0);
}

}  // namespace action_schedule_test
