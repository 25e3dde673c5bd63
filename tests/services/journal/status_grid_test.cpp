// The registry's status pages served over HTTP on a fixture of resources in every state: the seven state
// filters chosen in the menu (page 67) and the rows page 65 then lists, the masks between the alarm
// filters, the container choices, the acknowledgement and its rights, the resource numbers typed into the
// grid, the copy of the list into a node set and the tab-separated export.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/hook.h"
#include "kit/actor_call.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "resources/status_columns.h"
#include "services/journal/status_actors.h"
#include "services/journal/status_filters.h"
#include "services/journal/status_grid.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/process/process_root.h"
#include "tree/sets/node_sets.h"

namespace {

// A point whose state follows On, and that has an auto/manual mode when HasMode.
class TStatusPoint : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void Process() override { SetRawState(On); }
  std::string GetStateText() override { return Witness() ? "Alarm" : "Normal"; }
  bool GetManualState(bool& manual) override {
    manual = Manual;
    return HasMode;
  }
  bool On = false;
  bool HasMode = false;
  bool Manual = false;
};

// Stand-ins for the three status-list actors of synoptic views, told apart by their class ids.
class TListActor : public TNodFolder {
 public:
  const TNodClass& Class() const override;
};
class TCountActor : public TNodFolder {
 public:
  const TNodClass& Class() const override;
};
class TOneActor : public TNodFolder {
 public:
  const TNodClass& Class() const override;
};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TStatusPoint, TNodRess, NodInfoDefault(kKindBoolean, 62));
ORVO_NOD_CLASS_DEFINE(TListActor, TNodFolder, NodInfoDefault(kKindNil, kClassIdActorStateList));
ORVO_NOD_CLASS_DEFINE(TCountActor, TNodFolder, NodInfoDefault(kKindNil, kClassIdActorStateCount));
ORVO_NOD_CLASS_DEFINE(TOneActor, TNodFolder, NodInfoDefault(kKindNil, kClassIdActorOneState));

namespace {

TSessionVariables Session;
TSessionVariables* TestSession(const THTMLBuffer&) {
  return &Session;
}

// The page as a person reads it: the escaped blanks are blanks.
std::string Plain(std::string page) {
  page = AsRead(std::move(page));
  for (size_t at; (at = page.find("&#39;")) != std::string::npos;) page.replace(at, 5, "'");
  return page;
}

// The names of the fixture's resources in the order they are made.
const char* const FixtureNames[] = {"Act", "Ack", "Ret", "Calm", "NoAl", "Off", "Flt", "Man"};

class StatusGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    Session.clear();
    rig_ = std::make_unique<TResourceRig>();
    rig_->Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    folder_ = rig_->Add(ClassTNodRessFolder, "Hall");
    for (const char* name : FixtureNames) {
      auto* p = static_cast<TStatusPoint*>(rig_->AddResource(name, nullptr, ClassTStatusPoint));
      SetChildText(*p, kRessTitle, std::string("Lbl") + name);
      SetAsBoolean(*p->ChildById(kRessWAlarm), std::string(name) != "NoAl");
      points_[name] = p;
    }
    inner_ = static_cast<TStatusPoint*>(rig_->AddResource("Inner", folder_, ClassTStatusPoint));
    SetChildText(*inner_, kRessTitle, "LblInner");
    SetAsBoolean(*inner_->ChildById(kRessWAlarm), true);
    points_["Man"]->HasMode = points_["Man"]->Manual = true;
    SetAsBoolean(*points_["Off"], false);
    rig_->RunSeconds(4);
    for (const char* name : {"Act", "Ack", "Ret"}) points_[name]->On = true;
    rig_->RunMs(300);
    points_["Ret"]->On = false;
    points_["Ack"]->Acknowledge();
    points_["Flt"]->SetFault(true);
    rig_->RunMs(300);
  }
  void TearDown() override {
    client_.reset();
    rig_.reset();
  }
  std::string Url(int32_t code, const std::string& query = "") {
    return GetUrlPath(&rig_->Registry()) + "-" + std::to_string(code) + query;
  }
  std::string Get(int32_t code, const std::string& query = "", int level = 3) {
    return client_->Get(Url(code, query), level).Body;
  }
  // The fixture's labels the status page lists, in fixture order.
  std::string Listed(const std::string& page) {
    std::string out;
    for (const char* name : {"Act", "Ack", "Ret", "Calm", "NoAl", "Off", "Flt", "Man", "Inner"}) {
      if (page.find(std::string(">Lbl") + name + "<") != std::string::npos)
        out += (out.empty() ? "" : ",") + std::string(name);
    }
    if (page.find(">" + folder_->GetLabel() + "<") != std::string::npos) out += ",Hall";
    return out;
  }

  TScopedHook<THook<TSessionVariables*(const THTMLBuffer&)>> session_{SessionPageHooks.Variables,
                                                                      &TestSession};
  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  TNod* folder_ = nullptr;
  std::map<std::string, TStatusPoint*> points_;
  TStatusPoint* inner_ = nullptr;
};

