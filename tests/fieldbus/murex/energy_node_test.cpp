// Energy measurement nodes fed directly with measurement records: the phase states and the fault, the
// published measures as pins (energies unrounded, the rest to 2 decimals) or as imported measures with their
// captions and limits, the index entries read back and typed on the page, the measure selection and the old
// measure names.
#include "fieldbus/murex/energy_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fieldbus/meters/measures.h"
#include "fieldbus/murex/energy_table.h"
#include "fieldbus/murex/sensor.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "resources/store/zca_store.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace murex_energy_node_test {

// A sensor site above the nodes: a ring sensor of a kind, wired three- or four-wire.
class TTestRing : public TNodRess, public TEnergyNodeOwner {
 public:
  const TNodClass& Class() const override;
  int RingSensorKind() const override { return Kind; }
  bool IsThreeWire() const override { return ThreeWire; }
  // Ring sets these two fields after creation and before a node is added below, so the node finds
  // the right wiring from its start.
  int Kind = 1;
  bool ThreeWire = false;
};
ORVO_NOD_CLASS_DEFINE(TTestRing, TNodRess, NodInfoDefault(kKindBoolean, 0));

// Builds a record in which every phase has its own values, so a mix-up of phases shows. Most
// measures carry a third decimal to make rounding visible. The energies are whole multiples of
// 1/8, which a double holds exactly, so they can be compared unrounded.
TEnergyMeasureRecord Record(uint16_t status) {
  TEnergyMeasureRecord r;
  r.Status = status;
  r.Frequency = 50.004;
  // Index p is phase p + 1: the active energies are 1000.125, 2000.25 and 3000.375.
  for (int p = 0; p < 3; ++p) {
    TEnergyPhaseMeasures& m = r.Phases[p];
    m.ActiveEnergy = 1000.125 * (p + 1);
    m.ReactiveEnergy = 200.5 + p;
    m.ApparentEnergy = 1100.25 + p;
    m.Voltage = 230.456 + p;
    m.Current = 10.005 + p;
    m.ActivePower = 2300.333 + p;
    m.ReactivePower = 100.111 + p;
    m.ApparentPower = 2400.999 + p;
    m.CosPhi = 0.956 + p / 100.0;
  }
  // The totals are written out rather than computed, but they agree with the phases: 10.005 +
  // 11.005 + 12.005 = 33.015 for the current.
  r.TotalCurrent = 33.015;
  r.TotalActiveEnergy = 6000.75;
  r.TotalReactiveEnergy = 604.5;
  r.TotalApparentEnergy = 3303.75;
  r.TotalActivePower = 6903.999;
  r.TotalReactivePower = 303.333;
  r.TotalApparentPower = 7205.997;
  return r;
}

// Reads a pin by name. A missing pin is reported with EXPECT, as ASSERT cannot be used in a
// function that returns a value; the -1 then lets the test go on without following a null pointer.
double PinValue(TNod* node, const char* name) {
  TNod* pin = node->FindChildByName(name);
  EXPECT_NE(pin, nullptr) << name;
  if (pin == nullptr) return -1;
  TZODValue v;
  pin->GetValue(v);
  return ValueAsDouble(v);
}

// Only children with an identifier in the measure range are listed, in sibling order, so settings
// and other properties of the node do not disturb the counts.
std::vector<std::string> ChildNames(TNod* node) {
  std::vector<std::string> names;
  for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->Id() >= kNemFirstValue && c->Id() <= kNemLastValue) names.push_back(c->GetName());
  return names;
}

class EnergyNode : public ::testing::Test {
 protected:
  TTestRing* Ring(int kind, bool three_wire, const char* name = "Murex1") {
    auto* ring = static_cast<TTestRing*>(rig_.Add(ClassTTestRing, name));
    ring->Kind = kind;
    ring->ThreeWire = three_wire;
    return ring;
  }
  // The node is given 4 seconds to start before it is handed to the test. Below a Ring, the kind
  // and wiring must already be set.
  TNodRessNEM* Node(const TNodClass& cls, TNod* parent, const char* name = "NEM1") {
    auto* node = static_cast<TNodRessNEM*>(rig_.Add(cls, name, parent));
    rig_.RunSeconds(4);
    return node;
  }
  TResourceRig rig_;
};

