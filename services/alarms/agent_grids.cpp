/*
 * Builds three HTML tables for the agent pages: the agents below a folder, the clients linked to
 * an agent, and the queued actions. Each grid declares its columns in the constructor, collects
 * its rows in FillItems and writes one table row per item in WriteItemCells, so the cells written
 * must match the declared columns in number and order. Clients are found by walking the links to
 * the agent, actions by walking the queue of the agents folder.
 */
#include "services/alarms/agent_grids.h"

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/aliases.h"
#include "services/alarms/action.h"
#include "services/alarms/agent.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"

namespace {

constexpr int32_t kGridRows = 20;

// The grey cell opening the node's page, and the node's label.
void WriteNodeCells(THTMLBuffer& p, TNod* node) {
  // Two cells stand in for the icon and the label, so the later cells of the row keep their
  // columns. An action has no agent left once ForgetAgent has run.
  if (node == nullptr) {
    p.Write("<td></td><td>?</td>");
    return;
  }
  p.WriteToolLinkCell(node, 0, "", static_cast<int32_t>(node->GetIconPos()), 0, "");
  p.Write("<td>");
  p.WriteEscaped(node->GetLabel());
  p.Write("</td>");
}

// The picture titled by its text, centred in its cell (an empty cell without a picture).
void WritePictureCell(THTMLBuffer& p, int32_t picture, std::string_view title) {
  p.Write("<td style=\"text-align:center\">");
  if (picture != 0) p.WriteLibImageTitleText(picture, title);
  p.Write("</td>");
}

// Looks at ancestors only, nearest first; the node itself is not tested.
TNod* NearestOfClass(TNod* node, const TNodClass& cls) {
  for (TNod* p = node != nullptr ? node->Parent() : nullptr; p != nullptr; p = p->Parent())
    if (p->IsOfClass(cls)) return p;
  return nullptr;
}

}  // namespace

// ---- the agents of the folder

THTMLGridTelegestion::THTMLGridTelegestion(TNod* folder) : THTMLGrid(folder, nullptr, kGridRows, true, 0, 0) {
  // The untitled first column takes the icon cell.
  AddColumn(20, kAlignCenter, "", false, false, 1);
  AddColumn(-40, kAlignLeft, GetText(kTextAgentKind), false, false, 2);
  AddColumn(-60, kAlignLeft, GetText(kTextAgentLegend), false, false, 3);
}

void THTMLGridTelegestion::FillItems() {
  // Goes through direct children only; an agent deeper in the tree is not listed.
  for (TNod* c = Node() != nullptr ? Node()->FirstChild() : nullptr; c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodAgentTelegestion)) AddItem(c);
}

void THTMLGridTelegestion::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* agent = static_cast<TNod*>(item);
  THTMLBuffer& p = *PageBuffer();
  p.Write("<tr>");
  p.WriteToolLinkCell(agent, 0, "", static_cast<int32_t>(agent->GetIconPos()), 0, "");
  p.Write("<td>");
  // The kind comes from the class information, so agents of one class share it, while the label
  // after it belongs to this one agent.
  p.WriteEscaped(GetText(static_cast<int32_t>(agent->GetInfo().NameText)));
  p.Write("</td><td>");
  p.WriteEscaped(agent->GetLabel());
  p.Write("</td></tr>");
}

// ---- the clients of an agent

THTMLGridATClient::THTMLGridATClient(TNodAgentTelegestion* agent, const TNodClass* target_class)
    : THTMLGrid(agent, nullptr, kGridRows, true, 0, 0), agent_(agent), target_class_(target_class) {
  AddColumn(20, kAlignCenter, "", false, false, 1);
  // The caption is read from the agent during construction, so the agent must not be null.
  AddColumn(-60, kAlignLeft, GetText(static_cast<int32_t>(agent->TargetCaption)), false, false, 2);
  AddColumn(-40, kAlignCenter, GetText(kTextClientAction), false, false, 3);
}

void THTMLGridATClient::FillItems() {
  // An agent without a target class yields an empty table.
  if (agent_ == nullptr || target_class_ == nullptr) return;
  // The cursor is state of the agent node, so it is put back after the loop for the sake of a walk
  // already in progress.
  const uint32_t saved = agent_->ListenerCursor();
  agent_->ResetListenerCursor();
  TNod* link = nullptr;
  // A link with no ancestor of the target class is left out. A client with two links to the agent
  // is passed to AddItem twice.
  while (agent_->NextListenerOfClass(ClassTNodAliasTeleAgent, link))
    if (TNod* client = NearestOfClass(link, *target_class_)) AddItem(client);
  agent_->SetListenerCursor(saved);
}

void THTMLGridATClient::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* client = static_cast<TNod*>(item);
  THTMLBuffer& p = *PageBuffer();
  p.Write("<tr>");
  WriteNodeCells(p, client);
  TNodFolderTelegestion* folder = AgentsFolder();
  TATAction* action = folder != nullptr ? folder->FindAction(agent_, client, 0) : nullptr;
  // WriteNodeCells fills two of the three columns; the third needs its cell even when no action is
  // found.
  if (action != nullptr)
    WritePictureCell(p, action->PhasePicture(), action->PhaseText());
  else
    p.Write("<td></td>");
  p.Write("</tr>");
}

// ---- the actions

