// The dashboards' own resource pages over the HTTP server: the parameters tab (the store's section, the
// default scale with the scales the store's period allows, the colours), the state row, the distribution
// store's editor (series wording, one to seven series in the unit of the first), the multi-energy store's
// energy controls, and the kinds' names and category.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "energy/dashboards/dashboard_store.h"
#include "energy/dashboards/dashboard_texts.h"
#include "energy/dashboards/distribution.h"
#include "energy/dashboards/multi_energy.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "services/zep_client/zep_client.h"
#include "testing/process.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/units/units.h"

namespace dashboard_pages_test {

// 2026-12-19 12:00:30 UTC.
constexpr int32_t kStart = 851428830;
// The number Url() appends after the node's path to reach the parameters tab.
constexpr int32_t kSettings = 13;
// Both constants are choice numbers written to kZCATopPeriodProp, not durations: 13 stands for one
// hour and 14 for two.
constexpr int kPeriodHour = 13;
constexpr int kPeriodTwoHours = 14;

// Skips the step fields that lead each record, so the result holds the series names only, in field
// order. A list with nothing after the step fields gives an empty vector.
std::vector<std::string> Names(const TZCAFieldList& list) {
  std::vector<std::string> names;
  for (size_t i = kZCAStepFieldCount; i < list.size(); ++i) names.push_back(list[i].Name);
  return names;
}

// Runs the pages of one distribution dashboard (REP) and one multi-energy dashboard (ME) in a test
// tree. Tests change a dashboard through form posts or directly through its store, then read the
// result from the served page or from the node itself.
class DashboardPages : public ::testing::Test {
 protected:
  // The language is set first because the tests compare French wording. Both stores are asserted
  // here, so the tests can dereference Store() without checking it again.
  void SetUp() override {
    SetLanguage(0);
    rig_ = std::make_unique<TResourceRig>(kStart);
    rig_->Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    rep_ = dynamic_cast<TNodRessTDB_Rep*>(rig_->AddResource("REP", nullptr, ClassTNodRessTDB_Rep));
    me_ = dynamic_cast<TNodRessTDB_ME*>(rig_->AddResource("ME", nullptr, ClassTNodRessTDB_ME));
    ASSERT_NE(rep_, nullptr);
    ASSERT_NE(me_, nullptr);
    ASSERT_NE(rep_->Store(), nullptr);
    ASSERT_NE(me_->Store(), nullptr);
  }
  // The client was built on the rig's root node, so it goes before the rig that holds that node.
  void TearDown() override {
    client_.reset();
    rig_.reset();
  }
  static std::string Url(TNod* node, int32_t code) { return GetUrlPath(node) + "-" + std::to_string(code); }
  // The page passed through AsRead, for checks on wording. Checks on markup, such as a disabled
  // option or a colour, need Raw() instead.
  std::string Page(TNod* node, int32_t code, int level) {
    return AsRead(client_->Get(Url(node, code), level).Body);
  }
  // Most callers drop the returned body and read the effect from the store or the property, which
  // shows that the post changed the node and not just the answer.
  std::string Post(TNod* node, int32_t code, const std::string& body, int level) {
    return AsRead(client_->Post(Url(node, code), body, level).Body);
  }
  std::string Raw(TNod* node, int32_t code, int level) { return client_->Get(Url(node, code), level).Body; }
  // The pages are compared in ANSI while the literals here are UTF-8. Without the conversion an
  // accented text such as "Paramètres" would not be found, and an EXPECT_FALSE on it would pass
  // for the wrong reason.
  static bool Has(const std::string& page, const std::string& text) {
    return page.find(Utf8ToAnsi(text)) != std::string::npos;
  }
  static void SetPeriod(TNodZCA& store, int choice) {
    TZODValue v;
    ValueFromLong(v, choice);
    store.SetChildValue(kZCATopPeriodProp, v);
  }
  // The form field name of an energy control, used both to post a single value and to build the
  // doubled value of a check box.
  static std::string Control(int control) { return MakeControlName(9, control); }