TEST_F(EnergyNode, ANewNodeIsInFaultUntilItsFirstMeasureThenFollowsThePhaseStatus) {
  TNodRessNEM* single = Node(ClassTNodRessNEM, nullptr, "NEM1");
  TNodRessNEM* three = Node(ClassTNodRessNEMTri, nullptr, "NEMTri");
  for (TNodRessNEM* n : {single, three}) {
    EXPECT_TRUE(n->Fault());
    // The literal is cut after the accent because the f that follows is a hex digit and would be
    // taken into the escape.
    EXPECT_EQ(n->GetStateText(),
              "D\xE9"
              "faut");
    EXPECT_EQ(n->StatusPhase(1), 1);
  }
  EXPECT_EQ(three->StatusPhase(2), 1);
  EXPECT_EQ(three->StatusPhase(3), 1);

  // Phase n's bits sit at 4n..4n+2: CT reversed, current absent, voltage fault (the strongest wins).
  struct {
    uint16_t Status;
    int Phase;
    int Expected;
  } cases[] = {{0x0000, 1, 0}, {0x0070, 1, 1}, {0x0030, 1, 2}, {0x0010, 1, 3},
               {0x0100, 2, 3}, {0x0200, 2, 2}, {0x0400, 3, 0}, {0x4000, 3, 1}};
  // Phase 1 uses bits 4 to 6: 0x0070 sets all three and gives 1, the voltage fault, while 0x0030
  // gives 2 and 0x0010 gives 3. 0x0400 is bit 10, which belongs to phase 2, so phase 3 reads 0. A
  // single-phase node keeps the result as its phase 1, whichever phase it measures.
  for (const auto& c : cases) {
    single->ApplyPhaseMeasures(Record(c.Status), c.Phase);
    EXPECT_EQ(single->StatusPhase(1), c.Expected) << std::hex << c.Status << " phase " << c.Phase;
  }
  single->ApplyPhaseMeasures(Record(0), 1);
  // 0x0020 is bit 5, the absent current of phase 1.
  three->ApplyPhaseMeasures(Record(0x0020), 0);
  rig_.RunSeconds(2);
  EXPECT_FALSE(single->Fault());
  EXPECT_EQ(single->GetStateText(), "Normal");
  EXPECT_FALSE(three->Fault());  // current absent is no fault
  // 0x0100 is bit 8, the reversed CT of phase 2. Unlike an absent current it makes the node
  // faulty.
  three->ApplyPhaseMeasures(Record(0x0100), 0);
  rig_.RunSeconds(2);
  EXPECT_EQ(three->StatusPhase(2), 3);
  EXPECT_TRUE(three->Fault());
  EXPECT_TRUE(three->RawState());
  // The bits are given relative to the phase: the reversed CT of phase 2 is bit 8 in the record
  // but comes back as 0x10.
  EXPECT_EQ(PhaseStatusBits(*three, 1), 0x00);
  EXPECT_EQ(PhaseStatusBits(*three, 2), 0x10);
}

