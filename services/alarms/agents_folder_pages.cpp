// The agents folder's pages: the list of agents with the drop zone that creates one, the commands on
// actions, the menu frame (the agent classes to drag onto the list, the folder's agents) and the agent
// choice of the pages that link a node to an agent.
//
// Commands change the queue or the tree: they are taken only from a POST of a bound session by a user of
// installer level, and a refused one says so on the page.
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "services/alarms/action.h"
#include "services/alarms/agent.h"
#include "services/alarms/agent_grids.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"

namespace {

constexpr char kRefusedParam[] = "REFUSED";

}  // namespace

bool AgentCommandAllowed(const THTMLBuffer& page) {
  return page.RequestMethod == kHttpPost && page.SessionId != 0 && page.UserLevel >= 3 &&
         page.WritePermission;
}

void TNodFolderTelegestion::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  if (p.PageCode == kAgentsPageAction) {
    if (HandleActionCommand(p)) return;  // sent back to the page the command came from
  } else if (p.PageCode == kAgentsPageCreate) {
    HandleCreateCommand(p);
  }
  WriteListPage(p);
}

bool TNodFolderTelegestion::HandleActionCommand(THTMLBuffer& p) {
  if (!AgentCommandAllowed(p)) {
    p.PageCode = kAgentsPageList;
    p.RemoveParam("ID");
    p.SetParam(kRefusedParam, "1");
    return false;
  }
  if (TATAction* action = FindActionById(p.GetParamInt("ID"))) {
    // Deleting an action still at work stops it first (17); deleting it again removes it.
    if (action->IsFinished())
      delete action;
    else
      action->FinishWithError(kResultAbort, "");
  }
  p.RemoveParam("ID");
  p.RedirectBack(this, kAgentsPageList, "");
  return true;
}

void TNodFolderTelegestion::HandleCreateCommand(THTMLBuffer& p) {
  std::string value;
  p.GetParam("ZIRClass", value, 31);
  p.RemoveParam("ZIRClass");
  p.PageCode = kAgentsPageList;
  // A dragged node path (":...") is no class: nothing to make.
  if (value.empty() || value[0] == ':') return;
  if (!AgentCommandAllowed(p)) {
    p.SetParam(kRefusedParam, "1");
    return;
  }
  if (TNodAgentTelegestion* agent = CreateAgent(static_cast<uint32_t>(StrToInt(value))))
    p.RefreshChoiceFrame(agent->GetLabel(), GetUrlPath(agent), "", true);
}

void TNodFolderTelegestion::WriteListPage(THTMLBuffer& p) {
  const bool refused = p.HasParam(kRefusedParam);
  p.RemoveParam(kRefusedParam);
  p.LastPostedAction();
  auto* grid = new THTMLGridTelegestion(this);  // owned by the page
  grid->DropZonePosts = true;
  p.Clear(false);
  p.MarkGridPresent();
  grid->Prepare();
  p.BeginHeaderForm(GetText(kTextAgentList), kPicAgentsFolder, this, kAgentsPageList,
                    HeaderButtons({kActionRefresh}), true);
  if (refused) {
    p.BeginTable(0, 0, -100, "");
    p.BeginLabelRow("");
    p.WriteColoredSpanText(GetText(kTextCommandRefused), "red", true, false);
    p.EndLabelRow();
    p.EndTable();
  }
  if (p.UserLevel >= 3 && p.WritePermission)
    grid->RenderStyled(this, kAgentsPageCreate, "ZIRClass");
  else
    grid->Render();
}

std::string TNodFolderTelegestion::GetMenuScript() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return std::string();
  THTMLBuffer& p = *pb;
  TNod* selected = p.GetItemNode(ClassTNodAgentTelegestion);
  p.BeginSlideGroup(0, 0, 0);
  if (p.UserLevel >= 3) {
    p.BeginSlidePanel(kTextAddAgent, kPicAgentsFolder, selected == nullptr, 0, false);
    auto* classes = new THTMLTree(this, nullptr, "AgentClasses", false, false, "");  // owned by the page
    classes->AddClassItems(nullptr, ClassTNodAgentTelegestion);
    classes->SortItems(nullptr, false);
    classes->Render();
    p.EndSlidePanel();
  }
  p.BeginSlidePanel(kTextRemoteActionAgent, kPicAgentsFolder, selected != nullptr || p.UserLevel < 3, 0,
                    false);
  auto* agents = new THTMLTree(this, nullptr, "AgentTree", false, false, "WMain");  // owned by the page
  TTreeItem* root = agents->AddItem(nullptr, GetText(kTextAgentList), NodePageUrl(this, kAgentsPageList),
                                    kPicAgentsFolder, selected == nullptr, true, "", 0);
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodAgentTelegestion))
      agents->AddItem(root, c->GetLabel(), NodePageUrl(c, 0), static_cast<int32_t>(c->GetIconPos()),
                      c == selected, false, "", 0);
  agents->Render();
  p.EndSlidePanel();
  p.EndSlideGroup();
  return selected != nullptr ? "#" : std::string();
}

void TNodFolderTelegestion::WriteAgentChoice(TNod& link, const TNodClass& cls, const TSet48& kinds) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  TNod* target = ResolveAlias(&link);
  p->BeginSelect(1, 0, link.GetPath(), false, "", !p->WritePermission);
  p->AddOption("", "---", target == nullptr, "");
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* agent = dynamic_cast<TNodAgentTelegestion*>(c);
    if (agent == nullptr || !agent->IsOfClass(cls)) continue;
    if (!SetIsEmpty(kinds) && !SetsIntersect(agent->GetProtocolSet(), kinds)) continue;
    p->AddOption(agent->GetPath(), agent->GetLabel(), agent == target, "");
  }
  p->EndSelect();
  if (target != nullptr) {
    p->Write("&nbsp;");
    p->WriteNodeLink(target, kPageDefault, 0, static_cast<int32_t>(target->GetIconPos()), "WChoice", "", "");
  }
}
