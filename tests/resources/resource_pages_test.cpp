// The resource pages served by the HTTP server over a resource tree: tabs and the remembered tab, the
// diagram's link cells, the node actions a page refuses, the list grid with its filters, acknowledgement and
// text export, the folder actions and the kind catalogue, and resource models.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kernel/zq7.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/node_files.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/function_block.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/resource_folder.h"
#include "resources/resource_grids.h"
#include "resources/resource_models.h"
#include "resources/resource_pages.h"
#include "testing/child_ranges.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/system/system_node.h"
#include "tree/units/units.h"

namespace {

constexpr int32_t kStandInIn = 35;
constexpr int32_t kStandInOut = 36;

double InputOf(TNodRess& r) {
  return static_cast<TNodPropIOInAnalog*>(r.ChildById(kStandInIn))->GetValue();
}

// A point with an analog input "In" and output "Out", in alarm while its input is above 0.5.
class TStandInDigital : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodRess::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    GetOrCreateIOPin(*this, kStandInIn, ClassTNodPropIOInAnalog, 1, true, false, "In");
    GetOrCreateIOPin(*this, kStandInOut, ClassTNodPropIOOutAnalog, 2, true, false, "Out");
  }
  std::string GetStateText() override { return Witness() ? "Alarme" : "Normal"; }
  void Process() override { SetRawState(InputOf(*this) > 0.5); }
};
// The same showing its input as its status.
class TStandInAnalog : public TStandInDigital {
 public:
  const TNodClass& Class() const override;
  std::string GetStateText() override { return FloatToStr(InputOf(*this)); }
};

ORVO_NOD_CLASS_DEFINE(TStandInDigital, TNodRess, NodInfoDefault(kKindBoolean, 62));
ORVO_NOD_CLASS_DEFINE(TStandInAnalog, TStandInDigital, NodInfoDefault(kKindBoolean, 62));

class ResourcePages : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>();
    rig_->Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
  }
  void TearDown() override {
    client_.reset();
    rig_.reset();
  }
  TStandInDigital* Point(const char* name, TNod* parent = nullptr,
                         const TNodClass& cls = ClassTStandInDigital) {
    return static_cast<TStandInDigital*>(rig_->AddResource(name, parent, cls));
  }
  std::string Url(TNod* node, int32_t code, const std::string& query = "") {
    return GetUrlPath(node) + (code != 0 ? "-" + std::to_string(code) : "") + query;
  }
  std::string Get(TNod* node, int32_t code, int level = 3, const std::string& query = "") {
    return client_->Get(Url(node, code, query), level).Body;
  }
  webtest::TAnswer Post(TNod* node, int32_t code, const std::string& body, int level = 3) {
    return client_->Post(Url(node, code), body, level);
  }
  // An action that deletes or copies: the pages post it (a confirmed POST with the query).
  std::string Act(TNod* node, int32_t code, int level, const std::string& query) {
    return client_->Post(Url(node, code, query), "", level).Body;
  }
  static void SetInput(TNod* r, double v) {
    TZODValue value;
    ValueFromDouble(value, v);
    r->ChildById(kStandInIn)->SetValue(value);
  }

  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
};

// Whether the page (Windows-1252, blanks written as &nbsp;) shows the text.
bool Has(std::string page, const std::string& text) {
  page = AsRead(std::move(page));
  return page.find(Utf8ToAnsi(text)) != std::string::npos;
}

TEST_F(ResourcePages, TabsFollowTheRightsAndTheKind) {
  TStandInDigital* r = Point("Pump");
  Point("Child1", r);
  rig_->Add(ClassTNodRessFolder, "F1", r);
  std::string page = Get(r, kRessServiceIdentity);
  for (const char* tab :
       {"Identité", "Groupe", "Informations", "Témoin", "Journal", "Enfants (1)", "Schéma", "Etat"})
    EXPECT_TRUE(Has(page, tab)) << tab;
  EXPECT_TRUE(Has(page, "Paramètres de la ressource"));
  // Below level 2 none of the tabs 1 to 8.
  std::string low = Get(r, kRessServiceState, 1);
  EXPECT_FALSE(Has(low, "Identité"));
  EXPECT_FALSE(Has(low, "Enfants ("));
}

TEST_F(ResourcePages, AMissingPartFallsBackToTheIdentityTab) {
  TStandInDigital* r = Point("Pump");
  // No sprite companion: the sprite tab writes nothing and the identity tab answers.
  std::string page = Get(r, kRessServiceSprite);
  EXPECT_TRUE(Has(page, "En service")) << page;
}