TEST_F(EnergyNode, PinsCarryEnergiesUnroundedAndTheOtherMeasuresToTwoDecimals) {
  TNodRessNEM* single = Node(ClassTNodRessNEM, nullptr, "NEM1");
  EXPECT_EQ(ChildNames(single).size(), 10u);
  // The node takes phase 2, index 1 of the record: energy 1000.125 x 2 = 2000.25, voltage 231.456
  // shown as 231.46, current 11.005 shown as 11.01.
  single->ApplyPhaseMeasures(Record(0), 2);
  EXPECT_DOUBLE_EQ(PinValue(single, "Active_Energy"), 2000.25);
  EXPECT_DOUBLE_EQ(PinValue(single, "Reactive_Energy"), 201.5);
  EXPECT_DOUBLE_EQ(PinValue(single, "Voltage"), 231.46);
  EXPECT_DOUBLE_EQ(PinValue(single, "Current"), 11.01);
  EXPECT_DOUBLE_EQ(PinValue(single, "Frequency"), 50.0);
  EXPECT_DOUBLE_EQ(PinValue(single, "Cos_Phi"), 0.97);

  TNodRessNEM* three = Node(ClassTNodRessNEMTri, nullptr, "NEMTri");
  EXPECT_EQ(ChildNames(three).size(), 35u);
  // A three-phase node takes all the phases even though 1 is passed here: the energy of phase 3
  // arrives as well.
  three->ApplyPhaseMeasures(Record(0), 1);
  EXPECT_DOUBLE_EQ(PinValue(three, "Active_Energy"), 6000.75);  // the total on a three-phase node
  EXPECT_DOUBLE_EQ(PinValue(three, "Active_Energy_3"), 3000.375);
  EXPECT_DOUBLE_EQ(PinValue(three, "Active_Power"), 6904.0);
  EXPECT_DOUBLE_EQ(PinValue(three, "Current"), 33.02);
  EXPECT_DOUBLE_EQ(PinValue(three, "Voltage_2"), 231.46);

  // An unchanged rounded value does not notify.
  TNod* voltage = three->FindChildByName("Voltage_2");
  rig_.Watch(*voltage);
  rig_.RunMs(100);
  // The count is taken after a cycle, so a sample recorded when the watch starts is not mistaken
  // for a change.
  const size_t samples = rig_.Trace(*voltage).size();
  TEnergyMeasureRecord r = Record(0);
  // 231.4551 also rounds to 231.46, the value already on the pin. 231.4 below differs after
  // rounding and must add exactly one sample.
  r.Phases[1].Voltage = 231.4551;
  three->ApplyPhaseMeasures(r, 1);
  rig_.RunMs(100);
  EXPECT_EQ(rig_.Trace(*voltage).size(), samples);
  r.Phases[1].Voltage = 231.4;
  three->ApplyPhaseMeasures(r, 1);
  rig_.RunMs(100);
  EXPECT_EQ(rig_.Trace(*voltage).size(), samples + 1);

  // The record store asks by name: the circuit's value on a single-phase node, the total on a three-phase.
  TZODValue v;
  int32_t code = 0;
  // The lookup ignores letter case.
  ASSERT_TRUE(single->GetZCAInputValue("active_energy", v, code));
  EXPECT_DOUBLE_EQ(ValueAsDouble(v), 2000.25);
  ASSERT_TRUE(three->GetZCAInputValue("Active_Energy", v, code));
  EXPECT_DOUBLE_EQ(ValueAsDouble(v), 6000.75);
  ASSERT_TRUE(three->GetZCAInputValue("Voltage_1", v, code));
  EXPECT_DOUBLE_EQ(ValueAsDouble(v), 230.46);
  // A three-phase node has its voltages by phase only, so the plain name is refused, with code 2.
  EXPECT_FALSE(three->GetZCAInputValue("Voltage", v, code));
  EXPECT_EQ(code, 2);
}

