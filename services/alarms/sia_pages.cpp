// The pages of the alarm-receiver agent: its parameters row, the tab "Resources list" with the table in view
// mode and its drop zone, the edit page of the codes (with select all, unselect all and duplicate) and the
// explorer of the code catalogue "SIA.ZPF" (a frameset of the list and the groups).
//
// Changes of the table are taken only from a POST of a bound session by an installer (AgentCommandAllowed).
#include <algorithm>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/emit_rows.h"
#include "kit/frame_columns.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "kit/tree.h"
#include "nodes/aliases.h"
#include "nodes/node_class.h"
#include "nodes/paths.h"
#include "resources/resource.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/sia_agent.h"
#include "services/alarms/sia_texts.h"
#include "services/users/user.h"
#include "tree/attributes/attributes.h"

namespace {

constexpr int32_t kEditRows = 14;
constexpr int32_t kViewRows = 24;
// Pictures: the warning of a resource no user receives, the code explorer, the drop icon of a code cell.
constexpr int32_t kPicWarning = 975516;
constexpr int32_t kPicCodeDrop = kPicDropTarget;
// The columns of the edit page's posted fields.
enum : int32_t { kFieldAppearance = 1, kFieldDisappearance = 2, kFieldReference = 3, kFieldSelected = 4 };
// Sort columns.
enum : int32_t { kColLabel = 3, kColKind = 4, kColAppearance = 5, kColDisappearance = 6 };

// The first two name both a request parameter or search text and the session variable that keeps
// it; SIA_Clear is only ever a request parameter.
constexpr const char* kSearchVar = "SIA_Search";
constexpr const char* kGroupVar = "SIA_IdGrpAlarm";
constexpr const char* kClearVar = "SIA_Clear";

// The search begins at the parent, so the node itself is never the answer. Returns nullptr when
// the root is reached without meeting a user.
TNodUser* UserAbove(TNod& node) {
  for (TNod* p = node.Parent(); p != nullptr; p = p->Parent())
    if (auto* found = dynamic_cast<TNodUser*>(p)) return found;
  return nullptr;
}

// Only a text of exactly two characters is taken: with fallback "UA", "BA" stays "BA", while "B",
// "BAT" and an empty text give "UA".
std::string ValidCode(std::string_view posted, std::string_view fallback) {
  return posted.size() == 2 ? std::string(posted) : std::string(fallback);
}

// The table's grid: view mode (links, delete) or edit mode (code cells, reference inputs, selection).
class THTMLGridSIASet : public THTMLGrid {
 public:
  // The columns must be added in the order in which WriteItemCells writes its cells. Column 9
  // exists in edit mode only, like the checkbox cell it heads. Selection 0 leaves the members'
  // marks alone, 1 sets them all and 2 clears them all.
  THTMLGridSIASet(TNodATTCPIPSIA* agent, bool edit, uint8_t selection)
      : THTMLGrid(agent, nullptr, edit ? kEditRows : kViewRows, false, 0, 0),
        agent_(agent),
        edit_(edit),
        selection_(selection) {
    AddColumn(-1, kAlignLeft, GetText(kTextSiaColumnId), false, false, 1);
    AddColumn(-1, kAlignCenter, "", false, false, 2);
    AddColumn(-25, kAlignLeft, GetText(kTextSiaColumnLegend), true, true, kColLabel);
    AddColumn(-15, kAlignLeft, GetText(kTextSiaColumnKind), true, true, kColKind);
    AddColumn(-10, kAlignCenter, GetText(kTextSiaColumnAppearance), true, true, kColAppearance);
    AddColumn(-10, kAlignCenter, GetText(kTextSiaColumnDisappearance), true, true, kColDisappearance);
    AddColumn(-8, kAlignCenter, GetText(kTextSiaColumnReference), false, false, 7);
    AddColumn(-1, kAlignCenter, "", false, false, 8);
    if (edit_) AddColumn(-1, kAlignCenter, "", false, false, 9);
    AddColumn(-20, kAlignLeft, "", false, false, 10);
    SearchColumnsText = GetText(kTextSiaColumnLegend) + ", " + GetText(kTextSiaColumnKind) + ", " +
                        GetText(kTextSiaColumnAppearance) + ", " + GetText(kTextSiaColumnDisappearance);
  }