TEST_F(ResourcePages, PostingTheSourcePathLinksThePinForTheNextCycle) {
  TStandInDigital* source = Point("Src", nullptr, ClassTStandInAnalog);
  TStandInDigital* target = Point("Dst");
  rig_->RunSeconds(4);
  TNod* out = source->ChildById(kStandInOut);
  TZODValue v;
  ValueFromDouble(v, 0.9);
  out->SetValue(v);
  auto* in = static_cast<TNodPropIOIn*>(target->ChildById(kStandInIn));
  std::string diagram = Get(target, kRessServiceDiagram);
  // The link cell is a field named by the link's path; posting a source path there links the pin.
  const std::string field = static_cast<TNod*>(in->Link())->GetPath();
  ASSERT_TRUE(Has(diagram, "name=\"" + field + "\"")) << diagram;
  Post(target, kRessServiceDiagram, field + "=" + out->GetPath(), 3);
  EXPECT_EQ(in->Link()->Target(), out);
  rig_->RunMs(100);
  EXPECT_DOUBLE_EQ(static_cast<TNodPropIOInAnalog*>(in)->GetValue(), 0.9);
  EXPECT_EQ(target->GetStateText(), "Alarme");
  // A visitor below the write level changes nothing.
  Post(target, kRessServiceDiagram, field + "=", 1);
  EXPECT_EQ(in->Link()->Target(), out);
}

TEST_F(ResourcePages, NodeActionsNamingNodesOutsideThePageOrWithoutRightsAreRefused) {
  TStandInDigital* a = Point("A");
  TStandInDigital* b = Point("B");
  TNod* b_alarm = b->ChildById(kRessWAlarm);
  TNod* a_alarm = a->ChildById(kRessWAlarm);
  struct TCase {
    const char* What;
    TNod* Page;
    std::string Query;
    int Level;
    bool Inverted;
  } cases[] = {
      {"INV of a node of another resource", a, "?INV=" + b_alarm->GetPath(), 3, false},
      {"INV without the rights", a, "?INV=" + a_alarm->GetPath(), 1, false},
      {"INV of the page's own node", a, "?INV=" + a_alarm->GetPath(), 3, true},
  };
  for (const TCase& c : cases) {
    bool before_a = GetAsBoolean(*a_alarm), before_b = GetAsBoolean(*b_alarm);
    Get(c.Page, kRessServiceIdentity, c.Level, c.Query);
    bool changed = GetAsBoolean(*a_alarm) != before_a || GetAsBoolean(*b_alarm) != before_b;
    EXPECT_EQ(changed, c.Inverted) << c.What;
  }
  TStandInDigital* child = Point("Kid", b);
  Act(a, kRessServiceIdentity, 3, "?KILL=" + child->GetPath());
  rig_->RunMs(20);
  EXPECT_EQ(b->FindChildByName("Kid"), child);
  Act(b, kRessServiceIdentity, 1, "?KILL=" + child->GetPath());
  rig_->RunMs(20);
  EXPECT_EQ(b->FindChildByName("Kid"), child);
  // A GET of the same address (a link followed) deletes nothing.
  Get(b, kRessServiceIdentity, 3, "?KILL=" + child->GetPath());
  rig_->RunMs(20);
  EXPECT_EQ(b->FindChildByName("Kid"), child);
  Act(b, kRessServiceIdentity, 3, "?KILL=" + child->GetPath());
  rig_->RunMs(20);
  EXPECT_EQ(b->FindChildByName("Kid"), nullptr);
}

// ---- the identity tab's companions, the unit editor and the journal's event deletion

TEST_F(ResourcePages, TheIdentityTabOffersTheReflectionKindAndKeepsItsChoice) {
  TStandInDigital* r = Point("Pump");
  std::string page = Get(r, kRessServiceIdentity);
  for (const char* shows : {"Reflet", "Type de reflet", ">---<", ">Reflet état<"})
    EXPECT_TRUE(Has(page, shows)) << shows;
  EXPECT_FALSE(Has(page, "TNodPTC_")) << "an internal class name shows";
  // Planned-command classes the kind does not accept, and the flow section of kinds without a flow, are
  // not offered.
  EXPECT_FALSE(Has(page, "Reflet digital"));
  EXPECT_FALSE(Has(page, "Gestion du flux"));
  const std::string field = r->ChildById(kRessPTClass)->GetPath();
  Post(r, kRessServiceIdentity, field + "=725", 1);
  EXPECT_EQ(GetAsLong(*r->ChildById(kRessPTClass)), 0);
  Post(r, kRessServiceIdentity, field + "=725", 3);
  EXPECT_EQ(GetAsLong(*r->ChildById(kRessPTClass)), 725);
  EXPECT_TRUE(Has(Get(r, kRessServiceIdentity), "<option value=\"725\" selected"));
}