TEST_F(EnergyNode, ViewModeSwitchesPinsForTitledImportedMeasuresWithTheRingSensorsLimits) {
  TTestRing* ring = Ring(2, false);
  TNodRessNEM* node = Node(ClassTNodRessNEM, ring, "NEM1");
  node->SetChildValue(kNemViewMode, Long(1));
  EXPECT_EQ(node->ViewMode(), 1);
  // Pins and imported measures bear the same names, so a search by name alone would not tell which
  // of the two is there; the class has to be checked too.
  EXPECT_EQ(node->FindChildByNameOfClass("Active_Energy", ClassTNodPropIO), nullptr);
  // The energy becomes a TNodRessImportMC while current and power become TNodRessImportMI; a wrong
  // class makes the cast null and stops the test below.
  auto* energy = dynamic_cast<TNodRessImportMC*>(node->FindChildByName("Active_Energy"));
  auto* current = dynamic_cast<TNodRessImportMI*>(node->FindChildByName("Current"));
  auto* power = dynamic_cast<TNodRessImportMI*>(node->FindChildByName("Active_Power"));
  ASSERT_NE(energy, nullptr);
  ASSERT_NE(current, nullptr);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(energy->Title(), "Energie Active");
  EXPECT_EQ(current->Title(), "Intensit\xE9");
  EXPECT_DOUBLE_EQ(current->WMax(), 70);  // kind 2: 3x70A
  EXPECT_DOUBLE_EQ(power->WMax(), 18600);
  EXPECT_EQ(ChildNames(node).size(), 10u);

  node->ApplyPhaseMeasures(Record(0), 1);
  rig_.RunSeconds(1);
  TZODValue index;
  ASSERT_TRUE(energy->GetChildValue(kMeasureIndex, index));
  EXPECT_DOUBLE_EQ(ValueAsDouble(index), 1000.125);  // unrounded
  TEnergyIndexRecord read;
  // Asked for 2, the node writes its active energy in entry 3 and leaves entry 0 invalid, although
  // the measures it was fed were those of phase 1. The argument chooses the place in the record,
  // not the source of the value.
  node->ReadMeasures(2, read);
  EXPECT_DOUBLE_EQ(read.Entries[3].Value, 1000.125);
  EXPECT_EQ(read.Entries[3].Valid, 1);
  EXPECT_EQ(read.Entries[0].Valid, 0);

  // Back to pins: the resources go, the pins come back.
  node->SetChildValue(kNemViewMode, Long(0));
  EXPECT_EQ(node->FindChildByNameOfClass("Active_Energy", ClassTNodRess), nullptr);
  EXPECT_NE(node->FindChildByNameOfClass("Active_Energy", ClassTNodPropIO), nullptr);
  node->SetChildValue(kNemViewMode, Long(7));  // clamped to 1
  EXPECT_EQ(node->ViewMode(), 1);
}

TEST_F(EnergyNode, AThreeWireSensorOffersTheTotalsOnlyAndAResourceModeNodeRoundTrips) {
  auto* ring = static_cast<TNodRessJYSensor*>(rig_.Add(ClassTNodRessJYS_Murex3_2000, "Murex1"));
  // The real sensor class is used here instead of TTestRing. Both settings are made before the
  // energy node is asked for, and the node then reports a delta connection.
  ring->SetChildValue(kJYSectorType, Long(0));
  ring->SetChildValue(kJYMode, Long(1));
  TNodRessNEM* node = ring->EnergyNode(1);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->IsDeltaConnection());
  EXPECT_EQ(node->ZCALayoutKind(), 2);
  // The comparison covers order as well as names. There are no energies, powers or currents by
  // phase, and of the voltages only 1 and 3.
  EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"Active_Energy", "Reactive_Energy", "Apparent_Energy",
                                                        "Active_Power", "Reactive_Power", "Apparent_Power",
                                                        "Current", "Voltage_1", "Voltage_3", "Frequency"}));
  EXPECT_EQ(static_cast<TNodPropIO*>(node->FindChildByName("Voltage_3"))->DrawPosition(), 22);

  node->SetChildValue(kNemViewMode, Long(1));
  // One measure is removed before saving, so the reload has to restore the selection as well as
  // the view mode: 10 - 1 = 9 children.
  node->SetMeasureSelected(24, false);  // Reactive_Power
  EXPECT_EQ(node->ProfilChoice()[24], '0');
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  // The node is looked up again by name, since pointers taken before the reload must not be used.
  auto* back =
      dynamic_cast<TNodRessNEM*>(rig_.Registry().FindChildByName("Murex1")->FindChildByName("NEMTri"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ViewMode(), 1);
  const std::vector<std::string> names = ChildNames(back);
  EXPECT_EQ(names.size(), 9u);
  EXPECT_EQ(back->FindChildByName("Reactive_Power"), nullptr);
  EXPECT_NE(dynamic_cast<TNodRessImportMI*>(back->FindChildByName("Voltage_3")), nullptr);
}