  void FillItems() override {
    TNodSetSIA* set = agent_->SetList();
    if (set == nullptr) return;
    for (uint32_t i = 1; i <= set->MemberCount(); ++i) {
      TNod* m = set->Member(i);
      // This writes to the stored records, not just to the display, so the marks are still there
      // when the next page or the duplicate command reads them.
      if (TSiaRecord* r = set->RecordOf(m); r != nullptr && selection_ != 0) r->Selected = selection_ == 1;
      AddItem(m);
    }
  }

  // Supplies the text that CompareItems sorts by; a member without a record counts as having empty
  // codes.
  std::string ItemTextKey(TObjQueue* item, int32_t column_id) override {
    auto* m = static_cast<TNod*>(item);
    const TSiaRecord* r = agent_->SetList() != nullptr ? agent_->SetList()->RecordOf(m) : nullptr;
    switch (column_id) {
      case kColLabel:
        return m->GetLabel();
      case kColKind:
        return NodClassLabel(m->Class());
      case kColAppearance:
        return r != nullptr ? r->Appearance : std::string();
      case kColDisappearance:
        return r != nullptr ? r->Disappearance : std::string();
      default:
        return THTMLGrid::ItemTextKey(item, column_id);
    }
  }

  // The result is a code, not a sign: 0 for equal, 1 when a comes after b, 2 when a comes before
  // b. "UA" against "UR" gives 2. Case and accents are removed first, so "Élan" and "elan" give 0.
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override {
    if (column_id < kColLabel || column_id > kColDisappearance)
      return THTMLGrid::CompareItems(a, b, column_id);
    const std::string ka = UpperCase(StripAccents(ItemTextKey(a, column_id)));
    const std::string kb = UpperCase(StripAccents(ItemTextKey(b, column_id)));
    return ka == kb ? 0 : (ka > kb ? 1 : 2);
  }