THTMLGridATAction::THTMLGridATAction(TNod* page_node, TNodAgentTelegestion* agent, TNod* target,
                                     bool delete_column)
    : THTMLGrid(page_node, nullptr, kGridRows, true, 0, 0),
      agent_(agent),
      target_(target),
      delete_column_(delete_column) {
  // A fixed agent or target drops its two columns, since they would be the same in every row. With
  // both fixed and no delete column 7 columns remain; with neither fixed and the delete column
  // there are 12. WriteItemCells repeats these conditions and must change along with them.
  AddColumn(-8, kAlignLeft, GetText(kTextActionId), false, false, 1);
  if (agent_ == nullptr) {
    AddColumn(20, kAlignCenter, "", false, false, 2);
    AddColumn(-12, kAlignLeft, GetText(kTextAgentRow), false, false, 3);
  }
  if (target_ == nullptr) {
    // A table for one agent can use that agent's own caption; a table across agents needs a
    // general one.
    const uint32_t caption =
        agent_ != nullptr ? agent_->TargetCaption : static_cast<uint32_t>(kTextAgentCustomer);
    AddColumn(20, kAlignCenter, "", false, false, 4);
    AddColumn(-12, kAlignLeft, GetText(static_cast<int32_t>(caption)), false, false, 5);
  }
  AddColumn(20, kAlignCenter, "", false, false, 6);
  AddColumn(20, kAlignCenter, "", false, false, 7);
  AddColumn(-30, kAlignLeft, GetText(kTextActionStatus), false, false, 8);
  AddColumn(-14, kAlignLeft, GetText(kTextStartingDate), false, false, 9);
  AddColumn(-14, kAlignLeft, GetText(kTextStatusDate), false, false, 10);
  AddColumn(-4, kAlignCenter, GetText(kTextActionAttempt), false, false, 11);
  if (delete_column_) AddColumn(20, kAlignCenter, "", false, false, 12);
}

void THTMLGridATAction::FillItems() {
  TNodFolderTelegestion* folder = AgentsFolder();
  // A null filter lets everything through. Actions that have lost their agent therefore show up
  // only in a table without an agent filter.
  for (TATAction* a = folder != nullptr ? folder->FirstAction() : nullptr; a != nullptr;
       a = static_cast<TATAction*>(a->Next()))
    if ((agent_ == nullptr || a->Agent == agent_) && (target_ == nullptr || a->Target == target_)) AddItem(a);
}

void THTMLGridATAction::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* action = static_cast<TATAction*>(item);
  THTMLBuffer& p = *PageBuffer();
  p.Write("<tr><td>");
  p.WriteEscaped(IntToZeroFilled(action->Id, 10));
  p.Write("</td>");
  if (agent_ == nullptr) WriteNodeCells(p, action->Agent);
  if (target_ == nullptr) WriteNodeCells(p, action->Target);
  WritePictureCell(p, action->PhasePicture(), action->PhaseText());
  WritePictureCell(p, action->ResultPicture(), action->ResultText());
  p.Write("<td>");
  p.WriteEscaped(action->GetStatusText());
  // HeldUntil takes an uptime but returns a local time, which is why the result can be formatted
  // like the two dates that follow. A result of 0 adds no text.
  if (const int32_t held = action->HeldUntil(GetUptime()); held != 0)
    p.WriteEscaped(" - " + GetText(kTextHeldUntil) + " " + FormatSecs(held, 2));
  p.Write("</td><td>");
  p.WriteEscaped(FormatSecs(action->CreatedAt, 2));
  p.Write("</td><td>");
  p.WriteEscaped(FormatSecs(action->PhaseAt, 2));
  p.Write("</td><td style=\"text-align:center\">");
  if (action->Attempts != 0) p.WriteInt(action->Attempts);
  p.Write("</td>");
  if (delete_column_) {
    // A command: posted, never a link a crawler or a prefetch could follow.
    TNodFolderTelegestion* folder = AgentsFolder();
    // The command names the action by its id, so it does not depend on the row's position if the
    // queue changes after the page was written.
    const std::string url = NodePageUrl(folder, kAgentsPageAction) + "?ID=" + std::to_string(action->Id) +
                            "&" + AppendBackParam(p.CurrentNode, p.PageCode);
    // Phases 4 and 5 show the delete picture, phases 0 to 3 the abort one. The URL is the same for
    // both.
    const bool finished = action->IsFinished();
    // Two escapes are nested: the URL is first made fit for the quoted script string, then the
    // whole statement for the HTML attribute. The browser undoes them in the opposite order, so
    // this order must stay.
    p.Write("<td style=\"text-align:center\"><a href=\"#\" onclick=\"" +
            Escape("ZEL.H.postUrl(window,'" + Escape(url, kEscapeScriptQuotes) + "');return false;",
                   kEscapeHtmlAttribute) +
            "\">");
    p.WriteLibImageTitleText(finished ? kPicActionDelete : kPicActionStop,
                             GetText(finished ? kTextResetLink : kTextAbortLink));
    p.Write("</a></td>");
  }
  p.Write("</tr>");
}

// Null for agent or target lifts that filter and adds its two columns.
void WriteActionGrid(THTMLBuffer& page, TNodAgentTelegestion* agent, TNod* target, bool delete_column) {
  auto* grid = new THTMLGridATAction(page.CurrentNode, agent, target, delete_column);  // owned by the page
  grid->Prepare();
  grid->Render();
}