  // Declared first, so it is built before the members below and destroyed after them.
  TKeptProcessState kept_;
  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  // Plain pointers to resources that live in the rig's tree; they dangle once TearDown has reset
  // the rig.
  TNodRessTDB_Rep* rep_ = nullptr;
  TNodRessTDB_ME* me_ = nullptr;
};

// The store has no period here, and without one no scale is available. That is why the incoherence
// warning is expected even though the default scale is the annual one.
TEST_F(DashboardPages, TheParametersTabShowsTheStoreAndTheLayoutToLevelThree) {
  const std::string page = Page(rep_, kSettings, 3);
  for (const char* shows :
       {"Paramètres du flux", "Libellés des séries (Structure du flux) :", "Serie 1, Serie 2, Serie 3",
        "Editer", "Relevé périodique", "Sélectionner la périodicité du flux pour activer",
        "Nombre de relevés maximum en mémoire", "Mise en page du tableau de bord",
        "Echelle de temps par défaut", "Annuel par mois",
        "Attention: Il y a une incohérence avec la périodicité du flux",
        "Couleurs des séries :", "Voir les relevés du flux", "Paramètres"})
    EXPECT_TRUE(Has(page, shows)) << shows;
  // The base section's class, automatic-reading and NotPersist rows are not the dashboards'.
  for (const char* hidden : {"Classe du flux", "Pas de sauvegarde des données du Flux"})
    EXPECT_FALSE(Has(page, hidden)) << hidden;
  // Looked up in the raw markup because it is a window's identifier, not wording. It carries the
  // resource's serial number.
  EXPECT_NE(Raw(rep_, kSettings, 3).find("frSCH" + std::to_string(rep_->Serial())), std::string::npos)
      << "the editor's window";
  // Below level 3 neither the tab nor its body.
  const std::string low = Page(rep_, kSettings, 2);
  EXPECT_FALSE(Has(low, "Mise en page du tableau de bord"));
  EXPECT_FALSE(Has(Page(rep_, kRessServiceIdentity, 2), "Paramètres du flux"));
}

// The durations follow from the store's 20000 records: at one hour each they span 833 days and 8
// hours, which is 119 weeks and 8 hours; at two hours, twice that. A two-hour period rules out the
// day scale (0), and the warning appears only when that scale is also the default, as in the third
// row.
TEST_F(DashboardPages, TheStorePeriodDisablesTheScalesItDoesNotSuit) {
  const struct {
    int Period;
    int Default;
    const char* Duration;
    bool DayDisabled;
    bool Warning;
  } cases[] = {
      {kPeriodHour, 0, "(119 Semaines, 8 Heures)", false, false},
      {kPeriodTwoHours, 2, "(238 Semaines, 16 Heures)", true, false},
      {kPeriodTwoHours, 0, "(238 Semaines, 16 Heures)", true, true},
  };
  // Both the period and the default scale are set before the page is fetched, since the option
  // states and the warning depend on the pair.
  for (const auto& c : cases) {
    SetPeriod(*rep_->Store(), c.Period);
    TZODValue v;
    ValueFromLong(v, c.Default);
    rep_->SetChildValue(kTDBPeriodProp, v);
    const std::string raw = Raw(rep_, kSettings, 3);
    const std::string page = AsRead(raw);
    EXPECT_TRUE(Has(page, c.Duration)) << c.Period;
    // The day option has two possible spellings because a disabled scale can still be the selected
    // one: the third row keeps 0 as default under a two-hour period.
    EXPECT_EQ(raw.find("<option value=\"0\" disabled>") != std::string::npos ||
                  raw.find("<option value=\"0\" selected disabled>") != std::string::npos,
              c.DayDisabled)
        << c.Period;
    EXPECT_EQ(Has(page, "Attention: Il y a une incohérence"), c.Warning) << c.Period << "/" << c.Default;
    if (c.Warning) {
      EXPECT_NE(raw.find("#FF0000"), std::string::npos) << "in red: the store has a period";
    }
  }
  // The default scale is chosen on the tab.
  Post(rep_, kSettings, rep_->ChildById(kTDBPeriodProp)->GetPath() + "=1", 3);
  // The form field was named by the property's own path; the posted 1 is the month scale.
  EXPECT_EQ(rep_->DefaultScale(), kTDBScaleMonth);
}

// The client's button on every tab of a dashboard, and on the settings and structure tabs of a store's
// owner; once on each page, and on no page while the client is out of service.
TEST_F(DashboardPages, EveryTabOffersTheDataCenterClientInService) {
  // A plain store owner beside the dashboards, to show that its state and identity tabs stay
  // without the button while every dashboard tab listed has it.
  auto* flux = dynamic_cast<TNodRessZCA*>(rig_->AddResource("FLUX", nullptr, ClassTNodRessZCA));
  ASSERT_NE(flux, nullptr);
  ASSERT_NE(flux->Store(), nullptr);
  TNodZEPCustomerRess* client = ZepClient();  // the tree's own data-center client
  ASSERT_NE(client, nullptr);
  // The title is written with non-breaking space entities, so it has to be searched in the raw
  // page rather than in the text given by AsRead.
  const std::string button = "title=\"Voir&nbsp;la&nbsp;ressource:&nbsp;" + client->GetLabel();
  // Returns how many times the button occurs on the tab, which lets the cases tell one button from
  // two. When there is at least one, the page must also hold the link parameter checked below.
  auto count = [&](TNod* node, int32_t tab) {
    const std::string raw = Raw(node, tab, 3);
    int n = 0;
    for (size_t at = raw.find(button); at != std::string::npos; at = raw.find(button, at + 1)) ++n;
    if (n > 0) {
      EXPECT_NE(raw.find("IdServiceRess=38&"), std::string::npos) << tab;
    }
    return n;
  };
  // InService is the number of buttons expected once the client runs; before that the same rows
  // are all expected to give 0.
  struct TCase {
    TNod* Node;
    int32_t Tab;
    int InService;
  };
  const std::vector<TCase> cases = {{rep_, kRessServiceState, 1},    {rep_, kSettings, 1},
                                    {rep_, kRessServiceIdentity, 1}, {flux, kZCATabSettings, 1},
                                    {flux, kZCATabStructure, 1},     {flux, kRessServiceState, 0},
                                    {flux, kRessServiceIdentity, 0}};
  // This pass comes before the client is switched on, so the later counts can only come from its
  // change of state.
  for (const TCase& c : cases) EXPECT_EQ(count(c.Node, c.Tab), 0) << "not in service yet: " << c.Tab;
  TZODValue on;
  ValueFromBool(on, true);
  client->SetValue(on);
  // Setting the value asks for the service; the rig then runs for a second before InService() is
  // asserted.
  rig_->RunSeconds(1);
  ASSERT_TRUE(client->InService());
  for (const TCase& c : cases)
    EXPECT_EQ(count(c.Node, c.Tab), c.InService) << c.Node->GetName() << " " << c.Tab;
}

// Every series has an analog input, whatever its field's type, laid out in series order; a series that
// goes takes its pin along, the others keep theirs with their links.
TEST_F(DashboardPages, EverySeriesHasAnAnalogInputThatStaysWhileItsSeriesStays) {
  // The third series becomes a byte field, so the analog cast below shows that the pin's kind does
  // not follow the field's type.
  TZCAFieldList list = rep_->Store()->FieldList();
  list[kZCAStepFieldCount + 2].Type = kZCAByte;
  rep_->Store()->ApplyFieldList(list);
  const std::vector<std::string> names = Names(list);
  ASSERT_GE(names.size(), 3u);
  std::vector<int16_t> positions;
  for (const std::string& name : names) {
    // A pin is named after its series' field name with a leading underscore, not after its label.
    auto* pin = dynamic_cast<TNodPropIOInAnalog*>(rep_->FindChildByName("_" + name));
    ASSERT_NE(pin, nullptr) << name;
    positions.push_back(pin->DrawPosition());
  }
  EXPECT_EQ(positions[0], 3);
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GT(positions[i], positions[i - 1]) << i;
  // The third series gets a link before the list changes. Its identifier is noted too, so a pin
  // deleted and created again under the same name would be noticed.
  TNod* source = rig_->Add(ClassTNodVarDouble, "Source", &rig_->Root());
  auto* third = static_cast<TNodPropIOIn*>(rep_->FindChildByName("_" + names[2]));
  SetAsText(*third->Link(), source->GetPath());
  const int32_t third_id = third->Id();
  // Removes the first series only. The names vector still holds the former list, which is why
  // names[0] and names[2] stay usable below.
  list.erase(list.begin() + kZCAStepFieldCount);
  rep_->Store()->ApplyFieldList(list);
  EXPECT_EQ(rep_->FindChildByName("_" + names[0]), nullptr);
  third = dynamic_cast<TNodPropIOIn*>(rep_->FindChildByName("_" + names[2]));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Id(), third_id);
  EXPECT_TRUE(third->IsLinked());
  EXPECT_EQ(third->DrawPosition(), positions[1]) << "moved up into the freed place";
}