  void WriteItemCells(TObjQueue* item, int32_t index, bool) override {
    auto* m = static_cast<TNod*>(item);
    THTMLBuffer& p = *PageBuffer();
    TNodSetSIA* set = agent_->SetList();
    TSiaRecord* r = set != nullptr ? set->RecordOf(m) : nullptr;
    // Leaves before the row is opened, so a node without a record produces no half-written row.
    if (r == nullptr) return;
    const int32_t row = index;  // from 1, the member's place in the table
    BeginStyledRow();
    p.WriteTextCell(IntToStr(row), false);
    p.Write("<td>");
    if (edit_)
      p.WriteLibImage(static_cast<int32_t>(m->GetIconPos()), "");
    else
      p.WriteNodeLink(m, kPageDefault, 0, static_cast<int32_t>(m->GetIconPos()), "WMain", "", "");
    p.Write("</td>");
    p.WriteTextCell(m->GetLabel(), false);
    p.WriteTextCell(NodClassLabel(m->Class()), false);
    WriteCodeCell(p, row, kFieldAppearance, r->Appearance);
    WriteCodeCell(p, row, kFieldDisappearance, r->Disappearance);
    if (edit_) {
      // The control name carries the row and the field; ApplyEditPosts gets them back as
      // PostedPageCode and PostedIndex. Browsers do not submit a disabled input, so a reader
      // without write permission posts no reference.
      p.Write("<td><input type=\"text\" size=\"10\" name=\"" + MakeControlName(row, kFieldReference) +
              "\" value=\"" + UIntToStr(r->Reference) + "\"" + (p.WritePermission ? "" : " disabled") +
              "></td>");
    } else {
      p.WriteTextCell(UIntToStr(r->Reference), false);
    }
    p.Write("<td>");
    // The cell is written either way to keep the columns aligned; the picture appears only when no
    // linked user shares a group with the member.
    if (!agent_->ReachesUsersOf(*m)) p.WriteLibImageTitled(kPicWarning, kTextSiaNotInGroups);
    p.Write("</td>");
    if (edit_) {
      // An unchecked box posts nothing: the hidden field before it says "not selected".
      const std::string name = MakeControlName(row, kFieldSelected);
      // Both inputs share one name and browsers send them in page order. A ticked box therefore
      // posts "0" and then "1", and the later value is the one that stays in the record.
      p.Write("<td><input type=\"hidden\" name=\"" + name +
              "\" value=\"0\"><input type=\"checkbox\" name=\"" + name + "\" value=\"1\"" +
              (r->Selected ? " checked" : "") + "></td>");
    }
    p.Write("<td>");
    // View mode offers the delete link, which posts the member's path as ITEM to the resources
    // page, where HandlePageCommand removes it. Edit mode offers the duplicate button, only on
    // rows whose stored mark is already set.
    if (!edit_ && p.WritePermission) {
      WriteConfirmPostLink(
          p,
          p.NodeUrlWithParams(agent_, TNodATTCPIPSIA::kPageResources, AppendUrlParam("ITEM", m->GetPath())),
          GetText(kTextSiaDelete) + ": " + m->GetLabel(), GetText(kTextSiaDelete), "");
    } else if (edit_ && r->Selected && p.WritePermission) {
      // The script adds a hidden ITEM field with the row number and sends the whole form to the
      // duplicate page, so unsaved edits travel with the command. Texts are escaped twice, first
      // for the script string and then for the HTML attribute around it; reversing the order would
      // break the quoting.
      p.Write("<input type=\"button\" value=\"" + Escape(GetText(kTextSiaDuplicate), kEscapeHtmlAttribute) +
              "\" onclick=\"" +
              Escape("if(confirm('" + Escape(GetText(kTextSiaDuplicateConfirm), kEscapeScriptQuotes) +
                         "')){" + "var f=this.form;var i=document.createElement('input');i.type='hidden';" +
                         "i.name='ITEM';i.value='" + IntToStr(row) + "';f.appendChild(i);f.action='" +
                         Escape(p.NodeUrlWithParams(agent_, TNodATTCPIPSIA::kPageDuplicate, ""),
                                kEscapeScriptQuotes) +
                         "'" + ";f.submit();}",
                     kEscapeHtmlAttribute) +
              "\">");
    }
    p.Write("</td></tr>");
  }

 private:
  void WriteCodeCell(THTMLBuffer& p, int32_t row, int32_t field, const std::string& code) {
    if (!edit_) {
      p.WriteTextCell(code, false);
      return;
    }
    const std::string name = MakeControlName(row, field);
    // Three elements share this stem. For row 3 and the appearance field they are "SIA3_1" for the
    // picture, "SIA3_1_" for the input that is posted and "SIA3_1_T" for the visible text.
    const std::string id = "SIA" + IntToStr(row) + "_" + IntToStr(field);
    TNod* explorer = agent_;
    const std::string popup =
        p.BuildPopupScript(explorer, TNodATTCPIPSIA::kPageExplorer, "", kExplorerWindow, 700, 600, true);
    // The input is hidden by its style and not disabled, so its value is still submitted with the
    // form. The picture is both the drop target and the button that opens the code explorer.
    p.Write("<td><table width=\"100%\"><tr><td width=\"50%\"><img id=\"" + id +
            "\" class=\"WDDIconDropEventCode\" ondragover=\"return WDD2(event);\" ondrop=\"return "
            "WDD3(event);\"" +
            " title=\"" + Escape(GetText(kTextSiaDropCode), kEscapeHtmlAttribute) + "\" src=\"" +
            Escape(LibFileUrl(kPicCodeDrop), kEscapeHtmlAttribute) + "\" onclick=\"" +
            Escape(popup, kEscapeHtmlAttribute) + "\"><input type=\"text\" id=\"" + id + "_\" name=\"" +
            name + "\" value=\"" + Escape(code, kEscapeHtmlAttribute) +
            "\" style=\"visibility:hidden;width:0px\"></td><td id=\"" + id + "_T\" width=\"50%\">");
    // The dashes are for display only. The input keeps the empty value, which ValidCode replaces
    // with the default code when the form is posted.
    p.WriteEscaped(code.empty() ? std::string("---") : code);
    p.Write("</td></tr></table></td>");
  }

