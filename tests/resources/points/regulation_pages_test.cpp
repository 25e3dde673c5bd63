// The pages of the regulation outputs served over the resource tree: the PID's state and regulation tabs
// (rows by controller kind, the analog output's column, the valve's stroke), the pilot wire's order
// selectors by six-order mode and its event rows, the intrusion alarm's parameters, and what a user below
// level 3 is not offered.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/encodings.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/intrusion.h"
#include "resources/points/pilot_wire.h"
#include "resources/points/regulation_points.h"
#include "resources/resource_pages.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/attributes/alarm_zones.h"

namespace regulation_pages_test {

class TPageAV : public TNodRessXXX_AV {
 public:
  const TNodClass& Class() const override;
};
class TPageFP : public TNodRessBasic_FP {
 public:
  const TNodClass& Class() const override;
};
class TPageValve : public TNodRess_SVAxxx {
 public:
  const TNodClass& Class() const override;
};
// The Class() overrides above are only declared; each of these lines supplies one, along with the
// class object handed to the rig.
ORVO_NOD_CLASS_DEFINE(TPageAV, TNodRessXXX_AV, NodInfoDefault(kKindBoolean, 62));
ORVO_NOD_CLASS_DEFINE(TPageFP, TNodRessBasic_FP, NodInfoDefault(kKindBoolean, 62));
ORVO_NOD_CLASS_DEFINE(TPageValve, TNodRess_SVAxxx, NodInfoDefault(kKindBoolean, 62));

class RegulationPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Order matters: the client takes a pointer to the rig's root, so the rig must exist first.
    rig_ = std::make_unique<TResourceRig>();
    rig_->Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
  }
  void TearDown() override {
    // Released in reverse order, so the client does not outlive the root it points to.
    client_.reset();
    rig_.reset();
  }
  // The page of the tab as text (Windows-1252 read back, blanks as written).
  std::string Get(TNod* node, int32_t code, int level = 3) {
    // A tab's address is the node's path, a dash and the service code; level is the user level the
    // request is made with.
    return AsRead(client_->Get(GetUrlPath(node) + "-" + std::to_string(code), level).Body);
  }
  static bool Has(const std::string& page, const std::string& text) {
    // The literals here are UTF-8 and the page is Windows-1252, where é is one byte instead of
    // two. Without the conversion accented rows would not be found, and checks for their absence
    // would pass for nothing.
    return page.find(Utf8ToAnsi(text)) != std::string::npos;
  }
  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(RegulationPages, PIDRegulationTabFollowsTheKind) {
  auto* p = static_cast<TNodRessPID*>(rig_->Add(ClassTNodRessPID, "P"));
  SetChildSmall(*p, kPIDManual, kPIDAutomatic);
  rig_->RunSeconds(3.2);
  std::string state = Get(p, kRessServiceState);
  EXPECT_TRUE(Has(state, "Etat:")) << state;
  EXPECT_TRUE(Has(state, "Automatic M/SP=0,0/0,0")) << state;
  EXPECT_TRUE(Has(state, "Régulation"));

  struct Case {
    int8_t Kind;
    const char* Shown;
    const char* Absent;
  };
  // Each Absent text is the Shown text of another row, so a misspelt label would fail there
  // instead of passing unnoticed as absent.
  const Case cases[] = {
      {kPIDGainP, "Proportional gain", "Integral (s)"},
      {kPIDGainPID, "Derivative", "Proportional band"},
      {kPIDBandPI, "Integral (s)", "Derivative"},
      {kPIDBandP, "Proportional band", "Integral (s)"},
  };
  for (const Case& c : cases) {
    SetChildSmall(*p, kPIDKindId, c.Kind);
    // No cycle runs between the write and the request: the page has to reflect the new kind at
    // once.
    std::string page = Get(p, kPIDServiceRegulation);
    for (const char* row :
         {"Automatique/Manuel", "Measurement limits for the Witness", "Minimum measurement",
          "Number of decimals", "Regulation parameters", "Type of Control", "Temps de cycle (s)", c.Shown})
      EXPECT_TRUE(Has(page, row)) << int{c.Kind} << " " << row;
    EXPECT_FALSE(Has(page, c.Absent)) << int{c.Kind} << " " << c.Absent;
  }
  // Below level 3 no regulation tab.
  EXPECT_FALSE(Has(Get(p, kRessServiceState, 2), "Régulation"));
  // The tab is also asked for directly, since leaving out its link alone would not keep its rows
  // from a level 2 user.
  EXPECT_FALSE(Has(Get(p, kPIDServiceRegulation, 2), "Type of Control"));
}