// Level 2 is enough for the state tab, unlike the parameters tab. The row uses the labels, "Serie
// 1" and not the field name "Serie001", and adds the unit where there is one.
TEST_F(DashboardPages, TheStateRowNamesTheSeries) {
  EXPECT_TRUE(Has(Page(rep_, kRessServiceState, 2), "Etat:"));
  EXPECT_TRUE(Has(Page(rep_, kRessServiceState, 2), "Serie 1, Serie 2, Serie 3"));
  EXPECT_TRUE(Has(Page(me_, kRessServiceState, 2), "Eau (m³)"));
}

TEST_F(DashboardPages, TheDistributionEditorAddsSeriesUpToSevenInTheUnitOfTheFirst) {
  // The first series in kWh: the series added take its unit.
  TZCAFieldList list = rep_->Store()->FieldList();
  // The third argument, 105, is what UnpackUnitCode gives back as Key in the check further down.
  list[kZCAStepFieldCount].UnitCode = static_cast<int32_t>(MakeUnitCode(1, 0, 105, 0, false));
  rep_->Store()->ApplyFieldList(list);
  // Field number 6 selects Serie003, so the numbers count the step fields too and the first series
  // is number 4.
  const std::string editor = AsRead(client_->Get(Url(rep_, kZCATabEditor) + "?vsZCAFieldID=6", 3).Body);
  EXPECT_TRUE(Has(editor, "Ajouter une série")) << editor;
  EXPECT_TRUE(Has(editor, "Paramètres de la série: Serie003"));
  // BP_4 adds a series. Six requests on top of the three existing series would make nine; the list
  // stops at seven and the last two requests add nothing.
  for (int i = 0; i < 6; ++i)
    Post(rep_, kZCATabEditor, "vsZCAFieldID=" + std::to_string(6 + i) + "&BP_4=1", 3);
  const std::string full = Page(rep_, kZCATabEditor, 3);
  EXPECT_FALSE(Has(full, "Ajouter une série")) << "seven series: no more";
  // BP_6 saves the edited list to the store, which is read right after.
  Post(rep_, kZCATabEditor, "BP_6=1", 3);
  EXPECT_EQ(Names(rep_->Store()->FieldList()),
            (std::vector<std::string>{"Serie001", "Serie002", "Serie003", "Serie004", "Serie005", "Serie006",
                                      "Serie007"}));
  // The name filter leaves out the step fields, which do not take the unit of the first series.
  for (const TZCAFieldDescriptor& f : rep_->Store()->FieldList())
    if (f.Name.starts_with("Serie")) {
      EXPECT_EQ(UnpackUnitCode(f.UnitCode).Key, 105u) << f.Name;
    }
  // Colour properties follow the series number, so an offset of 6 is the seventh series.
  EXPECT_NE(rep_->ChildById(kTDBRepFirstColourProp + 6), nullptr) << "Color007";
  // Deleting stops at one series.
  for (int i = 0; i < 7; ++i) client_->Post(Url(rep_, kZCATabEditor) + "?ANNULER=4", "", 3);
  // Each deletion above names field 4, the first series, and the next one moves up into its place.
  // Serie001 to Serie006 go in turn, and the seventh request leaves Serie007 alone.
  Post(rep_, kZCATabEditor, "BP_6=1", 3);
  EXPECT_EQ(Names(rep_->Store()->FieldList()), (std::vector<std::string>{"Serie007"}));
  EXPECT_EQ(rep_->ChildById(kTDBRepFirstColourProp + 1), nullptr) << "Color002 went with its series";
}

