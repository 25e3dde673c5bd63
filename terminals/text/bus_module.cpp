#include "terminals/text/bus_module.h"

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/visual/visual.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "terminals/text/menu_terminal.h"
#include "terminals/text/texts.h"
#include "tree/sets/node_sets.h"

ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBusVisual, TNodRessHalvoBusSite,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbVisual, kIconRess, kTextVisualModuleClass));
ORVO_NOD_CLASS_DEFINE(TNodNetComVisual, TNodNetCom,
                      NodInfoSystemOnly(kKindBoolean, kClassIdNetComVisual, kNodDefaultIcon,
                                        kTextVisualNetClass));

static_assert(kVisualSiteScreen == kVisualModuleScreen, "the link finds the screen under this id");

namespace {
constexpr int16_t kVisualBeepPinPosition = 4;
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TNodRessHalvoBusVisual

void TNodRessHalvoBusVisual::HandleStage(uint8_t stage) {
  TNodRessHalvoBusSite::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareNamedChild(kVisualSiteScreen, ClassTNodVisualStd, kNodDeclared, "Visual");
  if (auto* sets = dynamic_cast<TNodSet*>(
          DeclareNamedChild(kVisualSiteSetList, ClassTNodSet, kNodDeclared, "SetList")))
    sets->SetFlatten(false);
  GetOrCreateIOPin(*this, kVisualSiteToggleBeep, ClassTNodPropIOInBoolean, kVisualBeepPinPosition, true, true,
                   "ToggleBeep");
}

std::string TNodRessHalvoBusVisual::GetChildName(int32_t id) const {
  switch (id) {
    case kVisualSiteScreen:
      return "Visual";
    case kVisualSiteSetList:
      return "SetList";
    case kVisualSiteToggleBeep:
      return "ToggleBeep";
    default:
      return TNodRessHalvoBusSite::GetChildName(id);
  }
}

TNodVisualStd* TNodRessHalvoBusVisual::Screen() const {
  return dynamic_cast<TNodVisualStd*>(ChildById(kVisualSiteScreen));
}

TNodSet* TNodRessHalvoBusVisual::SetList() const {
  return dynamic_cast<TNodSet*>(ChildById(kVisualSiteSetList));
}

void TNodRessHalvoBusVisual::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kVisualSiteToggleBeep) {
    if (TNodVisualStd* screen = Screen()) screen->SetBeepWanted(GetAsBoolean(*node));
    return;
  }
  TNodRessHalvoBusSite::NodeChanged(node);
}

void TNodRessHalvoBusVisual::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessHalvoBusSite::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextVisualParameters, this, kVisualSitePageSettings, "", 0);
  page.WriteTabById(kTextVisualSets, this, kVisualSitePageSets, "", 0);
}

bool TNodRessHalvoBusVisual::PageMayChangeSets(const THTMLBuffer& page) const {
  return page.WritePermission && UserLevelAtLeast(GetWriteLevel()) && page.UserLevel >= 3 && RequestMayAct();
}

bool TNodRessHalvoBusVisual::HandlePageAction(THTMLBuffer& page, int32_t service) {
  const bool handled = TNodRessHalvoBusSite::HandlePageAction(page, service);
  if (service == kVisualSitePageSets) {
    TNodSet* list = SetList();
    if (list != nullptr && PageMayChangeSets(page)) {
      if (auto* add = dynamic_cast<TNodSet*>(page.GetParamNode("NOD", ClassTNodSet));
          add != nullptr && add != list)
        list->AddMember(add);
      if (TNod* remove = page.GetParamNode("ITEM", ClassTNod)) list->RemoveMember(remove);
    }
    page.RemoveParam("NOD");
    page.RemoveParam("ITEM");
  }
  if (page.BeginPostedActions() && page.WritePermission && UserLevelAtLeast(GetWriteLevel())) {
    std::string value;
    int posted = 0;
    while (page.NextPostedAction(value, posted))
      if (posted == kVisualSiteActionShow && Screen() != nullptr && RequestMayAct())
        SetChildBoolean(*Screen(), kScreenShow, true);
  }
  return handled;
}

bool TNodRessHalvoBusVisual::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                            std::string_view value) {
  if (TNodRessHalvoBusSite::ApplyFormField(page, service, name, value)) return true;
  if (service < kVisualSitePageSettings || service > kVisualSitePageSets) return false;
  if (!page.WritePermission || !UserLevelAtLeast(GetWriteLevel())) return false;
  TNodVisualStd* screen = Screen();
  return screen != nullptr && screen->ApplyPostedCode(name, value);
}

void TNodRessHalvoBusVisual::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessHalvoBusSite::WritePageBody(page, service);
  if (page.UserLevel < 3) return;
  if (service >= kVisualSitePageSettings && service <= kVisualSitePageSets - 1) {
    if (TNodVisualStd* screen = Screen()) screen->WriteSettingsTable(page);
  } else if (service == kVisualSitePageSets) {
    WriteSetsTable(page);
  }
}

void TNodRessHalvoBusVisual::WriteSetsTable(THTMLBuffer& page) {
  TNodSet* list = SetList();
  page.Write("<TABLE width=100% class=\"visual-sets\"><TR><TH></TH><TH>");
  page.WriteEscaped(GetText(kTextVisualLibelle));
  page.Write("</TH><TH></TH></TR>");
  for (uint32_t i = 1; list != nullptr && i <= list->MemberCount(); ++i) {
    TNod* set = list->Member(i);
    if (set == nullptr) continue;
    page.Write("<TR><TD width=20></TD><TD>");
    page.WriteEscaped(set->GetLabel());
    page.Write("</TD><TD width=20>");
    if (page.WritePermission)
      page.WriteNodeLink(this, kVisualSitePageSets, 0, 0, "", "X", "ITEM=" + set->GetName());
    page.Write("</TD></TR>");
  }
  page.Write("</TABLE>");
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetComVisual

void TNodNetComVisual::HandleStage(uint8_t stage) {
  TNodNetCom::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  if (auto* cnx = dynamic_cast<TNodConnexion*>(ChildById(kNetComCnx))) {
    cnx->Configure(true, 0, "", "", "", kProtocolVisual, kCnxKindCustomer);
    SetAsBoolean(*cnx, true);
  }
  SetAsBoolean(*this, true);
  if (TNod* port = Parent()) SetAsBoolean(*port, true);
}
