/*
 * Builds a bus site that carries a text screen, and the network node that sets up its own
 * connection when created. The site declares the screen, a list of sets and a beep input as
 * children with fixed ids, finds them again by those ids, and passes each reported change of the
 * input on to the screen. Its page methods run the base site's version first, then add the
 * settings and the sets for users of level 3 and up. Sets join the list by a page parameter or a
 * posted field and leave it by a parameter; the grid then lists the members.
 */
#include "terminals/text/bus_module.h"

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/visual/visual.h"
#include "nodes/paths.h"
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
  // The base goes first at every stage; the children are declared at the create stage only. Their
  // ids are what Screen, SetList and NodeChanged rely on.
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
  // These names repeat the ones given when HandleStage declares the children, so a change must be
  // made in both places.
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
  // Looked up on each call, not cached. The result is null when the child is absent or of another
  // class, so callers test it.
  return dynamic_cast<TNodVisualStd*>(ChildById(kVisualSiteScreen));
}

TNodSet* TNodRessHalvoBusVisual::SetList() const {
  return dynamic_cast<TNodSet*>(ChildById(kVisualSiteSetList));
}

void TNodRessHalvoBusVisual::NodeChanged(TNod* node) {
  // The parent is tested as well as the id, because a node deeper in the tree could carry the same
  // number. The return keeps the beep input's changes from the base class.
  if (node != nullptr && node->Parent() == this && node->Id() == kVisualSiteToggleBeep) {
    if (TNodVisualStd* screen = Screen()) screen->SetBeepWanted(GetAsBoolean(*node));
    return;
  }
  TNodRessHalvoBusSite::NodeChanged(node);
}

void TNodRessHalvoBusVisual::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessHalvoBusSite::AddPageTabs(page, service);
  // WritePageBody makes the same level test, so calling up a tab's page code directly shows a
  // lower level nothing more than the base body.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextVisualParameters, this, kVisualSitePageSettings, "", 0);
  page.WriteTabById(kTextVisualSets, this, kVisualSitePageSets, "", 0);
}

// One rule for the whole sets page: it gates the changes made by parameter, the delete cells of
// the grid and the explorer button, so what is offered and what is accepted agree.
bool TNodRessHalvoBusVisual::PageMayChangeSets(const THTMLBuffer& page) const {
  // A request from another site never gets this far (the server refuses it): the level decides.
  return page.WritePermission && UserLevelAtLeast(GetWriteLevel()) && page.UserLevel >= 3;
}

bool TNodRessHalvoBusVisual::HandlePageAction(THTMLBuffer& page, int32_t service) {
  // Only the base decides the return value; changing sets or showing the screen does not alter it.
  const bool handled = TNodRessHalvoBusSite::HandlePageAction(page, service);
  if (service == kVisualSitePageSets) {
    TNodSet* list = SetList();
    if (list != nullptr && PageMayChangeSets(page)) {
      if (auto* add = dynamic_cast<TNodSet*>(page.GetParamNode("NOD", ClassTNodSet));
          add != nullptr && add != list)
        list->AddMember(add);
      if (TNod* remove = page.GetParamNode("ITEM", ClassTNod)) list->RemoveMember(remove);
    }
    // Both are dropped even when the change was refused, so nothing later in this request finds
    // them on the page and acts on them again.
    page.RemoveParam("NOD");
    page.RemoveParam("ITEM");
  }
  // This part runs for every page of the site, not just the settings. Of the posted actions only
  // the show action is acted on here; the others are stepped over.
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
  // The base has first claim on a field; one it accepts never reaches the sets code.
  if (TNodRessHalvoBusSite::ApplyFormField(page, service, name, value)) return true;
  if (page.RequestMethod != kHttpPost || !page.WritePermission || !UserLevelAtLeast(GetWriteLevel()))
    return false;
  if (service == kVisualSitePageSets && name == "NOD") {
    TNodSet* list = SetList();
    // The field may hold a node path, known by its leading colon, or the URL form, which is
    // converted first. An empty value skips the search and adds nothing.
    const std::string path = !value.empty() && value[0] == ':' ? std::string(value) : UrlToNodePath(value);
    auto* add = dynamic_cast<TNodSet*>(value.empty() ? nullptr : FindByPathOfClass(this, path, ClassTNodSet));
    if (list != nullptr && add != nullptr && add != list && page.UserLevel >= 3) list->AddMember(add);
    // The field counts as handled even when no set was added, for instance when the path names
    // none or the user is below level 3.
    return true;
  }
  return false;
}