TEST_F(DashboardPages, TheMultiEnergyEditorChoosesTheEnergies) {
  const std::string editor = Page(me_, kZCATabEditor, 3);
  for (const char* shows :
       {"Energies désirées :", "Eau", "Gaz", "Electricité", "Heures creuses/Heures pleines"})
    EXPECT_TRUE(Has(editor, shows)) << shows;
  EXPECT_FALSE(Has(editor, "Ajouter une")) << "the energies' fields only";
  // The rows build on each other: each starts from the fields saved by the one before, so their
  // order matters. Electricity takes 0 for none, 1 for a single field and 2 for the peak and
  // off-peak pair. An energy that comes back returns to its fixed place, as Water does ahead of
  // Gas.
  const struct {
    int Control;
    std::string Posted;  // a check box posts its hidden 0 before its 1
    std::vector<std::string> Fields;
  } cases[] = {
      {kTDBMEElecControl, "=2", {"Water", "Gas", "ElecOnPeak", "ElecOffPeak"}},
      {kTDBMEWaterControl, "=0", {"Gas", "ElecOnPeak", "ElecOffPeak"}},
      {kTDBMEWaterControl,
       "=0&" + Control(kTDBMEWaterControl) + "=1",
       {"Water", "Gas", "ElecOnPeak", "ElecOffPeak"}},
      {kTDBMEGasControl, "=0", {"Water", "ElecOnPeak", "ElecOffPeak"}},
      {kTDBMEWaterControl, "=0", {"ElecOnPeak", "ElecOffPeak"}},
      {kTDBMEGasControl, "=1", {"Gas", "ElecOnPeak", "ElecOffPeak"}},
      {kTDBMEElecControl, "=1", {"Gas", "Elec"}},
      {kTDBMEElecControl, "=0", {"Gas"}},
  };
  for (const auto& c : cases) {
    // The change and a save in the same post: the save is not taken (it names the former fields).
    const TZCAFieldList before = me_->Store()->FieldList();
    Post(me_, kZCATabEditor, Control(c.Control) + c.Posted + "&BP_6=1", 3);
    EXPECT_EQ(me_->Store()->FieldList(), before) << c.Posted;
    // A second post with the save alone writes the choice made in the first one, so the pending
    // choice is kept between the two requests.
    Post(me_, kZCATabEditor, "BP_6=1", 3);
    EXPECT_EQ(Names(me_->Store()->FieldList()), c.Fields) << Control(c.Control) << c.Posted;
  }
  // Added fields carry their label, unit and material; their colours follow at the next binding.
  Post(me_, kZCATabEditor, Control(kTDBMEWaterControl) + "=1", 3);
  Post(me_, kZCATabEditor, "BP_6=1", 3);
  const TZCAFieldDescriptor& water = me_->Store()->FieldList()[kZCAStepFieldCount];
  EXPECT_EQ(water.Name, "Water");
  EXPECT_EQ(water.Label, "Eau");
  EXPECT_EQ(UnpackUnitCode(water.UnitCode).Key, 43u);
  EXPECT_EQ(UnpackUnitCode(water.UnitCode).Material, 1u);
  // Colour offsets are fixed per energy, with water at 0 and electricity at 2, whatever fields the
  // store holds.
  EXPECT_NE(me_->ChildById(kTDBMEFirstColourProp), nullptr) << "ColorWater";
  EXPECT_EQ(me_->ChildById(kTDBMEFirstColourProp + 2), nullptr) << "ColorElec went with Elec";
  // Below level 3 the controls change nothing.
  const TZCAFieldList before = me_->Store()->FieldList();
  // Only the change is posted at level 2. The save that follows is at level 3, so an unchanged
  // list shows that the change was refused and not the save.
  Post(me_, kZCATabEditor, Control(kTDBMEElecControl) + "=2", 2);
  Post(me_, kZCATabEditor, "BP_6=1", 3);
  EXPECT_EQ(me_->Store()->FieldList(), before);
}