  TNodATTCPIPSIA* agent_;
  bool edit_;
  uint8_t selection_;
};

}  // namespace

// Walks the links to this agent, climbs from each to the user above it and compares that user's
// groups with the node's. It stops at the first match; a link with no user above it is passed
// over.
bool TNodATTCPIPSIA::ReachesUsersOf(TNod& node) {
  // A node without groups reaches nobody.
  auto* groups_node = dynamic_cast<TNodPropAttribSet*>(node.ChildById(kRessGroup));
  const TAttribSet groups = groups_node != nullptr ? groups_node->GetSet() : TAttribSet{};
  // The agent's own place in its links is kept for its polling.
  const uint32_t cursor = ListenerCursor();
  ResetListenerCursor();
  bool reached = false;
  for (TNod* link = nullptr; !reached && NextListenerOfClass(ClassTNodAliasTeleAgent, link);)
    if (TNodUser* user = UserAbove(*link)) reached = AttribSetIntersects(groups, user->GetDiffusionGroups());
  // Restored on both outcomes, since the loop ends without returning. An early return added above
  // would leave the polling at the wrong link.
  SetListenerCursor(cursor);
  return reached;
}

void TNodATTCPIPSIA::WriteExtraTabs(THTMLBuffer& page) {
  TNodATTCPIP::WriteExtraTabs(page);
  page.WriteTabById(kTextSiaResourcesTab, this, kPageResources, "", 0);
}

void TNodATTCPIPSIA::WriteTabContent(THTMLBuffer& page) {
  if (page.PageCode == kPageResources) {
    // Showing this tab drops the cached text, so the next explorer page reads the catalogue file
    // again.
    FreeCatalogue();
    auto* grid = new THTMLGridSIASet(this, false, 0);  // owned by the page
    grid->DropZonePosts = true;
    grid->Prepare();
    // Only this branch gives the grid a drop zone. It posts the dropped node's path as "NOD" to
    // kPageAdd, where WritePage adds it and goes back to this tab.
    if (page.UserLevel >= 3 && page.WritePermission)
      grid->RenderStyled(this, kPageAdd, "NOD");
    else
      grid->Render();
    return;
  }
  TNodATTCPIP::WriteTabContent(page);
}

void TNodATTCPIPSIA::WriteParameterRows(THTMLBuffer& page) {
  TNodATTCPIP::WriteParameterRows(page);
  page.WriteChildTextInputRowById(kTextSiaWDDelay, kWDDelay, 10);
}

// Handles removal on the resources page and adding on the add page; they differ in the parameter
// that holds the path. On other pages only the inherited handling runs.
void TNodATTCPIPSIA::HandlePageCommand(THTMLBuffer& page, int code) {
  TNodATTCPIP::HandlePageCommand(page, code);
  const char* key = page.PageCode == kPageResources ? "ITEM" : page.PageCode == kPageAdd ? "NOD" : nullptr;
  if (key == nullptr) return;
  std::string path;
  page.GetParam(key, path, 255);
  // Removed before any check, so the path does not linger among the page's parameters even when
  // the command is refused.
  page.RemoveParam(key);
  TNodSetSIA* set = SetList();
  // Permission is tested before the path is looked up, so a refused request changes nothing in the
  // table.
  if (path.empty() || set == nullptr || !AgentCommandAllowed(page)) return;
  TNod* node = FindByPath(this, path);
  if (node == nullptr) return;
  if (page.PageCode == kPageResources)
    set->RemoveMember(node);
  else
    set->AddWithDefaults(node);
}

