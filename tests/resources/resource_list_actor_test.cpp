// The resource-list actor of synoptic views, driven through actor-call records as a view would: the nine
// properties it declares, the rows its representation and properties choose for the viewer's groups, the
// columns and filter field they switch on, the acknowledge link and call with their rights, the state of
// an edited view and the editor.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "kernel/conversions.h"
#include "kernel/hook.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "resources/resource_list_actor.h"
#include "testing/resources.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"

namespace {

// A point in alarm while On.
class TListedPoint : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void Process() override { SetRawState(On); }
  std::string GetStateText() override { return Witness() ? "Alarm" : "Normal"; }
  bool On = false;
};

// The resource-list actor of a view: its own value is the representation.
class TListActor : public TNodVarLong {
 public:
  const TNodClass& Class() const override;
};

// A logged-in viewer holding consultation and command groups.
class TViewer : public TNodFolder, public TGroupHolder {
 public:
  const TNodClass& Class() const override;
  TAttribSet ViewGroupSet() const override { return View; }
  TAttribSet CommandGroupSet() const override { return Command; }
  TAttribSet View{};
  TAttribSet Command{};
};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TListedPoint, TNodRess, NodInfoDefault(kKindBoolean, 62));
ORVO_NOD_CLASS_DEFINE(TListActor, TNodVarLong, NodInfoDefault(kKindLong, 552));
ORVO_NOD_CLASS_DEFINE(TViewer, TNodFolder, NodInfoDefault(kKindNil, 0));

namespace {

TSessionVariables Session;
TSessionVariables* TestSession(const THTMLBuffer&) {
  return &Session;
}

TAttribSet Groups(std::initializer_list<int> numbers) {
  TAttribSet set{};
  for (int n : numbers) AttribSetInclude(set, static_cast<uint16_t>(n), true);
  return set;
}

const char* const PointNames[] = {"Quiet", "Alarm", "Acked", "Off", "Faulty"};

class ResourceListActor : public ::testing::Test {
 protected:
  void SetUp() override {
    Session.clear();
    rig_ = std::make_unique<TResourceRig>();
    TNod* folder = rig_->Add(ClassTNodRessFolder, "Hall");
    for (const char* name : PointNames) points_[name] = Point(name, nullptr);
    points_["Deep"] = Point("Deep", folder);
    SetAsBoolean(*points_["Off"], false);
    rig_->RunSeconds(4);
    for (const char* name : {"Alarm", "Acked", "Faulty"}) points_[name]->On = true;
    rig_->RunMs(300);
    points_["Acked"]->Acknowledge();
    points_["Faulty"]->SetFault(true);
    rig_->RunMs(100);
    viewer_ = static_cast<TViewer*>(rig_->Add(ClassTViewer, "Op", &rig_->Root()));
    viewer_->View = viewer_->Command = Groups({0});
  }
  void TearDown() override { rig_.reset(); }

  TListedPoint* Point(const char* name, TNod* parent) {
    auto* p = static_cast<TListedPoint*>(rig_->AddResource(name, parent, ClassTListedPoint));
    SetChildText(*p, kRessTitle, std::string("Lbl") + name);
    SetAsBoolean(*p->ChildById(kRessWAlarm), true);
    return p;
  }
  // An actor with its parameter node, its properties declared (call 6) and its group set on group 0.
  TActorCall Make() {
    TNod* actor = rig_->Add(ClassTListActor, "A" + std::to_string(++actors_), &rig_->Root());
    TActorCall call;
    call.Actor = actor;
    call.Params = rig_->Add(ClassTNodFolder, "Params", actor);
    call.ActorNumber = static_cast<int16_t>(actors_);
    call.View = &rig_->Root();
    call.Permission[0] = call.Permission[1] = 1;
    Call(call, kActCallCreate);
    static_cast<TNodPropAttribSet*>(call.Params->ChildById(kActRessGroup))->SetSet(Groups({0}));
    return call;
  }
  static void Set(const TActorCall& call, int32_t id, int32_t value) {
    SetAsLong(*call.Params->ChildById(id), value);
  }
  // What the call writes into a page of the viewer (or of nobody).
  std::string Call(TActorCall& call, uint8_t kind, const std::string& query = "", bool user = true) {
    return rig_->AnswerActorCall(call, kind, user ? viewer_ : nullptr, query);
  }
  // The fixture's resources the page lists, in fixture order.
  static std::string Listed(const std::string& page) {
    std::string out;
    for (const char* name : {"Quiet", "Alarm", "Acked", "Off", "Faulty", "Deep"})
      if (page.find(std::string(">Lbl") + name + "<") != std::string::npos)
        out += (out.empty() ? "" : ",") + std::string(name);
    return out;
  }