TEST_F(StatusGrid, TheFixtureHoldsEveryState) {
  const struct {
    const char* Name;
    int Status;
  } expected[] = {{"Act", 1},  {"Ack", 2}, {"Ret", 3}, {"Calm", 0},
                  {"NoAl", 0}, {"Off", 4}, {"Flt", 5}, {"Man", 0}};
  for (const auto& e : expected) EXPECT_EQ(points_[e.Name]->StatusID(), e.Status) << e.Name;
  EXPECT_FALSE(points_["NoAl"]->WAlarm());
  EXPECT_TRUE(points_["Flt"]->Fault());
}

TEST_F(StatusGrid, EachStateFilterOfTheMenuListsItsRows) {
  // Unfiltered: every resource and the resource folder, under "All status" and the count (the registry's
  // data-center client counts too).
  std::string page = Get(65);
  EXPECT_EQ(Listed(page), "Act,Ack,Ret,Calm,NoAl,Off,Flt,Man,Inner,Hall");
  EXPECT_NE(Plain(page).find(Utf8ToAnsi("Tous les états (11)")), std::string::npos);
  const struct {
    const char* Query;
    const char* Rows;
  } cases[] = {
      {"GRSFilterEtatN=1", "Act,Ack,Ret,Calm,NoAl,Flt,Man,Inner"},
      {"GRSFilterEtatN=2", "Off"},
      {"GRSFilterWitnessN=1", "Act,Ack"},
      {"GRSFilterWitnessN=2", "Ret,Calm,NoAl,Off,Flt,Man,Inner"},
      {"GRSFilterFaultN=1", "Flt"},
      {"GRSFilterFaultN=2", "Act,Ack,Ret,Calm,NoAl,Off,Man,Inner"},
      {"GRSFilterAManuN=1", "Man"},
      {"GRSFilterAManuN=2", "Act,Ack,Ret,Calm,NoAl,Off,Flt,Inner"},
      {"GRSFilterAlarmN=1", "Act,Ack,Ret,Calm,Off,Flt,Man,Inner"},
      {"GRSFilterAlarmN=2", "NoAl"},
      // Out of service (4) and fault (5) pass both alarm-state and both acknowledgement filters.
      {"GRSFilterActiveN=1", "Act,Ack,Off,Flt"},
      {"GRSFilterActiveN=2", "Ret,Calm,NoAl,Off,Flt,Man,Inner"},
      {"GRSFilterAckN=1", "Ack,Calm,NoAl,Off,Flt,Man,Inner"},
      {"GRSFilterAckN=2", "Act,Ret,Off,Flt"},
      // Two filters at once; the root item (0) clears its filter again.
      {"GRSFilterEtatN=1&GRSFilterWitnessN=1", "Act,Ack"},
      {"GRSFilterWitnessN=1&GRSFilterWitnessN=0", "Act,Ack,Ret,Calm,NoAl,Off,Flt,Man,Inner,Hall"},
      // A value outside 0..2 counts as none.
      {"GRSFilterFaultN=7", "Act,Ack,Ret,Calm,NoAl,Off,Flt,Man,Inner,Hall"},
  };
  for (const auto& c : cases) {
    Get(65, "?GRSClear=1");
    std::string query = c.Query;
    for (size_t amp; (amp = query.find('&')) != std::string::npos;) {
      Get(67, "?" + query.substr(0, amp));
      query = query.substr(amp + 1);
    }
    EXPECT_EQ(Listed(Get(67, "?" + query)), c.Rows) << c.Query;
    EXPECT_EQ(Listed(Get(65)), c.Rows) << c.Query << " (kept in the session)";
  }
}