TEST_F(DashboardPages, TheMultiEnergyTabEditsColoursAndArea) {
  const std::string page = Page(me_, kSettings, 3);
  for (const char* shows : {"Couleurs des séries :", "Eau", "Electricité", "Superficie du bâtiment", " m²"})
    EXPECT_TRUE(Has(page, shows)) << shows;
  // Both properties go in one body, each keyed by its node path. %23 is the escaped "#", so the
  // stored colour reads #00FF00.
  Post(me_, kSettings,
       me_->ChildById(kTDBMEAreaProp)->GetPath() + "=120&" +
           me_->ChildById(kTDBMEFirstColourProp)->GetPath() + "=%2300FF00",
       3);
  TZODValue v;
  me_->GetChildValue(kTDBMEAreaProp, v);
  EXPECT_EQ(ValueAsDouble(v), 120);
  EXPECT_EQ(me_->EnergyColour(0), "#00FF00");
}

// (The folder's menu entry is shown by the browser test: the menu folder of the tree takes the entries.)
TEST_F(DashboardPages, TheFolderAndTheKindsNameThemselves) {
  EXPECT_EQ(GetText(kTextTDBFolderClass), "Tableaux de bord");
  // The casts give both pointers the same type, which the braced list needs.
  for (TNodRess* kind : {static_cast<TNodRess*>(rep_), static_cast<TNodRess*>(me_)}) {
    TKindRecord record;
    kind->GetKindRecord(record);
    EXPECT_EQ(GetText(static_cast<int32_t>(record.CategoryText)), "Tableau de bord");
  }
  // Both sides are converted to ANSI because of the accent in the name. The multi-energy name
  // below has none and is compared directly.
  EXPECT_EQ(Utf8ToAnsi(GetTextUtf8(static_cast<int32_t>(rep_->GetInfo().NameText))),
            Utf8ToAnsi("Tableau de bord Répartition"));
  EXPECT_EQ(GetText(static_cast<int32_t>(me_->GetInfo().NameText)), "Tableau de bord Multi-energies");
}

}  // namespace dashboard_pages_test