void TNodRessHalvoBusVisual::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessHalvoBusSite::WritePageBody(page, service);
  if (page.UserLevel < 3) return;
  // Every code from the settings page up to the one before the sets page shows the settings table,
  // so a code added between the two would show it as well.
  if (service >= kVisualSitePageSettings && service <= kVisualSitePageSets - 1) {
    if (TNodVisualStd* screen = Screen()) screen->WriteSettingsTable(page);
  } else if (service == kVisualSitePageSets) {
    WriteSetsTable(page);
  }
}

void TNodRessHalvoBusVisual::WriteSetsTable(THTMLBuffer& page) {
  page.MarkGridPresent();
  // The edit right is settled once here and kept by the grid for all its rows.
  auto* grid = new THTMLGridVisualSet(this, PageMayChangeSets(page));  // owned by the page
  grid->ShowColumnHeader = true;
  grid->Prepare();
  // "NOD" is the name HandlePageAction and ApplyFormField read for a set to add; the three must
  // stay the same.
  grid->RenderStyled(this, kVisualSitePageSets, "NOD");
}

void TNodRessHalvoBusVisual::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessHalvoBusSite::WriteTabToolbar(page, service);
  if (service == kVisualSitePageSets && PageMayChangeSets(page))
    EmitExplorerButton(kPicExplorer, kTextVisualSets, kExploreSets);
}

// ---------------------------------------------------------------------------------------------------------
// THTMLGridVisualSet

THTMLGridVisualSet::THTMLGridVisualSet(TNodRessHalvoBusVisual* site, bool can_edit)
    : THTMLGrid(site, nullptr, 0, true, 0, 0), can_edit_(can_edit) {
  // Three columns for icon, label and delete. WriteItemCells writes an empty third cell for users
  // who may not edit, so the rows keep their shape.
  AddColumn(-1, kAlignLeft, "", false, false, 1);
  AddColumn(-20, kAlignLeft, GetText(kTextVisualLibelle), false, false, 2);
  AddColumn(-1, kAlignCenter, "", false, false, 3);
}

void THTMLGridVisualSet::FillItems() {
  // The cast holds because the constructor takes no other kind of node.
  auto* site = static_cast<TNodRessHalvoBusVisual*>(Node());
  TNodSet* list = site->SetList();
  // Members are numbered from 1 up to and including MemberCount. Without a list the grid stays
  // empty.
  for (uint32_t i = 1; list != nullptr && i <= list->MemberCount(); ++i) AddItem(list->Member(i));
}

void THTMLGridVisualSet::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* member = static_cast<TNod*>(item);
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  p.Write("<td>");
  p.WriteLibImage(static_cast<int32_t>(member->GetIconPos()), "");
  p.Write("</td>");
  EmitTextCell(member->GetLabel());
  // A set leaves the list only by the confirmed POST of its cell.
  if (can_edit_)
    WriteConfirmPostCell(p, Node(), kVisualSitePageSets, AppendUrlParamNodeName("ITEM", member), kPicDelete,
                         GetText(kTextDelete), ActionQuestion(kTextWouldYouDelete, member->GetLabel()));
  else
    p.WriteEmptyCell();
  p.Write("</tr>");
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetComVisual

void TNodNetComVisual::HandleStage(uint8_t stage) {
  TNodNetCom::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // This class does not create the connection itself, so the lookup has to come after the base
  // stage. If the child is absent, the nodes below are still switched on.
  if (auto* cnx = dynamic_cast<TNodConnexion*>(ChildById(kNetComCnx))) {
    // The connection is configured before it is switched on, so it never goes active with settings
    // that are not yet filled in.
    cnx->Configure(true, 0, "", "", "", kProtocolVisual, kCnxKindCustomer);
    SetAsBoolean(*cnx, true);
  }
  SetAsBoolean(*this, true);
  // The parent is switched on last, and only if the node already has one.
  if (TNod* port = Parent()) SetAsBoolean(*port, true);
}