  TScopedHook<THook<TSessionVariables*(const THTMLBuffer&)>> session_{SessionPageHooks.Variables,
                                                                      &TestSession};
  std::unique_ptr<TResourceRig> rig_;
  std::map<std::string, TListedPoint*> points_;
  TViewer* viewer_ = nullptr;
  int actors_ = 0;
};

TEST_F(ResourceListActor, CreateDeclaresTheNinePropertiesOnceByTheirNames) {
  TActorCall call = Make();
  const struct {
    int32_t Id;
    const char* Name;
    const TNodClass& Class;
  } expected[] = {{kActRessRows, "Rows", ClassTNodPropLong},
                  {kActRessTitle, "Title", ClassTNodPropBoolean},
                  {kActRessFooter, "Footer", ClassTNodPropBoolean},
                  {kActRessNoFault, "NoFault", ClassTNodPropBoolean},
                  {kActRessInfo, "RessInfo", ClassTNodPropBoolean},
                  {kActRessGroup, "Group", ClassTNodPropAttribSetGroupe},
                  {kActRessPopupSite, "PopupSite", ClassTNodPropBoolean},
                  {kActRessShowFilter, "ShowFilter", ClassTNodPropBoolean},
                  {kActRessSiteLabel, "SiteLabel", ClassTNodPropString}};
  for (const auto& e : expected) {
    TNod* p = call.Params->ChildById(e.Id);
    ASSERT_NE(p, nullptr) << e.Name;
    EXPECT_EQ(p->GetName(), e.Name);
    EXPECT_TRUE(p->IsOfClass(e.Class)) << e.Name;
  }
  // A second declaration keeps what was set.
  Set(call, kActRessRows, 7);
  Call(call, kActCallCreate);
  EXPECT_EQ(GetAsLong(*call.Params->ChildById(kActRessRows)), 7);
  EXPECT_EQ(call.Target, &rig_->Registry());
}

TEST_F(ResourceListActor, TheRepresentationAndThePropertiesChooseTheRows) {
  TActorCall call = Make();
  Set(call, kActRessRows, 20);
  const struct {
    int32_t Representation;
    bool NoFault;
    const char* Listed;
  } cases[] = {
      {0, false, "Quiet,Alarm,Acked,Faulty,Deep"},  // every enabled resource of the subtree
      {0, true, "Quiet,Alarm,Acked,Deep"},          // NoFault leaves the faulty one out
      {1, false, "Alarm,Acked,Faulty"},             // witness set
      {2, false, "Alarm,Faulty"},                   // witness set, not acknowledged
      {2, true, "Alarm"},
      {3, false, "Off"},  // only the disabled one
  };
  for (const auto& c : cases) {
    SetAsLong(*call.Actor, c.Representation);
    Set(call, kActRessNoFault, c.NoFault);
    EXPECT_EQ(Listed(Call(call, kActCallContent)), c.Listed) << c.Representation << " " << c.NoFault;
  }
  SetAsLong(*call.Actor, 0);
  Set(call, kActRessNoFault, 0);
  // The refresh variant writes the same grid.
  EXPECT_EQ(Listed(Call(call, kActCallRefresh)), "Quiet,Alarm,Acked,Faulty,Deep");
  // Nothing for a request that no user made.
  EXPECT_EQ(Listed(Call(call, kActCallContent, "", false)), "");
  // The viewer's groups met with the actor's: a resource of group 1 shows only when both hold group 1.
  static_cast<TNodPropAttribSet*>(points_["Quiet"]->ChildById(kRessGroup))->SetSet(Groups({1}));
  EXPECT_EQ(Listed(Call(call, kActCallContent)), "Alarm,Acked,Faulty,Deep");
  viewer_->View = Groups({0, 1});
  EXPECT_EQ(Listed(Call(call, kActCallContent)), "Alarm,Acked,Faulty,Deep");
  static_cast<TNodPropAttribSet*>(call.Params->ChildById(kActRessGroup))->SetSet(Groups({0, 1}));
  EXPECT_EQ(Listed(Call(call, kActCallContent)), "Quiet,Alarm,Acked,Faulty,Deep");
  // An actor without a group set shows nothing.
  call.Params->DeleteChildById(kActRessGroup, ClassTNodPropAttribSetGroupe);
  EXPECT_EQ(Listed(Call(call, kActCallContent)), "");
  Call(call, kActCallCreate);
  static_cast<TNodPropAttribSet*>(call.Params->ChildById(kActRessGroup))->SetSet(Groups({0, 1}));
  // A site filter that names no site of a resource lists nothing.
  SetAsText(*call.Params->ChildById(kActRessSiteLabel), "Nowhere");
  EXPECT_EQ(Listed(Call(call, kActCallContent)), "");
}

TEST_F(ResourceListActor, ThePropertiesSwitchTheHeadingsTheInformationColumnAndTheFilterField) {
  TActorCall call = Make();
  Set(call, kActRessRows, 20);
  std::string page = Call(call, kActCallContent);
  EXPECT_EQ(page.find("Legend"), std::string::npos);
  EXPECT_EQ(page.find("WInfo"), std::string::npos);
  EXPECT_EQ(page.find("GS_RL"), std::string::npos);
  // Without the label index column in an actor's grid, whatever the process says.
  EXPECT_EQ(page.find(">Ress<"), std::string::npos);
  Set(call, kActRessTitle, 1);
  Set(call, kActRessInfo, 1);
  Set(call, kActRessShowFilter, 1);
  page = Call(call, kActCallContent);
  EXPECT_NE(page.find("L\xE9gende"), std::string::npos);
  EXPECT_NE(page.find("WInfo" + IntToStr(static_cast<int32_t>(points_["Alarm"]->Serial()))),
            std::string::npos);
  const std::string field = "GS_RL" + IntToStr(static_cast<int32_t>(call.Actor->Serial()));
  EXPECT_NE(page.find("name=\"" + field + "\""), std::string::npos) << page;
  // The filter field's text keeps the rows whose label or status contains it.
  Session[field] = "lblA";
  EXPECT_EQ(Listed(Call(call, kActCallContent)), "Alarm,Acked");
  Session[field] = "normal";
  EXPECT_EQ(Listed(Call(call, kActCallContent)), "Quiet,Deep");
  // Hidden, the field filters nothing.
  Set(call, kActRessShowFilter, 0);
  EXPECT_EQ(Listed(Call(call, kActCallContent)), "Quiet,Alarm,Acked,Faulty,Deep");
}

TEST_F(ResourceListActor, TheAcknowledgeLinkAndCallFollowTheRights) {
  TActorCall call = Make();
  Set(call, kActRessRows, 20);
  // The links carry "NOD" encoded, as the view's request brings it back.
  auto nod = [&](const char* name) { return AppendUrlParamNodeName("NOD", points_[name]); };
  const std::string alarm = nod("Alarm");
  const std::string linked = alarm.substr(0, alarm.size() - 1);
  const std::string item = "ITEM=C_0003" + IntToStrPad(call.ActorNumber, 4);
  // The link of the unacknowledged alarm calls the actor's acknowledgement; the acknowledged one has none.
  std::string page = Call(call, kActCallContent);
  EXPECT_NE(page.find(linked), std::string::npos) << page;
  EXPECT_NE(page.find(item), std::string::npos) << page;
  const std::string acked = nod("Acked");
  EXPECT_EQ(page.find(acked.substr(0, acked.size() - 1)), std::string::npos);
  // No link without the view's acknowledge permission, nor for a viewer without a shared command group.
  call.Permission[1] = 0;
  EXPECT_EQ(Call(call, kActCallContent).find(linked), std::string::npos);
  call.Permission[1] = 1;
  viewer_->Command = Groups({2});
  EXPECT_EQ(Call(call, kActCallContent).find(linked), std::string::npos);

  // The call: refused without the command group, the permission, a user, or with another link's code.
  call.Code = 3;
  Call(call, kActCallGetParam, alarm);
  EXPECT_FALSE(points_["Alarm"]->WAck());
  viewer_->Command = Groups({0});
  call.Permission[1] = 0;
  Call(call, kActCallGetParam, alarm);
  EXPECT_FALSE(points_["Alarm"]->WAck());
  call.Permission[1] = 1;
  Call(call, kActCallGetParam, alarm, false);
  EXPECT_FALSE(points_["Alarm"]->WAck());
  call.Code = 4;
  Call(call, kActCallGetParam, alarm);
  EXPECT_FALSE(points_["Alarm"]->WAck());
  call.Code = 3;
  Call(call, kActCallGetParam, alarm);
  EXPECT_TRUE(points_["Alarm"]->WAck());

  // While the view is edited (call 5) its state is 2: no acknowledge link, and no acknowledgement.
  Call(call, kActCallSizeMode);
  EXPECT_EQ(call.ReadOnly, 2);
  EXPECT_EQ(call.AnswerByte, 2);
  EXPECT_EQ(Call(call, kActCallContent).find("NOD="), std::string::npos);
  Call(call, kActCallGetParam, nod("Faulty"));
  EXPECT_FALSE(points_["Faulty"]->WAck());
}

TEST_F(ResourceListActor, TheEditorOffersTheRepresentationThePropertiesTheSiteAndTheGroups) {
  rig_->AddAttributeFolders();
  ASSERT_NE(GroupFolder(), nullptr);
  TActorCall call = Make();
  SetAsLong(*call.Actor, 2);
  const std::string editor = Call(call, kActCallParamPage);
  for (const char* shows :
       {"Repr\xE9sentation", "Lignes par page",
        "Aucune ressource en d\xE9"
        "faut",
        "Ic\xF4ne Info.", "Voir le filtre", "Voir les sites", "Groupes de consultation", "Tous"}) {
    std::string text(shows);
    for (size_t at; (at = text.find(' ')) != std::string::npos;) text.replace(at, 1, "&nbsp;");
    EXPECT_TRUE(editor.find(shows) != std::string::npos || editor.find(text) != std::string::npos) << shows;
  }
  // The representation is the actor's own value, the site the SiteLabel property, each by path.
  EXPECT_NE(editor.find("name=\"" + call.Actor->GetPath() + "\""), std::string::npos) << editor;
  EXPECT_NE(editor.find("value=\"2\" selected"), std::string::npos) << editor;
  EXPECT_NE(editor.find("name=\"" + call.Params->ChildById(kActRessSiteLabel)->GetPath() + "\""),
            std::string::npos);
}

}  // namespace