TEST_F(EnergyNode, SelectingMeasuresKeepsWhatExistsAndUnselectedRowsGo) {
  TNodRessNEM* node = Node(ClassTNodRessNEM, nullptr, "NEM1");
  TNod* pin = node->FindChildByName("Voltage");
  // Comparing the pointer shows that the existing pin is kept, not deleted and made again.
  node->SetMeasureSelected(35, true);  // exists already: nothing changes
  EXPECT_EQ(node->FindChildByName("Voltage"), pin);
  node->SetMeasureSelected(35, false);
  EXPECT_EQ(node->FindChildByName("Voltage"), nullptr);
  EXPECT_EQ(node->ProfilChoice()[35], '0');
  node->SetMeasureSelected(35, true);
  EXPECT_NE(node->FindChildByName("Voltage"), nullptr);
  // A character other than '1', or a row past the end of the text, is not selected.
  EXPECT_FALSE(node->RowSelected(60));
  // Row 0 has a '1', row 1 an 'x' and row 5 lies beyond the three characters.
  node->SetChildValue(kNemProfilChoice, Str("1x1"));
  EXPECT_TRUE(node->RowSelected(0));
  EXPECT_FALSE(node->RowSelected(1));
  EXPECT_FALSE(node->RowSelected(5));
  // A text that is too long is cut to kNemProfilMax characters.
  node->SetChildValue(kNemProfilChoice, Str(std::string(80, '1')));
  EXPECT_EQ(node->ProfilChoice().size(), kNemProfilMax);
}

// ======== pages

class EnergyNodePages : public EnergyNode {
 protected:
  static std::string Plain(std::string page) {
    page = AsRead(std::move(page));
    return page;
  }
  // The last argument is the access level of the request; the tests use 2 for a reader and 3 for
  // someone who may change settings.
  std::string Get(TNod* node, int32_t code, int level) {
    return Plain(client_.Get(GetUrlPath(node) + "-" + std::to_string(code), level).Body);
  }
  std::string Post(TNod* node, int32_t code, const std::string& body, int level) {
    return Plain(client_.Post(GetUrlPath(node) + "-" + std::to_string(code), body, level).Body);
  }
  // The rig belongs to the base class, so it exists before this client is built and outlives it.
  webtest::TWebClient client_{&rig_.Root()};
};

TEST_F(EnergyNodePages, IndexValuesAreCutToTheirIntegerPartAndAThreeWireWriteMarksTheWholeColumn) {
  TTestRing* ring = Ring(1, true);
  TNodRessNEM* node = Node(ClassTNodRessNEMTri, ring, "NEMTri");
  const std::string page = Get(node, kNemServiceParameters, 3);
  EXPECT_NE(page.find("Choix de la repr"), std::string::npos);
  EXPECT_NE(page.find("Total"), std::string::npos);  // the first row of a three-wire node
  // Three-wire nodes have no rows by phase.
  EXPECT_EQ(page.find(">L2<"), std::string::npos);
  EXPECT_NE(page.find("Initialiser la valeur"), std::string::npos);

  struct {
    const char* Text;
    double Value;
  } cases[] = {{"1234,9", 1234}, {"-7,5", -7}, {"9e12", 180000000000.0}, {"abc", 0}};
  for (const auto& c : cases) {
    // The 99 is put in again before each case, so the zeros found afterwards can only come from
    // the write.
    node->IndexEntry(5).Value = 99;
    node->IndexEntry(8).Value = 99;
    // Row 26 of the page is entry 2. Entries 5 and 8 are the same column for the other two phases.
    Post(node, kNemServiceParameters, MakeControlName(kNemFieldIndex, 26) + "=" + c.Text, 3);
    EXPECT_DOUBLE_EQ(node->IndexEntry(2).Value, c.Value) << c.Text;
    EXPECT_DOUBLE_EQ(node->IndexEntry(5).Value, 0);
    EXPECT_DOUBLE_EQ(node->IndexEntry(8).Value, 0);
  }
  // Typing a value only stores it; the request to write it needs the button.
  EXPECT_FALSE(node->IndexRequest());
  Post(node, kNemServiceParameters, "BP_26=", 2);  // a reader's click does nothing
  EXPECT_FALSE(node->IndexEntry(2).Pending);
  // Value and click travel in one post, and the value typed in it is the one marked for writing.
  Post(node, kNemServiceParameters, MakeControlName(kNemFieldIndex, 26) + "=42&BP_26=", 3);
  EXPECT_DOUBLE_EQ(node->IndexEntry(2).Value, 42);
  // The whole column is marked, not just the entry typed: 2, 5 and 8, three apart. No other entry
  // may be pending.
  for (int e = 1; e <= 9; ++e) EXPECT_EQ(node->IndexEntry(e).Pending, e == 2 || e == 5 || e == 8) << e;
  EXPECT_TRUE(node->IndexRequest());
  // Resetting the phase states also withdraws the pending writes.
  node->ResetPhaseStates();
  for (int e = 1; e <= 9; ++e) EXPECT_FALSE(node->IndexEntry(e).Pending);
}