TEST_F(ResourcePages, TheUnitEditorChangesOnlyNodesOfItsResourceForItsEditors) {
  TStandInDigital* r = Point("Meter");
  TStandInDigital* other = Point("Other");
  TNod* out = r->ChildById(kStandInOut);
  TNod* symbol = rig_->Add(ClassTNodVarString, "Symbol", r);
  symbol->SetId(90);  // the child that shows the unit symbol, named by its id
  TNod* foreign = other->ChildById(kStandInOut);
  rig_->Root().NumberUnnumbered();  // as the program does: every node has its serial number
  // A unit with a symbol, chosen by its key in the editor's unit list.
  uint32_t key = 0;
  for (int i = 1; key == 0; ++i)
    if (!UnitSymbolByKey(UnitRecordAt(i).Key, false).empty()) key = UnitRecordAt(i).Key;
  const std::string pick =
      MakeControlName(kRessServiceUnitEditor, kUnitFieldMulti) + "=" + std::to_string(key);
  // The editor's page and its posts name the node (the browser's session keeps it between the two).
  auto query = [&](TNod* node) {
    return "?ZUMNodID=" + std::to_string(node->Serial()) +
           "&ZUMEdit=15&ZUMUnitID=" + std::to_string(symbol->Id());
  };
  struct TCase {
    const char* What;
    TNod* Node;
    int Level;
    bool Changes;
  } cases[] = {
      {"a node of another resource", foreign, 3, false},
      {"a visitor", out, 1, false},
      {"an installer on a node of the resource", out, 3, true},
  };
  for (const TCase& c : cases) {
    const int32_t before = c.Node->Unit();
    std::string page = Get(r, kRessServiceUnitEditor, c.Level, query(c.Node));
    EXPECT_EQ(Has(page, "Editer l&#39;étiquette"), c.Changes) << c.What;
    client_->Post(Url(r, kRessServiceUnitEditor, query(c.Node)), pick, c.Level);
    EXPECT_EQ(c.Node->Unit() != before, c.Changes) << c.What;
  }
  EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(out->Unit())).Key, key);
  EXPECT_EQ(GetAsText(*symbol), UnitSymbolByKey(key, true));
}

TEST_F(ResourcePages, EvKillDeletesOnlyTheResourcesOwnEventsForItsEditors) {
  TStandInDigital* a = Point("A");
  TStandInDigital* b = Point("B");
  rig_->RunSeconds(4);
  for (TNodRess* r : {static_cast<TNodRess*>(a), static_cast<TNodRess*>(b)})
    ASSERT_TRUE(r->PostJournalEvent(kJrnlPulse, "event", nullptr, false));
  const int32_t of_a = rig_->Journal().LastId() - 1, of_b = rig_->Journal().LastId();
  Act(a, kRessServiceJournal, 3, "?EvKill=" + std::to_string(of_b));
  Act(a, kRessServiceJournal, 1, "?EvKill=" + std::to_string(of_a));
  Get(a, kRessServiceJournal, 3, "?EvKill=" + std::to_string(of_a));
  EXPECT_TRUE(rig_->Journal().DeletedIds.empty());
  Act(a, kRessServiceJournal, 3, "?EvKill=" + std::to_string(of_a));
  EXPECT_EQ(rig_->Journal().DeletedIds, std::vector<int32_t>{of_a});
}

// ---- the list grid

TEST_F(ResourcePages, TheListGridFiltersByModeFaultAndGroups) {
  TStandInDigital* quiet = Point("Quiet");
  TStandInDigital* alarm = Point("Alarm");
  TStandInDigital* off = Point("Off");
  TStandInDigital* faulty = Point("Faulty");
  SetAsBoolean(*off, false);
  SetAsBoolean(*alarm->ChildById(kRessWAlarm), true);
  rig_->RunSeconds(4);
  SetInput(alarm, 1);
  SetInput(faulty, 1);
  faulty->SetFault(true);
  rig_->RunMs(200);
  ASSERT_TRUE(alarm->Witness());
  ASSERT_FALSE(alarm->WAck());

  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  auto listed = [&](int32_t mode, bool faulty_too) {
    TRessListOptions options;
    options.FilterMode = mode;
    options.IncludeFaulty = faulty_too;
    AttribSetFill(options.ViewGroups);
    THTMLGridRessource grid(&rig_->Registry(), nullptr, 0, options);
    std::string names;
    for (TNod* r : {static_cast<TNod*>(quiet), static_cast<TNod*>(alarm), static_cast<TNod*>(off),
                    static_cast<TNod*>(faulty)})
      if (grid.Lists(*static_cast<TNodRess*>(r))) names += r->GetName() + " ";
    return names;
  };
  EXPECT_EQ(listed(kRessListAll, true), "Quiet Alarm Faulty ");
  EXPECT_EQ(listed(kRessListAll, false), "Quiet Alarm ");
  EXPECT_EQ(listed(kRessListWitness, false), "Alarm ");
  EXPECT_EQ(listed(kRessListNotAcknowledged, true), "Alarm ");
  EXPECT_EQ(listed(kRessListDisabled, true), "Off ");
  alarm->Acknowledge();
  EXPECT_EQ(listed(kRessListNotAcknowledged, false), "");
  // A viewer without a shared consultation group sees nothing.
  TRessListOptions none;
  THTMLGridRessource grid(&rig_->Registry(), nullptr, 0, none);
  EXPECT_FALSE(grid.Lists(*quiet));
}