TEST_F(StatusGrid, TheAlarmFiltersMaskEachOther) {
  Get(67, "?GRSFilterActiveN=1");
  Get(67, "?GRSFilterAckN=2");
  EXPECT_EQ(Session["GRSOptionN"], std::to_string((1 << 12) | (1 << 13)));
  // Unmanaged alarms: bit 9 on, the alarm-state and acknowledgement bits off; the choices stay shown.
  Get(67, "?GRSFilterAlarmN=2");
  EXPECT_EQ(Session["GRSFilterAlarmN"], "2");
  EXPECT_EQ(Session["GRSOptionN"], std::to_string(1 << 9));
  EXPECT_EQ(Session["GRSFilterActiveN"], "1");
  // An alarm-state choice clears the unmanaged bit.
  Get(67, "?GRSFilterActiveN=2");
  EXPECT_EQ(Session["GRSOptionN"], std::to_string(1 << 11));
  // On the page itself, "GRSFilterAlarm=2" clears the other two for that request only.
  Get(65, "?GRSClear=1");
  Get(67, "?GRSFilterAckN=1");
  EXPECT_EQ(Listed(Get(65, "?GRSFilterAlarm=2")), "NoAl");
  EXPECT_EQ(Listed(Get(65)), "Ack,Calm,NoAl,Off,Flt,Man,Inner");
}

TEST_F(StatusGrid, ContainersAndTheCaption) {
  const std::string hall = GetUrlPath(folder_);
  // A folder as container lists its direct children; the caption names it.
  std::string page = Get(65, "?ItemSet=" + hall);
  EXPECT_EQ(Listed(page), "Inner");
  EXPECT_NE(Plain(page).find("Etat de &quot;" + folder_->GetLabel() + "&quot; (1)"), std::string::npos)
      << page;
  // The next request shows the menu's choice again (none): the drill-down lasts one request.
  EXPECT_EQ(Listed(Get(65)), "Act,Ack,Ret,Calm,NoAl,Off,Flt,Man,Inner,Hall");
  // Chosen in the menu, the folder stays; a node of another kind leaves the choice as it is.
  EXPECT_EQ(Listed(Get(67, "?GRSItemSetN=" + hall)), "Inner");
  EXPECT_EQ(Listed(Get(67, "?GRSItemSetN=" + GetUrlPath(&rig_->Process()))), "Inner");
  EXPECT_EQ(Listed(Get(65)), "Inner");
  // The header's back button goes to the resource above the container: here the registry.
  EXPECT_EQ(Listed(client_->Post(Url(65, "?ItemSet=" + hall), "BP_19=", 3).Body),
            "Act,Ack,Ret,Calm,NoAl,Off,Flt,Man,Hall");
  // The registry itself: its direct children ("Status root").
  page = Get(67, "?GRSItemSetN=" + GetUrlPath(&rig_->Registry()) + "&GRSZODClassN=0");
  EXPECT_EQ(Listed(page), "Act,Ack,Ret,Calm,NoAl,Off,Flt,Man,Hall");
  EXPECT_NE(Plain(page).find("Etat racine (10)"), std::string::npos);  // with the data-center client
  // A zone filter keeps the folders out; the equipment filter does too.
  Get(65, "?GRSClear=1");
  SetChildLong(*points_["Calm"], kRessEquipment, 3);
  EXPECT_EQ(Listed(Get(67, "?GRSEquipmentN=3")), "Calm");
  EXPECT_EQ(Listed(Get(67, "?GRSEquipmentN=-1")), "Act,Ack,Ret,Calm,NoAl,Off,Flt,Man,Inner,Hall");
  // "Cancel filters" answers a page that loads the status page again, and lists nothing itself.
  Get(67, "?GRSFilterFaultN=1");
  page = Get(65, "?GRSClear=1");
  EXPECT_EQ(Listed(page), "");
  EXPECT_NE(page.find("setUrl(window"), std::string::npos);
  EXPECT_EQ(Session.count("GRSFilterFaultN"), 0u);
}