TEST_F(EnergyNodePages, TheStatusTabShowsEachPhaseAndTheVariablesTabSelectsAndUnselects) {
  TNodRessNEM* node = Node(ClassTNodRessNEMTri, nullptr, "NEMTri");
  // 0x0040 is the voltage fault of phase 1 and 0x0200 the absent current of phase 2, so the page
  // must show two different states at once.
  node->ApplyPhaseMeasures(Record(0x0040 | 0x0200), 0);
  const std::string state = Get(node, kRessServiceState, 2);
  EXPECT_NE(state.find("Etat:"), std::string::npos);
  EXPECT_NE(state.find("D\xE9"
                       "faut tension"),
            std::string::npos);
  EXPECT_NE(state.find("Intensit\xE9 absente"), std::string::npos);
  // A reader gets no variable list; the same address at level 3 does.
  EXPECT_EQ(Get(node, kNemServiceVariables, 2).find("Liste des variables"), std::string::npos);

  const std::string variables = Get(node, kNemServiceVariables, 3);
  EXPECT_NE(variables.find("Liste des variables"), std::string::npos);
  EXPECT_NE(variables.find("Energie Active Totale"), std::string::npos);
  EXPECT_NE(variables.find("Tout s\xE9lectionner"), std::string::npos);
  // Posting 0 for row 36 removes its child at once.
  Post(node, kNemServiceVariables, MakeControlName(kNemFieldRow, 36) + "=0", 3);
  EXPECT_EQ(node->FindChildByName("Voltage_1"), nullptr);
  Post(node, kNemPageUnselectAll, "", 3);
  EXPECT_TRUE(ChildNames(node).empty());
  EXPECT_EQ(node->ProfilChoice(), std::string(44, '0'));
  // The text has 44 rows but a four-wire three-phase node makes 35 children, so some rows have
  // none here even when everything is selected.
  Post(node, kNemPageSelectAll, "", 3);
  EXPECT_EQ(ChildNames(node).size(), 35u);
}

// ======== the table