TEST_F(ResourcePages, TheStatusPageAcknowledgesItsOwnResourcesOnly) {
  TNod* folder = rig_->Add(ClassTNodRessFolder, "F1");
  TStandInDigital* inside = Point("In1", folder);
  TStandInDigital* outside = Point("Out1");
  for (TStandInDigital* r : {inside, outside}) SetAsBoolean(*r->ChildById(kRessWAlarm), true);
  rig_->RunSeconds(4);
  SetInput(inside, 1);
  SetInput(outside, 1);
  rig_->RunMs(200);
  std::string page = Get(folder, kRessServiceStatusGrid);
  EXPECT_TRUE(Has(page, "ItemAck=" + inside->GetPath())) << page;
  EXPECT_TRUE(Has(page, "Etat des ressources de"));
  // A request from the folder's page naming a resource outside it, or from a visitor, acknowledges nothing.
  Get(folder, kRessServiceStatusGrid, 3, "?ItemAck=" + outside->GetPath());
  Get(folder, kRessServiceStatusGrid, 1, "?ItemAck=" + inside->GetPath());
  EXPECT_FALSE(outside->WAck());
  EXPECT_FALSE(inside->WAck());
  page = Get(folder, kRessServiceStatusGrid, 3, "?ItemAck=" + inside->GetPath());
  EXPECT_TRUE(inside->WAck());
  // Acknowledged, its picture is no link any more.
  EXPECT_FALSE(Has(page, "ItemAck=" + inside->GetPath())) << page;
}

TEST_F(ResourcePages, TheTextExportListsOnlyResourcesInCleanLines) {
  TNod* folder = rig_->Add(ClassTNodRessFolder, "F1");
  rig_->Add(ClassTNodRessFolder, "Sub", folder);
  TStandInDigital* r = Point("R1", folder);
  TZODValue title;
  ValueFromStr(title, "Pump\tA\r\nforged line");
  r->SetChildValue(kRessTitle, title);
  TStandInDigital* off = Point("R2", folder);
  SetAsBoolean(*off, false);
  rig_->RunSeconds(4);
  webtest::TAnswer a = Post(folder, kRessServiceStatusGrid, "BP_25=");
  EXPECT_NE(a.Field("Content-Disposition").find("ETAT.Txt"), std::string::npos) << a.Head;
  EXPECT_EQ(a.Body, "L\xE9gende\tEtat\tInformation\r\nPump A  forged line\tNormal\t\r\n");
  // The disabled resource is not listed by mode 0; a folder never is.
  EXPECT_EQ(a.Body.find("Sub"), std::string::npos);
}

// A label a spreadsheet would run as a formula is exported as a quoted text.
TEST_F(ResourcePages, TheTextExportQuotesCellsASpreadsheetWouldRun) {
  TNod* folder = rig_->Add(ClassTNodRessFolder, "F1");
  TStandInDigital* r = Point("R1", folder);
  TZODValue title;
  ValueFromStr(title, "=HYPERLINK(\"http://x\")");
  r->SetChildValue(kRessTitle, title);
  rig_->RunSeconds(4);
  webtest::TAnswer a = Post(folder, kRessServiceStatusGrid, "BP_25=");
  EXPECT_EQ(a.Body, "L\xE9gende\tEtat\tInformation\r\n\"'=HYPERLINK(\"\"http://x\"\")\"\tNormal\t\r\n");
}

TEST_F(ResourcePages, AZoneListsItsSubZonesWithTheAreaColumnAndItsExportColumn) {
  rig_->AddAttributeFolders();
  ASSERT_NE(ZoneFolder(), nullptr);
  TNod* hall = rig_->Add(ClassTNodAttribZone, "Hall", ZoneFolder());
  TNod* roof = rig_->Add(ClassTNodAttribZone, "Roof", hall);
  TNod* folder = rig_->Add(ClassTNodRessFolder, "F1");
  TStandInDigital* in_hall = Point("InHall", folder);
  TStandInDigital* on_roof = Point("OnRoof");
  Point("Elsewhere");
  static_cast<TNodAlias*>(in_hall->ChildById(kRessZone))->SetPath(hall->GetPath());
  static_cast<TNodAlias*>(on_roof->ChildById(kRessZone))->SetPath(roof->GetPath());
  rig_->RunSeconds(4);
  ASSERT_EQ(on_roof->GetZone(), roof);

  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  page.CurrentNode = &rig_->Root();
  TRessListOptions options;
  AttribSetFill(options.ViewGroups);
  auto listed = [&](THTMLGridRessource& grid) {
    grid.Prepare();
    std::string names;
    for (TObjQueue* item : grid.Items()) names += static_cast<TNod*>(item)->GetName() + " ";
    return names;
  };
  // The zone's own resources and those of its sub-zones, never a folder; with the "Zone" column.
  page.Query = "ZONE=Hall&";
  THTMLGridRessource zoned(&rig_->Registry(), nullptr, 0, options);
  EXPECT_EQ(zoned.Zone(), hall);
  EXPECT_EQ(listed(zoned), "InHall OnRoof ");
  zoned.Render();
  EXPECT_TRUE(Has(std::string(page.View()), ">Zone<")) << page.View();
  TBuffer text(256, 256);
  zoned.ExportText(text);
  EXPECT_EQ(std::string(text.View()), "L\xE9gende\tEtat\tInformation\tZones\r\nInHall\tNormal\t\t" +
                                          hall->GetLabel() + "\r\nOnRoof\tNormal\t\t" + roof->GetLabel() +
                                          "\r\n");
  // A name that names no zone filters nothing and adds no column.
  page.Clear(false);
  page.Query = "ZONE=Nowhere&";
  THTMLGridRessource all(&rig_->Registry(), nullptr, 0, options);
  EXPECT_EQ(all.Zone(), nullptr);
  EXPECT_EQ(listed(all), "Elsewhere InHall OnRoof ");  // sorted by label
  all.Render();
  EXPECT_FALSE(Has(std::string(page.View()), ">Area<"));
}