TEST_F(StatusGrid, AcknowledgementNeedsTheRight) {
  TStatusPoint* act = points_["Act"];
  const std::string ack = "?ItemAck=" + GetUrlPath(act);
  const std::string link = "ItemAck=%2Forvo%2FRESS%2FAct&";
  std::string page = Get(65);
  EXPECT_NE(page.find(link), std::string::npos) << page;
  // A guest (no write permission) is refused, whatever the link says.
  Get(65, ack, 1);
  EXPECT_FALSE(act->WAck());
  EXPECT_EQ(Get(65, "", 1).find("ItemAck="), std::string::npos) << "no link offered to a guest";
  page = Get(65, ack, 3);
  EXPECT_TRUE(act->WAck());
  EXPECT_EQ(page.find(link), std::string::npos) << "acknowledged: no link";
}

TEST_F(StatusGrid, TypedResourceNumbersAndTheCopyToASet) {
  TStatusPoint* calm = points_["Calm"];
  calm->SetSerial(123);
  const std::string field = "C_00000123";
  client_->Post(Url(65), field + "=5", 3);
  EXPECT_EQ(GetChildText(*calm, kRessZNVarLabel), "R005");
  client_->Post(Url(65), field + "=0", 3);
  EXPECT_EQ(GetChildText(*calm, kRessZNVarLabel), "");
  client_->Post(Url(65), field + "=7", 2);  // below installer level: refused
  EXPECT_EQ(GetChildText(*calm, kRessZNVarLabel), "");
  // The listed nodes become a new public set, named SET + a number and titled as asked.
  TNodFolderSet* sets = SetFolder();
  ASSERT_NE(sets, nullptr);
  Get(67, "?GRSFilterFaultN=2&GRSFilterWitnessN=1");
  std::string page = Get(65, "?GRSCopyToSet=Alarms");
  EXPECT_NE(page.find("WChoice"), std::string::npos) << "the menu is reloaded";
  TNodSet* set = nullptr;
  for (TNod* c = sets->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodSet)) set = static_cast<TNodSet*>(c);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetLabel(), "Alarms");
  EXPECT_TRUE(set->UseIE());
  EXPECT_EQ(set->MemberCount(), 2u);
  EXPECT_TRUE(set->Contains(points_["Act"]) && set->Contains(points_["Ack"]));
  // The set is now the container; a guest cannot make one.
  page = Get(65);
  EXPECT_EQ(Listed(page), "Act,Ack");
  EXPECT_NE(Plain(page).find("Ensemble &quot;Alarms&quot; (2)"), std::string::npos);
  Get(65, "?GRSCopyToSet=Other", 1);
  EXPECT_EQ(set->NextSibling(), nullptr);
}

TEST_F(StatusGrid, TheExportIsATabSeparatedTable) {
  TNodPropGridPref* prefs = rig_->Registry().StatusGridPrefs();
  ASSERT_NE(prefs, nullptr);
  TZODValue columns;
  ValueFromStr(columns, "|cIconFlag|cRLegend|cRStatus|cKind|cRRefresh|");
  prefs->SetValue(columns);
  Get(67, "?GRSFilterWitnessN=1");
  webtest::TAnswer a = client_->Post(Url(65), "BP_25=", 3);
  EXPECT_NE(a.Field("Content-Disposition").find("ETAT.Txt"), std::string::npos) << a.Head;
  const std::string kind = NodClassLabel(ClassTStatusPoint);
  EXPECT_EQ(a.Body, Utf8ToAnsi("Légende\tEtat\tType\tMise à jour\t\r\n") + "LblAct\t" +
                        points_["Act"]->GetStatusText() + "\t" + kind + "\t\t\r\n" + "LblAck\t" +
                        points_["Ack"]->GetStatusText() + "\t" + kind + "\t\t\r\n");
  // A cell a spreadsheet would run is quoted; tabs and line ends inside a cell become blanks.
  SetChildText(*points_["Act"], kRessTitle, "=HYPERLINK(\"x\")\tA");
  a = client_->Post(Url(65), "BP_25=", 3);
  EXPECT_NE(a.Body.find("\r\n\"'=HYPERLINK(\"\"x\"\") A\"\t"), std::string::npos) << a.Body;
}