void TNodATTCPIPSIA::PreparePage(THTMLBuffer& page) {
  TNodATTCPIP::PreparePage(page);
  // The buttons belong to the resources tab alone: the explorer to drag resources from, and the
  // edit page for those who may write.
  if (page.PageCode != kPageResources) return;
  if (TNod* explorer = ExplorerFolder())
    page.AddHeaderPopupButton(kPicExplorer, kTextResourceExplorer,
                              "SET=" + IntToStr(kExploreEverything) + "&", kExplorerWindow, 400, 400, true,
                              explorer, kExplorerPagePrompt);
  if (page.WritePermission)
    page.AddHeaderPopupButton(kPicAgentPage, kTextSiaEdit, "", "WFSIAEdit", 1200, 400, true, this, kPageEdit);
}

void TNodATTCPIPSIA::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  switch (p.PageCode) {
    case kPageAdd:
      p.LastPostedAction();
      // Called directly with code 0, as the work depends on the page code and the "NOD" parameter.
      // The redirect follows, so reloading the resulting page does not repeat the adding.
      HandlePageCommand(p, 0);
      p.RedirectBack(this, kPageResources, "");
      return;
    case kPageEdit:
      // Posts are applied before the page is written, so it shows the values just sent.
      ApplyEditPosts(p);
      WriteEditPage(p);
      return;
    case kPageDuplicate:
      // The order matters: the posted codes and marks must be in the records before Duplicate
      // reads its source row and the selected rows. The edit page is then written from the result.
      ApplyEditPosts(p);
      Duplicate(p);
      WriteEditPage(p);
      return;
    case kPageExplorer:
      WriteExplorerFrames(p);
      return;
    case kPageCodeList:
      WriteCodeList(p);
      return;
    case kPageCodeGroups:
      WriteCodeGroups(p);
      return;
    default:
      TNodATTCPIP::WritePage();
      return;
  }
}

// Reads the posts in order and stores each field in the record of its row. Without posts it
// returns before touching the table.
void TNodATTCPIPSIA::ApplyEditPosts(THTMLBuffer& p) {
  if (!p.BeginPostedActions()) return;
  const bool allowed = AgentCommandAllowed(p);
  TNodSetSIA* set = SetList();
  std::string value;
  int code = 0;
  while (p.NextPostedAction(value, code)) {
    // Posts that are not allowed are still read to the end, but none has an effect.
    if (!allowed) continue;
    // Only noted here. The marks themselves change when WriteEditPage fills its grid, after the
    // fields posted with the same form have been stored.
    if (code == kCommandSelectAll) pending_selection_ = 1;
    if (code == kCommandUnselectAll) pending_selection_ = 2;
    if (code != kActionField || set == nullptr) continue;
    // The row number in the control name serves as the member's place in the set; a row that
    // yields no record is skipped.
    TNod* member = set->Member(p.PostedPageCode);
    TSiaRecord* r = set->RecordOf(member);
    if (r == nullptr) continue;
    switch (p.PostedIndex) {
      case kFieldAppearance:
        r->Appearance = ValidCode(value, "UA");
        break;
      case kFieldDisappearance:
        r->Disappearance = ValidCode(value, "UR");
        break;
      case kFieldReference:
        // Clamped before the cast so that it cannot wrap: "70000" becomes 65535, not 4464.
        r->Reference = static_cast<uint16_t>(StrToIntClamped(value, 0, 65535));
        break;
      case kFieldSelected:
        r->Selected = StrToIntClamped(value, 0, 1) != 0;
        break;
      default:
        break;
    }
  }
  // One notice for the whole form instead of one per field.
  if (allowed && set != nullptr) set->Changed();
}