TEST_F(ResourcePages, TheChildrenTabOfAResourceInsideAResourceLeadsBackToIt) {
  TStandInDigital* outer = Point("Outer");
  TStandInDigital* inner = Point("Inner", outer);
  Point("Leaf", inner);
  rig_->RunSeconds(1);
  const std::string back = Url(outer, kRessServiceChildren);
  std::string page = Get(inner, kRessServiceChildren);
  // The first header cell holds the link to the parent's children tab, inside the header's own cell.
  const size_t link = page.find(back);
  ASSERT_NE(link, std::string::npos) << page;
  EXPECT_TRUE(Has(page.substr(link, 400), "Retourner au parent")) << page.substr(link, 400);
  const size_t anchor = page.rfind("<a", link);
  ASSERT_NE(anchor, std::string::npos);
  EXPECT_EQ(page.substr(anchor - 2, 2), "\">") << page.substr(anchor - 200, 300);
  // A resource whose parent is no resource offers no such link.
  EXPECT_FALSE(Has(Get(outer, kRessServiceChildren), "Retourner au parent"));
}

// ---- folders, the catalogue and the registry's menu

TEST_F(ResourcePages, FolderActionsStayInsideThePage) {
  TNod* pumps = rig_->Add(ClassTNodRessFolder, "F1");
  TZODValue label;
  ValueFromStr(label, "Pumps");
  pumps->SetValue(label);
  TNod* other = rig_->Add(ClassTNodRessFolder, "F2");
  TStandInDigital* r = Point("R1", other);
  TNod& registry = rig_->Registry();

  // Duplicating a folder labelled Pumps gives a sibling labelled Pumps+ right after it.
  Get(&registry, kFolderPageDuplicate, 3, "?ITEM=" + pumps->GetPath());
  EXPECT_EQ(pumps->NextSibling(), other);  // a GET copies nothing
  Act(&registry, kFolderPageDuplicate, 3, "?ITEM=" + pumps->GetPath());
  TNod* copy = pumps->NextSibling();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetLabel(), "Pumps+");
  // Class id 651 makes a folder named like a resource; a class that names no resource class nothing.
  Get(pumps, kFolderPageInsert, 3, "?ZODClass=651");
  ASSERT_NE(pumps->FirstChild(), nullptr);
  EXPECT_TRUE(pumps->FirstChild()->IsOfClass(ClassTNodRessFolder));
  EXPECT_EQ(pumps->FirstChild()->GetName().substr(0, 1), "R");
  Get(pumps, kFolderPageInsert, 3, "?ZODClass=2");
  EXPECT_EQ(pumps->FirstChild()->NextSibling(), nullptr);
  // Moving in a node of the registry works; a node of the system, or the folder into itself, does not.
  Get(pumps, kFolderPageInsert, 3, "?ZODClass=" + r->GetPath());
  EXPECT_EQ(r->Parent(), pumps);
  Get(pumps, kFolderPageInsert, 3, "?ZODClass=" + rig_->Process().GetPath());
  EXPECT_NE(rig_->Process().Parent(), pumps);
  Get(pumps, kFolderPageInsert, 3, "?ZODClass=" + pumps->GetPath());
  EXPECT_EQ(pumps->Parent(), &registry);
  // Freeing an item that is not a child of the page, or without rights: nothing.
  Act(pumps, kFolderPageFree, 3, "?ITEM=" + other->GetPath());
  Act(&registry, kFolderPageFree, 1, "?ITEM=" + other->GetPath());
  Get(&registry, kFolderPageFree, 3, "?ITEM=" + other->GetPath());
  rig_->RunMs(20);
  EXPECT_EQ(other->Parent(), &registry);
  Act(&registry, kFolderPageFree, 3, "?ITEM=" + other->GetPath());
  rig_->RunMs(20);
  EXPECT_EQ(registry.FindChildByName("F2"), nullptr);
}