// ---- the status-list actors, driven through actor-call records as a synoptic view would

int32_t FilterProperty(int filter) {
  return StatusFilters()[filter].ActorProperty;
}

class StatusActors : public StatusGrid {
 protected:
  void SetUp() override {
    StatusGrid::SetUp();
    auto* users = static_cast<TNodFolderUser*>(rig_->Add(ClassTNodFolderUser, "User", &rig_->Root()));
    user_ = users->CreateUser("Op", kUserKindUser, false);
    TAttribSet first;
    AttribSetInclude(first, 0, true);
    for (int32_t id : {kUserGroupView, kUserGroupCmd})
      static_cast<TNodPropAttribSet*>(user_->ChildById(id))->SetSet(first);
  }
  // An actor of the class with its parameter node and target alias, its properties declared (call 6).
  TActorCall Make(const TNodClass& cls, TNod* target = nullptr) {
    TNod* actor = rig_->Add(cls, "A" + std::to_string(++actors_), &rig_->Root());
    auto* alias = static_cast<TNodAlias*>(
        actor->DeclareNamedChild(kActStatusTarget, ClassTNodAlias, kNodDeclared, "Target"));
    if (target != nullptr) alias->SetPath(target->GetPath());
    TActorCall call;
    call.Actor = actor;
    call.Params = rig_->Add(ClassTNodFolder, "Params", actor);
    call.Permission[0] = call.Permission[1] = 1;
    Call(call, kActCallCreate);
    return call;
  }
  void Set(TActorCall& call, int32_t id, int32_t value) { SetAsLong(*call.Params->ChildById(id), value); }
  // What the call writes into a page of a logged-in user (or of nobody).
  std::string Call(TActorCall& call, uint8_t kind, const std::string& query = "", bool user = true) {
    return rig_->AnswerActorCall(call, kind, user ? user_ : nullptr, query);
  }
  TNodUser* user_ = nullptr;
  int actors_ = 0;
};

TEST_F(StatusActors, CreateDeclaresThePropertiesWithTheirDefaults) {
  TActorCall list = Make(ClassTListActor);
  const struct {
    int32_t Id;
    const char* Name;
    const char* Value;
  } expected[] = {
      {kActStatusGridPref, "GridPref", "|cIconRess|cIconFlag|cIconProperty|cRLegend|cRStatus|cSprite|"},
      {kActStatusCount, "Count", "5"},
      {kActStatusGridStd, "GridStd", "True"},
      {kActStatusEquipment, "Equipment", "-1"},
      {FilterProperty(kFilterAck), "AAck", "0"},
      {kActStatusGridParentSite, "GridParentSite", "False"}};
  for (const auto& e : expected) {
    TNod* p = list.Params->ChildById(e.Id);
    ASSERT_NE(p, nullptr) << e.Name;
    EXPECT_EQ(p->GetName(), e.Name);
    EXPECT_EQ(GetAsText(*p), e.Value) << e.Name;
  }
  // A one-resource actor has only its column preference.
  TActorCall one = Make(ClassTOneActor, points_["Act"]);
  EXPECT_NE(one.Params->ChildById(kActStatusGridPref), nullptr);
  EXPECT_EQ(one.Params->ChildById(kActStatusCount), nullptr);
}