TEST_F(RegulationPages, AnalogOutputAndValveAddTheirRows) {
  auto* av = rig_->Add(ClassTPageAV, "AV");
  std::string page = Get(av, kPIDServiceRegulation);
  for (const char* row : {"Output Parameters", "Valeur maximum de la sortie (%)",
                          "Valeur minimum de la sortie (%)", "Safety output value (%)", "Type of Control"})
    EXPECT_TRUE(Has(page, row)) << row;
  auto* valve = rig_->Add(ClassTNodRess_PID_SVA, "V");
  page = Get(valve, kPIDServiceRegulation);
  // A valve is positioned by run time, so it gets the stroke duration in place of the analog
  // output's percentage limits.
  EXPECT_TRUE(Has(page, "Duration of valve stroke (s)")) << page;
  EXPECT_FALSE(Has(page, "Output Parameters"));
}

TEST_F(RegulationPages, PilotWireSelectorsFollowSixOrderMode) {
  auto* fp = rig_->Add(ClassTPageFP, "FP");
  std::string state = Get(fp, kRessServiceState);
  EXPECT_TRUE(Has(state, "Automatique/Manuel"));
  EXPECT_TRUE(Has(state, "-1=Automatic") || Has(state, "value=\"-1\"")) << state;
  EXPECT_TRUE(Has(state, "Arrêt"));
  EXPECT_FALSE(Has(state, "Confort-1"));
  std::string params = Get(fp, kFPServiceParameters);
  for (const char* row : {"Configuration", "6 modes", "Return time delay to automatic mode (s)",
                          "Safety mode", "0:Comfort, 1:Reduced, 2:OutFreezing, 3:Stop"})
    EXPECT_TRUE(Has(params, row)) << row;
  EXPECT_FALSE(Has(params, "Délestage"));
  SetChildBoolean(*fp, kFPSix, true);
  state = Get(fp, kRessServiceState);
  EXPECT_TRUE(Has(state, "Confort-2"));
  params = Get(fp, kFPServiceParameters);
  // The last text continues the list checked above, which ended in "3:Stop", with the two orders
  // that six-order mode adds.
  for (const char* row : {"Délestage", "Load shedding value", "Comfort-1 Threshold", "Comfort-2 Threshold",
                          ", 4:Comfort-1, 5:Comfort-2"})
    EXPECT_TRUE(Has(params, row)) << row;
  std::string events = Get(fp, kRessServiceWitness);
  for (const char* row : {"Other events", "Sur changement de mode", "Sur activation du témoin"})
    EXPECT_TRUE(Has(events, row)) << row << events;
}

TEST_F(RegulationPages, IntrusionParametersNameTheZone) {
  auto* a = rig_->Add(ClassTNodRessAlarm, "A");
  std::string page = Get(a, kAlarmServiceParameters);
  for (const char* row : {"Mise en service", "by the area ???", "H24", "Output delay (s)", "Input delay",
                          "Nb of alarms before inhibition", "Etat au repos", "Ouvert", "Fermé"})
    EXPECT_TRUE(Has(page, row)) << row;
  TNod* zones = rig_->Add(ClassTNodFolderAttribZone, "Zones", &rig_->Root());
  TNod* hall = rig_->Add(ClassTNodAttribZone, "Hall", zones);
  // The alarm refers to its zone by path. The text expected below is built from the zone's own
  // label, so it tests that the path was resolved.
  SetChildText(*a, kRessZone, hall->GetPath());
  rig_->RunSeconds(3.2);
  page = Get(a, kAlarmServiceParameters);
  EXPECT_TRUE(Has(page, "by the area " + static_cast<TNodAttribZone*>(hall)->GetLabel())) << page;
  EXPECT_TRUE(Has(Get(a, kRessServiceState), "Veille"));
}