TEST_F(ResourcePages, TheCatalogueOffersTheCreatableKindsSorted) {
  const std::vector<TKindRecord>& kinds = KindCatalogue();
  ASSERT_LE(kinds.size(), kKindCatalogueMax);
  for (size_t i = 1; i < kinds.size(); ++i)
    EXPECT_NE(CompareTextLocale(GetText(kinds[i - 1].CategoryText), GetText(kinds[i].CategoryText)), 1);
  for (const TKindRecord& k : kinds) {
    EXPECT_NE(k.ClassId, 78u);
    EXPECT_NE(k.ClassId, 359u);
    EXPECT_NE(k.ClassId, 455u);
    const TNodClass& cls = NodClassById(k.ClassId);
    EXPECT_FALSE(cls.Placeholder || NodClassIsSystemOnly(cls)) << k.ClassId;
  }
  // The registry's menu offers them by category and creates the posted one.
  std::string menu;
  {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.UserLevel = 3;
    page.WritePermission = true;
    rig_->Registry().GetMenuScript();
    menu = std::string(page.View());
  }
  EXPECT_TRUE(Has(menu, "Ajouter une ressource"));
  EXPECT_TRUE(Has(menu, "Liste des ressources"));
}

// ---- models

TEST_F(ResourcePages, AModelKeepsItsInnerLinksInEveryInstance) {
  // A folder holding a resource whose two blocks are linked, a child resource, and a link to a block of a
  // resource outside the folder.
  TNod* folder = rig_->Add(ClassTNodRessFolder, "F1");
  TNodRess* r = Point("Pair", folder);
  TNodRess* kid = rig_->AddResource("Kid", r);
  TNodRess* far = rig_->AddResource("Far");
  TNod* a = rig_->Add(ClassTNodFnctNil, "F0001", r->FnctFolder());
  TNod* b = rig_->Add(ClassTNodFnctNil, "F0002", r->FnctFolder());
  TNod* outside = rig_->Add(ClassTNodFnctNil, "F0009", far->FnctFolder());
  auto link_of = [](TNod* block) {
    return static_cast<TNodPropIOIn*>(block->ChildById(TNodFnctNil::kIn))->Link();
  };
  auto out_of = [](TNod* block) { return block->ChildById(TNodFnctNil::kOut); };
  link_of(b)->SetPath(out_of(a)->GetPath());
  link_of(a)->SetPath(out_of(outside)->GetPath());
  ASSERT_EQ(link_of(b)->Target(), out_of(a));
  ASSERT_EQ(link_of(a)->Target(), out_of(outside));

  auto* models =
      static_cast<TNodFolderRessModel*>(rig_->Add(ClassTNodFolderRessModel, "RModel", &rig_->Root()));
  ASSERT_TRUE(models->CreateModel(folder, "Pair model", TModelOptions{}));
  auto* model = static_cast<TNodRessModel*>(models->FirstChild());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetName(), "RM1");
  EXPECT_EQ(model->GetLabel(), "Pair model");

  TNod* one = InstantiateModel(model, nullptr);
  TNod* two = InstantiateModel(model, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one->GetName(), two->GetName());
  for (TNod* copy : {one, two}) {
    TNod* pair = copy->FindChildByName("Pair");
    ASSERT_NE(pair, nullptr) << copy->GetName();
    TNod* fnct = pair->ChildById(kRessFNCT);
    TNod* ca = fnct->FindChildByName("F0001");
    TNod* cb = fnct->FindChildByName("F0002");
    ASSERT_TRUE(ca != nullptr && cb != nullptr);
    // The inner link points inside this copy; the link to a node outside the source is emptied.
    EXPECT_EQ(link_of(cb)->GetTarget(), out_of(ca)) << copy->GetName();
    EXPECT_EQ(link_of(ca)->GetTarget(), nullptr);
    EXPECT_TRUE(link_of(ca)->PendingPath().empty());
    EXPECT_NE(pair->FindChildByName("Kid"), nullptr);
  }
  // The source keeps its links.
  EXPECT_EQ(link_of(b)->Target(), out_of(a));
  EXPECT_EQ(link_of(a)->Target(), out_of(outside));

  // Without the descendants a resource keeps its blocks but no child resources; the external link may stay.
  TModelOptions lean;
  lean.IncludeDescendants = false;
  lean.KeepAllExternal = true;
  ASSERT_TRUE(models->CreateModel(r, "", lean));
  auto* second = static_cast<TNodRessModel*>(models->FirstChild()->NextSibling());
  EXPECT_EQ(second->GetLabel(), "Pair");
  TNod* made = InstantiateModel(second, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->FindChildByName("Kid"), nullptr);
  TNod* made_a = made->ChildById(kRessFNCT)->FindChildByName("F0001");
  ASSERT_NE(made_a, nullptr);
  EXPECT_EQ(link_of(made_a)->GetTarget(), out_of(outside));
  EXPECT_EQ(link_of(made->ChildById(kRessFNCT)->FindChildByName("F0002"))->GetTarget(), out_of(made_a));
  (void)kid;
}