TEST_F(StatusActors, ListCountAndOneResourceActorsRenderTheirSelection) {
  TActorCall list = Make(ClassTListActor);
  Set(list, kActStatusCount, 20);
  // Folders stay out unless "Folder"; the state filters of the properties apply.
  EXPECT_EQ(Listed(Call(list, kActCallContent)), "Act,Ack,Ret,Calm,NoAl,Off,Flt,Man,Inner");
  Set(list, kActStatusFolder, 1);
  Set(list, kActStatusEnabled, 1);
  EXPECT_EQ(Listed(Call(list, kActCallContent)), "Act,Ack,Ret,Calm,NoAl,Flt,Man,Inner,Hall");
  Set(list, kActStatusFolder, 0);
  Set(list, kActStatusEnabled, 0);
  // "Alarm" 2 ignores the alarm-state and acknowledgement properties.
  Set(list, FilterProperty(kFilterAck), 2);
  EXPECT_EQ(Listed(Call(list, kActCallContent)), "Act,Ret,Off,Flt");
  Set(list, FilterProperty(kFilterAlarm), 2);
  EXPECT_EQ(Listed(Call(list, kActCallContent)), "NoAl");
  // Nothing without a logged-in user.
  EXPECT_EQ(Listed(Call(list, kActCallContent, "", false)), "");
  // A count actor on the registry's direct resources writes their number alone.
  TActorCall count = Make(ClassTCountActor);
  Set(count, kActStatusGridSelect, kSelectRoots);
  std::string page = Call(count, kActCallContent);
  EXPECT_NE(page.find("<tr><td>9</td></tr></table>"), std::string::npos) << page;  // and the client
  EXPECT_EQ(Listed(page), "");
  // The actor's group set limits what it shows: none in common, nothing listed.
  TZODValue none;
  ValueFromStr(none, "");
  count.Params->ChildById(kActStatusGroup)->SetValue(none);
  EXPECT_NE(Call(count, kActCallContent).find("<tr><td>0</td></tr></table>"), std::string::npos);
  // The one-resource actor shows its target's row.
  TActorCall one = Make(ClassTOneActor, points_["Ret"]);
  EXPECT_EQ(Listed(Call(one, kActCallContent)), "Ret");
  // While the view is edited its links are not offered.
  Call(list, kActCallSizeMode);
  EXPECT_EQ(list.ReadOnly, 2);
}

TEST_F(StatusActors, TheLinksAcknowledgeDrillDownAndGoBack) {
  TActorCall list = Make(ClassTListActor);
  Set(list, kActStatusGridSelect, kSelectChildren);
  const std::string act = "NOD=" + GetUrlPath(points_["Act"]) + "&";
  // Acknowledge: only with the view's acknowledge permission and a logged-in user.
  list.Code = kStatusRoleAcknowledge;
  list.Permission[1] = 0;
  Call(list, kActCallGetParam, act);
  EXPECT_FALSE(points_["Act"]->WAck());
  list.Permission[1] = 1;
  Call(list, kActCallGetParam, act, false);
  EXPECT_FALSE(points_["Act"]->WAck());
  Call(list, kActCallGetParam, act);
  EXPECT_TRUE(points_["Act"]->WAck());
  // Drill down into the folder's resource, then back to the registry.
  list.Code = kStatusRoleDrillDown;
  Call(list, kActCallGetParam, "NOD=" + GetUrlPath(inner_) + "&");
  EXPECT_EQ(GetAsText(*list.Params->ChildById(kActStatusGridParent)), inner_->GetPath());
  list.Code = kStatusRoleBack;
  Call(list, kActCallGetParam);
  EXPECT_EQ(GetAsText(*list.Params->ChildById(kActStatusGridParent)), rig_->Registry().GetPath());
  // A "NOD" naming no resource leaves the path as it is.
  list.Code = kStatusRoleDrillDown;
  Call(list, kActCallGetParam, "NOD=" + GetUrlPath(folder_) + "&");
  EXPECT_EQ(GetAsText(*list.Params->ChildById(kActStatusGridParent)), rig_->Registry().GetPath());
}

TEST_F(StatusActors, TheEditorHidesTheAlarmStateRowsForUnmanagedAlarms) {
  TActorCall list = Make(ClassTListActor);
  std::string editor = Call(list, kActCallParamPage);
  for (const char* shows :
       {"Lignes par page", "Type de s\xE9lection", "Etat de l'alarme", "Etat de l'acquittement"})
    EXPECT_NE(Plain(editor).find(shows), std::string::npos) << shows;
  Set(list, FilterProperty(kFilterAlarm), 2);
  editor = Plain(Call(list, kActCallParamPage));
  EXPECT_EQ(editor.find("Etat de l'alarme"), std::string::npos);
  EXPECT_EQ(editor.find("Etat de l'acquittement"), std::string::npos);
  // A count actor has no presentation rows.
  TActorCall count = Make(ClassTCountActor);
  EXPECT_EQ(Plain(Call(count, kActCallParamPage)).find("Lignes par page"), std::string::npos);
}

}  // namespace