// Copies the two codes of one row to every selected row and leaves the references as they are.
// With row 2 holding "BA" and "BR" and rows 2 and 4 selected, row 4 gets "BA" and "BR" but keeps
// its own reference.
void TNodATTCPIPSIA::Duplicate(THTMLBuffer& p) {
  TNodSetSIA* set = SetList();
  if (set == nullptr || !AgentCommandAllowed(p)) return;
  const int32_t item = p.GetParamInt("ITEM");
  std::string posted;
  int32_t index = item;
  // The row may come as a URL parameter or, from the duplicate button, as a posted field. A result
  // of 0 means that no row was named, as members count from 1.
  if (index == 0 && p.FindPostedField("ITEM", posted, 15)) index = StrToIntClamped(posted, 0, 65535);
  p.RemoveParam("ITEM");
  const TSiaRecord* source = set->RecordOf(set->Member(static_cast<uint32_t>(index)));
  if (source == nullptr) return;
  // Taken by value, so the loop does not read from a record that it may also be writing.
  const TSiaRecord copy = *source;
  for (uint32_t i = 1; i <= set->MemberCount(); ++i) {
    TSiaRecord* r = set->RecordOf(set->Member(i));
    if (r == nullptr || !r->Selected) continue;
    r->Appearance = copy.Appearance;
    r->Disappearance = copy.Disappearance;
    // Each mark is used up by the copy, so repeating the command does not touch the same rows
    // again.
    r->Selected = false;
  }
  if (TSiaRecord* r = set->RecordOf(set->Member(static_cast<uint32_t>(index)))) r->Selected = false;
  set->Changed();
}

void TNodATTCPIPSIA::WriteEditPage(THTMLBuffer& p) {
  // The grid takes its own copy of the pending choice here, so the reset below does not disturb
  // it.
  auto* grid = new THTMLGridSIASet(this, true, pending_selection_);  // owned by the page
  p.Clear(false);
  p.MarkGridPresent();
  grid->Prepare();
  // A select or unselect command works once; otherwise each later display would overwrite the
  // boxes ticked by hand.
  pending_selection_ = 0;
  p.BeginHeaderForm(GetText(kTextSiaEditTitle), static_cast<int32_t>(GetIconPos()), this, kPageEdit,
                    HeaderButtons({kActionRefresh}), true);
  if (p.WritePermission) {
    p.Write("<div>");
    // The codes of these two buttons come back through ApplyEditPosts.
    p.WriteSubmitButton(kCommandSelectAll, GetText(kTextSiaSelectAll));
    p.WriteSubmitButton(kCommandUnselectAll, GetText(kTextSiaUnselectAll));
    p.Write("</div>");
  }
  grid->Render();
}

// ---- the code explorer

void TNodATTCPIPSIA::WriteExplorerFrames(THTMLBuffer& p) {
  // The frame names are used elsewhere: the group tree opens its links in "FrSIAMain", and the
  // code list reloads "FrSIASlide".
  const TFrameColumn frames[] = {{"FrSIAMain", kPageCodeList, true}, {"FrSIASlide", kPageCodeGroups, true}};
  WriteFrameColumns(p, *this, GetText(kTextSiaExplorerTitle), "", "*,200", frames);
}

void TNodATTCPIPSIA::WriteCodeGroups(THTMLBuffer& p) {
  p.Clear(false);
  p.BeginHeaderForm(GetText(kTextSiaAllCodes), static_cast<int32_t>(GetIconPos()), this, kPageCodeGroups, 0,
                    true);
  auto* tree = new THTMLTree(this, nullptr, "SIAGroups", false, false, "FrSIAMain");  // owned by the page
  tree->AddItem(nullptr, GetText(kTextSiaCancelFilters),
                p.NodeUrlWithParams(this, kPageCodeList, std::string(kClearVar) + "=1&"), kPicExplorer, false,
                false, "", 0);
  // Group 0 stands for no filter, so this entry lists every code. The groups found below hang
  // under it.
  TTreeItem* root = tree->AddItem(nullptr, GetText(kTextSiaAllCodes),
                                  p.NodeUrlWithParams(this, kPageCodeList, std::string(kGroupVar) + "=0&"),
                                  kPicExplorer, false, true, "", 0);
  std::string_view text = Catalogue();
  int32_t group = 0;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const TSiaCatalogueLine line = ReadSiaCatalogueLine(text.substr(0, lf));
    // A last line without LF is taken whole, and removing the full size then ends the loop.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!line.Group) continue;
    // A group's number is its place among the '>' lines and is not stored in the catalogue.
    // WriteCodeList must count the same way: the third '>' line here links to group 3 there.
    ++group;
    tree->AddItem(
        root, GetText(kTextSiaCode) + " " + line.Label,
        p.NodeUrlWithParams(this, kPageCodeList, std::string(kGroupVar) + "=" + IntToStr(group) + "&"),
        kPicExplorer, false, false, "", 0);
  }
  tree->Render();
}