// The record store of a node: classed by the node's layout at its first processing, its class row offers
// the classes of that layout only, its exchange status makes the node faulty and its size shows in the state.
TEST_F(EnergyNodePages, TheRecordStoreTakesTheClassOfTheLayout) {
  // Layouts are one apart and the classes offered to each are three apart: 10, 13 and 16 for
  // single-phase, 11, 14 and 17 for four-wire, 12, 15 and 18 for three-wire.
  const struct {
    bool ThreePhase;
    bool ThreeWire;
    int RecordClass;
    std::vector<std::string> Offered;
  } cases[] = {
      {false, false, 16, {"\"10\"", "\"13\"", "\"16\""}},
      {true, false, 17, {"\"11\"", "\"14\"", "\"17\""}},
      {true, true, 18, {"\"12\"", "\"15\"", "\"18\""}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The rings of earlier passes stay in the rig, so each gets a name of its own.
    TTestRing* ring = Ring(1, c.ThreeWire, ("Murex" + std::to_string(n + 1)).c_str());
    TNodRessNEM* node =
        Node(c.ThreePhase ? ClassTNodRessNEMTri : ClassTNodRessNEM, ring, c.ThreePhase ? "NEMTri" : "NEM1");
    TZODValue on;
    ValueFromBool(on, true);
    node->SetChildValue(kRessZCAEnabled, on);
    auto* store = dynamic_cast<TNodZCA*>(node->ChildById(kRessZCA));
    ASSERT_NE(store, nullptr) << n;
    // The store is enabled before the measures arrive, and the 2 seconds that follow let it
    // process them and take its class.
    node->ApplyPhaseMeasures(Record(0), c.ThreePhase ? 0 : 1);
    rig_.RunSeconds(2);
    EXPECT_EQ(store->RecordClass(), c.RecordClass) << n;
    EXPECT_GT(store->FieldList().size(), 3u) << n;
    EXPECT_TRUE(node->Fault()) << n << ": a store that never exchanged";
    EXPECT_NE(node->GetStateText().find("DataSize= "), std::string::npos) << node->GetStateText();
    const std::string page = Get(node, kZCATabSettings, 3);
    EXPECT_NE(page.find("Classe du flux"), std::string::npos) << n;
    // The select of the store's class property.
    const size_t at = page.find(store->ChildById(kZCAClassProp)->GetPath());
    ASSERT_NE(at, std::string::npos) << page;
    // The text is cut at the first closing tag after the store's path, so options of other lists
    // on the page are not counted.
    const std::string select = page.substr(at, page.find("</select>", at) - at);
    // All nine classes are tried, so a class offered by mistake fails the test just as a missing
    // one does.
    for (int cls = 10; cls <= 18; ++cls) {
      const std::string option = "<option value=\"" + std::to_string(cls) + "\"";
      const bool offered =
          std::find(c.Offered.begin(), c.Offered.end(), "\"" + std::to_string(cls) + "\"") != c.Offered.end();
      EXPECT_EQ(select.find(option) != std::string::npos, offered) << n << " class " << cls;
    }
    ++n;
  }
}

TEST(EnergyTable, OldNamesTakeTheCurrentNamesWhateverTheirLetterCase) {
  // Wh_L4 has no current name, as there are three phases, and a name that is already current stays
  // as it is. In both cases the function returns false.
  const std::pair<const char*, const char*> cases[] = {
      {"wh_l2", "Active_Energy_2"}, {"VAH_TOTAL", "Apparent_Energy"},
      {"Hz", "Frequency"},          {"CosPhi", "Cos_Phi"},
      {"Wh_L4", "Wh_L4"},           {"Active_Energy", "Active_Energy"}};
  for (const auto& [before, after] : cases) {
    std::string name = before;
    // The return value must tell whether the name was changed.
    EXPECT_EQ(energy::ConvertOldMeasureName(name), std::string(before) != after) << before;
    EXPECT_EQ(name, after);
  }
  double lo = 0, hi = 0;
  // The column of the limits comes either from the ring sensor's kind or from the loop type,
  // through two different functions.
  ASSERT_TRUE(energy::MeasureLimits(43, energy::RingKindColumn(5), lo, hi));
  EXPECT_DOUBLE_EQ(lo, 49);
  EXPECT_DOUBLE_EQ(hi, 51);
  ASSERT_TRUE(energy::MeasureLimits(34, energy::LoopTypeColumn(1), lo, hi));
  EXPECT_DOUBLE_EQ(hi, 1500);
  // Row 14 has no limits in column 0, which is reported by the return value.
  EXPECT_FALSE(energy::MeasureLimits(14, 0, lo, hi));
}

}  // namespace murex_energy_node_test