TEST_F(ResourcePages, AModelWithoutDataOrOfANonResourceMakesNothing) {
  auto* models =
      static_cast<TNodFolderRessModel*>(rig_->Add(ClassTNodFolderRessModel, "RModel", &rig_->Root()));
  EXPECT_FALSE(models->CreateModel(nullptr, "", TModelOptions{}));
  auto* empty = static_cast<TNodRessModel*>(rig_->Add(ClassTNodRessModel, "RM9", models));
  EXPECT_EQ(InstantiateModel(empty, nullptr), nullptr);
  TNod* plain = rig_->Add(ClassTNodFolder, "Plain");
  ASSERT_TRUE(models->CreateModel(plain, "", TModelOptions{}));
  TNod* last = models->FirstChild();
  while (last->NextSibling() != nullptr) last = last->NextSibling();
  EXPECT_EQ(InstantiateModel(static_cast<TNodRessModel*>(last), nullptr), nullptr);
  EXPECT_EQ(rig_->Registry().FindChildByName("R00001"), nullptr);
}

TEST_F(ResourcePages, ModelsTravelAsNodeFiles) {
  TNod* folder = rig_->Add(ClassTNodRessFolder, "F1");
  Point("Pair", folder);
  auto* models =
      static_cast<TNodFolderRessModel*>(rig_->Add(ClassTNodFolderRessModel, "RModel", &rig_->Root()));
  ASSERT_TRUE(models->CreateModel(folder, "Pair model", TModelOptions{}));
  ASSERT_TRUE(models->CreateModel(folder, "Second", TModelOptions{}));
  auto* first = static_cast<TNodRessModel*>(models->FirstChild());
  const uint32_t data_size = first->Data()->GetSize();
  ASSERT_GT(data_size, 2u);
  auto bytes_of = [](TNod* node) {
    std::unique_ptr<TZQ7> file = ExportNodeFile(node);
    return std::vector<uint8_t>(file->Data(), file->Data() + file->Size());
  };
  const std::vector<uint8_t> whole = bytes_of(models);
  const std::vector<uint8_t> one = bytes_of(first);
  // The folder's file adds both models, a model's file adds one; each keeps its label and its stream.
  auto* target =
      static_cast<TNodFolderRessModel*>(rig_->Add(ClassTNodFolderRessModel, "Other", &rig_->Root()));
  EXPECT_EQ(ImportModels(*target, whole.data(), static_cast<uint32_t>(whole.size())), 2);
  EXPECT_EQ(ImportModels(*target, one.data(), static_cast<uint32_t>(one.size())), 1);
  std::vector<std::string> labels;
  for (TNod* m = target->FirstChild(); m != nullptr; m = m->NextSibling()) {
    labels.push_back(m->GetName() + " " + m->GetLabel());
    EXPECT_EQ(static_cast<TNodRessModel*>(m)->Data()->GetSize(), data_size) << m->GetName();
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"RM1 Pair model", "RM2 Second", "RM3 Pair model"}));
  TNod* made = InstantiateModel(static_cast<TNodRessModel*>(target->FirstChild()), nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->FindChildByName("Pair"), nullptr);
  // A damaged or cut file adds nothing.
  std::vector<uint8_t> damaged = whole;
  damaged[damaged.size() / 2] ^= 0x40;
  EXPECT_EQ(ImportModels(*target, damaged.data(), static_cast<uint32_t>(damaged.size())), 0);
  EXPECT_EQ(ImportModels(*target, whole.data(), static_cast<uint32_t>(whole.size() / 2)), 0);
  EXPECT_EQ(target->ChildCount(), 3u);
  // The export page answers the folder as a dated node file named after its path.
  webtest::TAnswer file = client_->Get(Url(models, kModelPageExport), 3);
  EXPECT_NE(file.Field("Content-Disposition").find(models->GetPath().substr(1) + ".ZQ7"), std::string::npos)
      << file.Head;
  EXPECT_EQ(file.Body.size(), whole.size());
}

TEST_F(ResourcePages, TheModelMenusDeleteOnlyModelsOfTheFolderForItsEditors) {
  TNod* folder = rig_->Add(ClassTNodRessFolder, "F1");
  Point("Pair", folder);
  auto* models =
      static_cast<TNodFolderRessModel*>(rig_->Add(ClassTNodFolderRessModel, "RModel", &rig_->Root()));
  ASSERT_TRUE(models->CreateModel(folder, "Pair model", TModelOptions{}));
  TNod* other = rig_->Add(ClassTNodFolder, "Other", models);
  struct TCase {
    const char* Item;
    int Level;
    bool Freed;
  } cases[] = {
      {"Other", 3, false},  // not a model
      {"..F1", 3, false},   // a path, not a model's name
      {"RM1", 1, false},    // a visitor
      {"RM1", 4, true},
  };
  for (const TCase& c : cases) {
    Get(models, kModelPageDelete, 4, std::string("?ITEM=") + c.Item);  // a GET deletes nothing
    rig_->RunMs(20);
    EXPECT_NE(models->FindChildByName("RM1"), nullptr) << c.Item;
    Act(models, kModelPageDelete, c.Level, std::string("?ITEM=") + c.Item);
    rig_->RunMs(20);
    EXPECT_EQ(models->FindChildByName("RM1") == nullptr, c.Freed) << c.Item << " " << c.Level;
  }
  EXPECT_EQ(other->Parent(), models);
  EXPECT_EQ(folder->Parent(), &rig_->Registry());
}