TEST_F(RegulationPages, PlainValveListsTheResourcesThatDriveIt) {
  auto* valve = static_cast<TPageValve*>(rig_->Add(ClassTPageValve, "Valve"));
  TNodRess* boiler = rig_->AddResource("Boiler");
  // An alias placed under Boiler and aimed at the valve is what makes Boiler count as driving it.
  // The check on Target() rules out an unresolved path before the page is read.
  auto* alias = static_cast<TNodAlias*>(rig_->Add(ClassTNodAlias, "ToValve", boiler));
  alias->SetPath(valve->GetPath());
  ASSERT_EQ(alias->Target(), valve);
  std::string page = Get(valve, kRessServiceState);
  EXPECT_TRUE(Has(page, "Etat:"));
  EXPECT_TRUE(Has(page, "---"));  // still
  EXPECT_TRUE(Has(page, "Asservi par une autre ressource")) << page;
  EXPECT_TRUE(Has(page, "Boiler"));
  // No witness, no journal: their tabs are not offered.
  EXPECT_FALSE(Has(page, "Témoin"));
  EXPECT_FALSE(Has(Get(valve, kRessServiceState, 2), "Asservi par une autre ressource"));
}

TEST_F(RegulationPages, AlarmCountAndStateWritesNeedTheWriteLevel) {
  TNod* zones = rig_->Add(ClassTNodFolderAttribZone, "Zones", &rig_->Root());
  TNod* hall = rig_->Add(ClassTNodAttribZone, "Hall", zones);
  auto* a = static_cast<TNodRessAlarm*>(rig_->Add(ClassTNodRessAlarm, "A"));
  SetChildText(*a, kRessZone, hall->GetPath());
  SetChildShort(*a, kAlarmAlarmMax, 1);
  rig_->RunSeconds(3.2);
  TNod* detector = a->ChildById(kAlarmInLink);
  // AlarmMax is 1: the first pulse alarms and brings the count to 1, the second finds the count at
  // its maximum and ends in inhibition. Nothing arms the zone here, so it has to start armed for
  // the pulses to count.
  for (bool on : {true, false, true, false}) {
    SetAsBoolean(*detector, on);
    rig_->RunMs(200);
  }
  ASSERT_EQ(a->AlarmID(), kAlarmMaxInhibition);
  // The form names its fields by the full path of the pin, so the posted body is two path=0 pairs.
  const std::string count = a->ChildById(kAlarmAlarmCount)->GetPath();
  const std::string state = a->ChildById(kAlarmAlarmID)->GetPath();
  // Level 1 comes first and must change nothing; the same body posted later at level 3 shows that
  // this is not down to a malformed request.
  client_->Post(GetUrlPath(a) + "-10", count + "=0&" + state + "=0", 1);
  rig_->RunMs(200);
  EXPECT_EQ(a->AlarmCount(), 1);
  EXPECT_EQ(a->AlarmID(), kAlarmMaxInhibition);
  client_->Post(GetUrlPath(a) + "-10", count + "=0&" + state + "=0", 3);
  rig_->RunMs(200);
  EXPECT_EQ(a->AlarmCount(), 0);
  // The last pulse left the detector input false, so the written state 0 holds.
  EXPECT_EQ(a->AlarmID(), kAlarmSleep);
}

}  // namespace regulation_pages_test