void TNodATTCPIPSIA::WriteCodeList(THTMLBuffer& p) {
  p.LastPostedAction();
  // The request's own choices count first; the session keeps them for the next pages.
  std::string search = p.GetSessionVarStr(kSearchVar, "");
  int32_t filter = p.GetSessionVarInt(kGroupVar, 0);
  bool cleared = false;
  // Clearing runs before the group parameter is read, so a request with both ends up with the
  // group it names.
  if (p.HasParam(kClearVar)) {
    p.RemoveParam(kClearVar);
    p.DeleteSessionVar(kGroupVar);
    filter = 0;
    cleared = true;
  }
  if (p.HasParam(kGroupVar)) {
    filter = p.GetParamInt(kGroupVar);
    p.SetSessionVarInt(kGroupVar, filter);
    p.RemoveParam(kGroupVar);
  }
  // Kept in the session, so the search still holds when another group is chosen in the other
  // frame.
  if (p.FindPostedControl(kPageCodeList, 1, search, 63)) p.SetSessionVar(kSearchVar, search);
  p.Clear(false);
  p.BeginHeaderForm(GetText(kTextSiaExplorerTitle), static_cast<int32_t>(GetIconPos()), this, kPageCodeList,
                    0, true);
  p.BeginTable(0, 0, -100, "");
  // Page code and index 1 must match the FindPostedControl call above, or the typed text would not
  // be found.
  EmitLabelInputRow(kPageCodeList, 1, GetText(kTextSiaSearch), search, 30);
  p.EndTable();
  p.Write("<table class=\"SIACodes\" width=\"100%\">");
  std::string_view text = Catalogue();
  int32_t group = 0;
  const std::string needle = UpperCase(search);
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const TSiaCatalogueLine line = ReadSiaCatalogueLine(text.substr(0, lf));
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.Group) {
      // The number is compared before it is raised. With filter 2, the second '>' line raises it
      // to 2, the codes after it are listed, and the third '>' line ends the loop.
      if (filter != 0 && group == filter) break;  // past the chosen group
      ++group;
      continue;
    }
    // Codes ahead of the first '>' line belong to group 0 and so appear only without a filter.
    if (line.Code.empty() || (filter != 0 && group != filter)) continue;
    const std::string shown = line.Code + ": " + line.Label;
    // The search runs on the text as shown, code and label together, with both sides in upper
    // case; "ba" finds a line shown as "BA: ...".
    if (!needle.empty() && UpperCase(shown).find(needle) == std::string::npos) continue;
    // The cell carries the bare code in its value attribute, apart from the visible text with the
    // label. WDD1 begins the drag that the code cells of the edit page receive with WDD2 and WDD3.
    p.Write("<tr><td class=\"WDD\" draggable=\"true\" ondragstart=\"return WDD1(event);\" value=\"" +
            Escape(line.Code, kEscapeHtmlAttribute) + "\">");
    p.WriteEscaped(shown);
    p.Write("</td></tr>");
  }
  p.Write("</table>");
  // The catch keeps the list usable when the groups frame cannot be reloaded, for example when
  // this page is open by itself.
  if (cleared) p.Write("<script>try{WSrcReLoad('FrSIASlide');}catch(e){}</script>");
}