TEST_F(ResourcePages, TheModelFormsCheckBoxesChooseWhatTheModelKeeps) {
  // A resource in a folder, with a child resource and a block linked to a block of another resource.
  TNod* folder = rig_->Add(ClassTNodRessFolder, "F1");
  TNodRess* r = Point("Pair", folder);
  rig_->AddResource("Kid", r);
  TNodRess* far = rig_->AddResource("Far");
  TNod* a = rig_->Add(ClassTNodFnctNil, "F0001", r->FnctFolder());
  TNod* outside = rig_->Add(ClassTNodFnctNil, "F0009", far->FnctFolder());
  auto* link = static_cast<TNodPropIOIn*>(a->ChildById(TNodFnctNil::kIn))->Link();
  link->SetPath(outside->ChildById(TNodFnctNil::kOut)->GetPath());
  auto* models =
      static_cast<TNodFolderRessModel*>(rig_->Add(ClassTNodFolderRessModel, "RModel", &rig_->Root()));
  struct TCase {
    const char* Flags;  // the three check boxes as the form posts them
    bool Kid;
    bool External;
  } cases[] = {
      {"C_00010001=1&C_00010002=0&C_00010003=0", true, false},
      {"C_00010001=0&C_00010002=0&C_00010003=0", false, false},
      {"C_00010001=1&C_00010002=1&C_00010003=0", true, true},
      {"C_00010002=0&C_00010003=1", false, true},  // an absolute address outside stays
  };
  for (const TCase& c : cases) {
    const size_t before = models->ChildCount();
    Post(models, kModelPageCreate, std::string("NOD=F1.Pair&C_00010000=M&") + c.Flags + "&BP_1=", 4);
    ASSERT_EQ(models->ChildCount(), before + 1) << c.Flags;
    TNod* model = models->FirstChild();
    while (model->NextSibling() != nullptr) model = model->NextSibling();
    TNod* made = InstantiateModel(static_cast<TNodRessModel*>(model), nullptr);
    ASSERT_NE(made, nullptr) << c.Flags;
    TNod* pair = made;
    EXPECT_EQ(pair->FindChildByName("Kid") != nullptr, c.Kid) << c.Flags;
    TNod* copy = pair->ChildById(kRessFNCT)->FindChildByName("F0001");
    auto* copied = static_cast<TNodPropIOIn*>(copy->ChildById(TNodFnctNil::kIn))->Link();
    EXPECT_EQ(copied->GetTarget() != nullptr, c.External) << c.Flags;
  }
  // Without the rights nothing is made.
  const size_t count = models->ChildCount();
  Post(models, kModelPageCreate, "NOD=F1&C_00010000=M&C_00010001=1&BP_1=", 1);
  EXPECT_EQ(models->ChildCount(), count);
}

}  // namespace

// A delay typed past its range is kept at the range's end: the witness tab says the range beside each
// delay, the same range the resource keeps (and the PID's own settings add theirs to the base's).
TEST_F(ResourcePages, TheWitnessDelaysShowTheRangeTheResourceKeeps) {
  TStandInDigital* r = Point("Pump");
  const std::string page = Get(r, kRessServiceWitnessBody);
  EXPECT_TRUE(Has(page, "de 0 à " + FloatToStr(kRessDelayMax))) << AsRead(page);
  EXPECT_EQ(ChildRangeFaults(*r), std::vector<std::string>{});
  EXPECT_EQ(StatedChildRanges(*r), 4);
  TNod* pid = rig_->AddResource("Pid", nullptr, NodClassById(509));
  EXPECT_EQ(ChildRangeFaults(*pid), std::vector<std::string>{});
  EXPECT_EQ(StatedChildRanges(*pid), 6);
}

// The diagram tab leads to the resource's schematic, where its function blocks are drawn and edited.
TEST_F(ResourcePages, TheDiagramTabLinksToTheSchematic) {
  TStandInDigital* r = Point("Pump");
  TNod* view = r->ChildById(kRessView);
  ASSERT_NE(view, nullptr);
  const std::string page = Get(r, kRessServiceDiagram);
  EXPECT_NE(page.find(GetUrlPath(view)), std::string::npos) << AsRead(page);
  EXPECT_TRUE(Has(page, "Schéma de la ressource")) << AsRead(page);
}
