/*
 * Builds the HTML of a page for small browsers and applies the choices posted from it. WritePage
 * first stores the posted choices as session variables, then draws the tabs and hands over to one
 * tab writer, which reads those variables back, so a choice shows in the same response. The tab
 * writers create a list object, call Prepare to gather its items and then Render. Prepare has to
 * come first where the heading above the list shows a count. What a list holds is narrowed to the
 * groups of the request's user.
 */
#include "services/small_screen/small_screen_page.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/journal_event.h"
#include "nodes/paths.h"
#include "resources/resource.h"
#include "services/journal/journal.h"
#include "services/users/user.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"

ORVO_NOD_CLASS_DEFINE(TNodPPC, TNodVarBoolean, NodInfoDefault(0, 0));

namespace {

constexpr int32_t kPicPPC = 8306;
constexpr int32_t kPicPPCGroups = 64345;
constexpr int32_t kResourceEventRows = 20;

enum : int32_t {
  kTextPPCLog = 987310,
  kTextPPCStatus = 987311,
  kTextPPCResource = 987312,
  kTextPPCNoSet = 987313,
  kTextPPCParameters = 987314,
  kTextPPCAttribute = 987315,
  kTextPPCEquipment = 987316,
  kTextPPCClass = 987317,
  kTextPPCArea = 987318,
  kTextPPCGroups = 987319,
  kTextPPCJournalFirst = 987320,  // the six journal choices
  kTextPPCEnable = 17065,
  // The six journal choices take 987320 to 987325, so this id follows directly: a seventh choice
  // would run into it.
  kTextPPCRefresh = 987326,
};

// One entry of the journal's drop-down list. RowLimit caps the rows drawn, not the events counted.
struct TJournalChoice {
  int32_t RowLimit;
  int32_t Age;  // seconds back from now; 0 all
  bool OngoingOnly;
};
// The position in this table is the value posted, kept in the session and added to
// kTextPPCJournalFirst. Reordering therefore changes what a stored choice means. The ages are an
// hour, a day and a week. A change of length also touches the bounds 5 and 6 in WriteLogTab.
constexpr TJournalChoice kJournalChoices[] = {
    {10, 0, false},
    {kPPCRowsMax, 3600, false},
    {kPPCRowsMax, 86400, false},
    {kPPCRowsMax, 604800, false},
    {kPPCRowsMax, 0, false},
    {kPPCRowsMax, 0, true},
};

std::string JournalChoiceText(int c) {
  // This choice has no age limit, so its text is preceded by the row limit, "300 ...", taken from
  // the constant to keep the two in step.
  if (c == 4) return IntToStr(kPPCRowsMax) + " " + GetText(kTextPPCJournalFirst + 4);
  return GetText(kTextPPCJournalFirst + c);
}

TNodUser* RequestUser(const THTMLBuffer& p) {
  // Null when the request has no user or one of another class; callers test for it before asking
  // for groups.
  return dynamic_cast<TNodUser*>(p.User);
}

// "(n)" or "(>limit)" beyond the limit.
std::string CountText(size_t n, int32_t limit) {
  // Exactly at the limit the number is still exact: with a limit of 300, 300 gives "300" and 301
  // gives ">300".
  return n > static_cast<size_t>(limit) ? ">" + IntToStr(limit) : IntToStr(static_cast<int64_t>(n));
}

// Returns finished markup with the text already escaped, so callers pass it to Write; WriteEscaped
// would show the tags.
std::string StatusCaption() {
  return "<b>" + Escape(GetText(kTextPPCStatus), kEscapeHtmlText) + " :</b> ";
}

// The link leads back to this same page with the resource page code, and names the resource in the
// ITEM parameter.
void WriteResourceLinkCell(THTMLBuffer& p, TNodPPC& page, TNod& resource) {
  p.Write("<td class=\"img\">");
  p.WriteNodeLink(&page, kPPCPageResource, 0, static_cast<int32_t>(resource.GetIconPos()), "", "",
                  AppendUrlParamNodeName("ITEM", &resource));
  p.Write("</td>");
}

// Fills the three columns of the resource table: the picture takes one, the text spans two. The
// value is escaped here, so callers pass plain text.
void WriteAttributeRow(THTMLBuffer& p, int32_t picture, int32_t caption, const std::string& value) {
  p.Write("<tr class=\"Grid\"><td class=\"img\">");
  p.WriteLibImage(picture, "");
  p.Write("</td><td colspan=\"2\" class=\"lastcell\"><b> ");
  p.WriteEscaped(GetText(caption));
  p.Write(" : </b>");
  p.WriteEscaped(value);
  p.Write("</td></tr>");
}

}  // namespace

// ---- the status grid

void THTMLGridPPCEtat::Prepare() {
  // The list is created before the early return, so a missing set or user leaves an empty list
  // rather than none.
  CreateItemList();
  const THTMLBuffer* p = PageBuffer();
  TNodUser* user = p != nullptr ? RequestUser(*p) : nullptr;
  if (set_ == nullptr || user == nullptr) return;
  const TAttribSet view = user->GetViewGroups();
  // Members are numbered from 1 up to and including MemberCount.
  for (uint32_t i = 1; i <= set_->MemberCount(); ++i) {
    auto* r = dynamic_cast<TNodRess*>(set_->Member(i));
    // One group in common with the user's view groups is enough to be listed.
    if (r != nullptr && r->InService() && AttribSetIntersects(r->GetGroupSet(), view)) AddItem(r);
  }
}

void THTMLGridPPCEtat::WriteItem(TObjQueue* item) {
  // The cast relies on Prepare, which adds nothing but TNodRess items.
  auto* r = static_cast<TNodRess*>(item);
  THTMLBuffer& p = *PageBuffer();
  p.Write("<tr class=\"Grid\">");
  WriteResourceLinkCell(p, *static_cast<TNodPPC*>(Node()), *r);
  p.Write("<td class=\"lastcell\">" + PPCShortLabel(r->GetLabel(), "", 40) + "<br>" + StatusCaption());
  p.WriteEscaped(r->GetStatusText());
  p.Write("</td></tr>");
}

// ---- the journal grid

THTMLGridPPCJrnl::THTMLGridPPCJrnl(TNodPPC* page, TNodJrnl* journal, const TAttribSet& groups,
                                   int32_t row_limit, int32_t from, bool ongoing_only, TNodRess* resource)
    : THTMLGridPPC(page, row_limit),
      journal_(journal),
      from_(from),
      ongoing_only_(ongoing_only),
      resource_(resource) {
  const THTMLBuffer* p = PageBuffer();
  // Both callers in this file pass a full set, which leaves the user's own journal groups. A
  // narrower set could take groups away but never add any.
  AttribSetIntersection(groups, UserJournalGroups(p != nullptr ? p->User : nullptr), groups_);
}

void THTMLGridPPCJrnl::Prepare() {
  CreateItemList();
  if (journal_ == nullptr) return;
  // The filter is set on the journal itself, not passed with the query, so it must be set before
  // the events are collected.
  journal_->SetGroupFilter(groups_);
  journal_->CollectEvents(ids_, from_, kJrnlOpenEnd, resource_, kJrnlSortDateOrg, kJrnlNewestFirst, 0, true,
                          true, true, true, kJrnlAckAny, ongoing_only_);
  // ids_ keeps every match for EventCount while the rows stop at the limit. With 57 events and a
  // limit of 20, 20 rows are drawn and the count stays 57. As the newest come first, the cap drops
  // the oldest. A limit of 0 draws them all.
  const size_t shown = RowLimit > 0 ? std::min(ids_.size(), static_cast<size_t>(RowLimit)) : ids_.size();
  for (size_t i = 0; i < shown; ++i) AddItem(GridNumberItem(ids_[i]));
}

void THTMLGridPPCJrnl::WriteItem(TObjQueue* item) {
  TJrnlEvent e;
  // The list holds event numbers, so the event itself is read only now. If that fails the row is
  // left out, though EventCount still includes it.
  if (journal_ == nullptr || !journal_->ReadEvent(e, GridItemNumber(item))) return;
  THTMLBuffer& p = *PageBuffer();
  int32_t colour = 0xE1E1E1;
  switch (e.Kind) {
    case kJrnlPulse:
      colour = 0xFFFF00;
      break;
    case kJrnlApparition:
      colour = 0xFF8080;
      break;
    case kJrnlDisappearance:
      colour = 0x80FF80;
      break;
    case kJrnlSystem:
      colour = 0xC0C0C0;
      break;
    // Other kinds take the colour of their class. The class is clamped to the valid range before
    // the lookup, and without a class folder the light grey set above remains.
    default:
      if (TNodAttribFolderClass* classes = ClassFolder())
        colour = AttribClassColour(classes, std::clamp<int>(e.Class, 0, kAttribClassCount - 1), e.Kind);
      break;
  }
  // The mask keeps the 24 colour bits, so the style gets six digits whatever the higher bits hold.
  p.Write("<tr class=\"Grid\" style=\"background-color:#" +
          IntToHex(static_cast<uint32_t>(colour) & 0xFFFFFFu, 6) + "\">");
  auto* source = dynamic_cast<TNodRess*>(e.SourceNode);
  // The list of a single resource needs neither link nor name. In the general list, an event whose
  // source is no resource gets an empty cell, which keeps the columns aligned.
  if (resource_ == nullptr) {
    if (source != nullptr)
      WriteResourceLinkCell(p, *static_cast<TNodPPC*>(Node()), *source);
    else
      p.Write("<td></td>");
  }
  p.Write("<td class=\"date\">");
  p.WriteEscaped(FormatSecs(e.DateOrg, 3));
  p.Write("<br>");
  p.WriteEscaped(FormatSecs(e.DateOrg, 6));
  p.Write("</td><td class=\"lastcell\" style=\"width:100%;\">");
  if (resource_ == nullptr) p.Write(PPCShortLabel(e.Caption.View(), "", 30) + "<br>");
  p.Write(StatusCaption());
  p.WriteEscaped(e.State.View());
  p.Write("</td></tr>");
}

// ---- the page

void TNodPPC::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  // Every logged-in user reads the small-screen pages; what they list follows the user's groups.
  if (stage == kNodStageCreate) SetReadLevel(1);
}

void TNodPPC::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  auto* resource = dynamic_cast<TNodRess*>(p.GetItemNode(ClassTNodRess));
  if (p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (p.NextPostedAction(value, code)) {
      if (code == kPPCActionSet) p.SetSessionVar("PPCSetPath", value);
      // The number is stored as posted; WriteLogTab turns anything outside 0 to 5 into 0.
      if (code == kPPCActionJournal) p.SetSessionVarInt("PPCKindJrnl", StrToInt(value));
    }
  }
  const int32_t code = p.PageCode;
  p.Clear(true);
  p.BeginHeaderForm(" " + CutText(SiteSettings().Identity, 64), kPicPPC, this, code, 0, false);
  p.Write("<table cellspacing=\"0\" class=\"Onglet\"><tr>");
  PPCWriteTab(GetText(kTextPPCLog), this, nullptr, kPPCPageLog);
  PPCWriteTab(GetText(kTextPPCStatus), this, nullptr, kPPCPageStatus);
  // This tab exists only while a resource page is shown, since it needs a resource to point at.
  if (code == kPPCPageResource) PPCWriteTab(GetText(kTextPPCResource), this, resource, kPPCPageResource);
  p.Write("</tr></table>");
  switch (code) {
    case kPPCPageLog:
      WriteLogTab(p);
      break;
    case kPPCPageStatus:
      WriteStatusTab(p);
      break;
    case kPPCPageResource:
      // When the request names no resource, the page ends after the tabs.
      if (resource != nullptr) WriteResourceTab(p, *resource);
      break;
    default:
      break;
  }
}

void TNodPPC::WriteLogTab(THTMLBuffer& p) {
  int c = p.GetSessionVarInt("PPCKindJrnl", 0);
  if (c < 0 || c > 5) c = 0;
  const TJournalChoice& choice = kJournalChoices[c];
  TAttribSet every;
  AttribSetFill(every);
  // 0 means no lower bound. The hour choice, for example, starts at NowLocal() - 3600.
  const int32_t from = choice.Age > 0 ? NowLocal() - choice.Age : 0;
  auto* grid = new THTMLGridPPCJrnl(this, Jrnl(), every, choice.RowLimit, from, choice.OngoingOnly, nullptr);
  // Collects the events before the heading is written, because the heading shows their number.
  grid->Prepare();
  p.Write(
      "<table cellspacing=\"0\" class=\"Grid\"><tr class=\"header\"><td "
      "style=\"text-align:center;border-right:0px;\">");
  p.BeginSelect(1, -100, p.ButtonName(kPPCActionJournal), true, "", false);
  for (int i = 0; i < 6; ++i)
    p.AddOptionColored(IntToStr(i), JournalChoiceText(i), i == c, 1, false,
                       "background:" + PaletteColor(16) + ";");
  p.Write("</select>");
  // The count is capped at 300, not at the choice's own row limit: the first choice may list 10
  // rows under "(57)".
  p.Write("</td><td style=\"text-align:center;border-left:0px;\"><b>(" +
          CountText(grid->EventCount(), kPPCRowsMax) + ")</b></td></tr></table>");
  grid->Render();
}

void TNodPPC::WriteStatusTab(THTMLBuffer& p) {
  TNodFolderSet* folder = SetFolder();
  TNod* first = folder != nullptr ? FirstChildOfClass(folder, ClassTNodSet) : nullptr;
  p.Write(
      "<table cellspacing=\"0\" class=\"Grid\"><tr class=\"header\"><td class=\"lastcell\" "
      "style=\"text-align:center;\">");
  p.BeginSelect(1, -100, p.ButtonName(kPPCActionSet), true, "", false);
  // Without any set the drop-down holds one placeholder entry and no list follows. Past this point
  // the folder is known to be non-null.
  if (first == nullptr) {
    p.AddOption("1", GetText(kTextPPCNoSet), true, "");
    p.Write("</select></td></tr></table>");
    return;
  }
  const std::string current = p.GetSessionVarStr("PPCSetPath", first->GetPath());
  for (TNod* n = folder->FirstChild(); n != nullptr; n = n->NextSibling()) {
    auto* set = dynamic_cast<TNodSet*>(n);
    if (set != nullptr && set->UsePPC())
      p.AddOption(set->GetPath(), set->GetLabel(), set->GetPath() == current, "");
  }
  p.Write("</select></td></tr></table>");
  // The path comes from the session and may no longer lead to a set. The pointer is then null, and
  // the grid's Prepare leaves the list empty.
  auto* set = dynamic_cast<TNodSet*>(FindByPathOfClass(this, current, ClassTNodSet));
  auto* grid = new THTMLGridPPCEtat(this, set);
  grid->Prepare();
  grid->Render();
}

void TNodPPC::WriteResourceTab(THTMLBuffer& p, TNodRess& r) {
  r.RunStage(kNodStageRun);
  p.Write(
      "<table cellspacing=\"0\" class=\"Grid\"><tr class=\"header\"><td class=\"img\" "
      "style=\"border-right:0px;\">");
  p.WriteLibImage(static_cast<int32_t>(r.GetIconPos()), "");
  TNodUser* user = RequestUser(p);
  // Commands need all three: a kind that offers them here, a known user, and a group shared by the
  // resource and the user's command groups.
  const bool may_command = (r.KindOptions() & kSmallScreenCommands) != 0 && user != nullptr &&
                           AttribSetIntersects(r.GetGroupSet(), user->GetCommandGroups());
  // Permission and current node belong to the whole page buffer. They are changed for the
  // resource's own output and put back before the attributes and events are written.
  const bool saved_permission = p.WritePermission;
  std::string status;
  p.WritePermission = may_command && r.PageMayEdit(p);
  if (may_command && p.WritePermission) {
    p.Write("</td><td style=\"border-left:0px;border-right:0px;\"><b>" + PPCShortLabel(r.GetLabel(), "", 20) +
            "</b></td><td style=\"padding:0px;text-align:right;border-left:0px;\">");
    p.WriteImageSubmit(kActionEnable, kPicEnable, kTextPPCEnable, true);
    p.WriteImageSubmit(kActionRefresh, kPicRefresh, kTextPPCRefresh, true);
  } else {
    // Without the two buttons the name spans their column as well, keeping the table at three
    // columns and leaving room for 25 characters instead of 20.
    p.Write("</td><td colspan=\"2\" style=\"border-left:0px;\"><b>" + PPCShortLabel(r.GetLabel(), "", 25) +
            "</b>");
  }
  p.Write("</td></tr><tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\">" + StatusCaption());
  p.WriteEscaped(r.GetStatusText());
  p.Write("</td></tr>");
  TNod* previous = p.CurrentNode;
  p.CurrentNode = &r;
  // The kind's own rows under the status: read-only unless the user may command the resource.
  if ((r.KindOptions() & kSmallScreenRows) != 0) {
    const uint32_t before = p.Size();
    p.Write("<tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\">");
    // Two marks are needed: this one shows whether the kind wrote anything, the earlier one is
    // where to cut so that the opened row goes too.
    const uint32_t opened = p.Size();
    r.WriteSmallScreenRows(p);
    if (p.Size() == opened)
      p.SetSize(before);  // no rows this time: no empty line either
    else
      p.Write("</td></tr>");
  }
  // Depends on may_command alone. If PageMayEdit refused, the fields are still called for, with
  // WritePermission false.
  if (may_command) {
    p.Write("<tr class=\"header\"><td colspan=\"3\"><b>" +
            PPCShortLabel(GetText(kTextPPCParameters), "", 25) +
            "</b></td></tr><tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\">");
    // The kind's fields are rows of their own table inside the panel's cell.
    p.Write("<table>");
    r.WriteSmallScreenFields(p);
    p.Write("</table>");
    p.Write("</td></tr>");
  }
  p.CurrentNode = previous;
  p.WritePermission = saved_permission;
  p.Write("<tr class=\"header\"><td colspan=\"3\"><b>" + PPCShortLabel(GetText(kTextPPCAttribute), "", 25) +
          "</b></td></tr>");
  // A negative id means no equipment, while 0 is a valid one. The row is also left out when the
  // folder is missing or has no item of that id; the class below follows the same rule.
  if (TNodAttribFolderEquipment* equipments = EquipmentFolder(); equipments != nullptr && r.Equipment() >= 0)
    if (TNod* item = equipments->ItemById(r.Equipment()))
      WriteAttributeRow(p, static_cast<int32_t>(item->GetIconPos()), kTextPPCEquipment, item->GetLabel());
  if (TNodAttribFolderClass* classes = ClassFolder(); classes != nullptr && r.ClassAttribute() >= 0)
    if (TNod* item = classes->ItemById(r.ClassAttribute()))
      WriteAttributeRow(p, static_cast<int32_t>(item->GetIconPos()), kTextPPCClass, item->GetLabel());
  if (TNod* zone = r.GetZone())
    WriteAttributeRow(p, static_cast<int32_t>(zone->GetIconPos()), kTextPPCArea, zone->GetLabel());
  if (TNodAttribFolderGroup* groups = GroupFolder())
    WriteAttributeRow(p, kPicPPCGroups, kTextPPCGroups, AttribSetToLabels(groups, r.GetGroupSet(), 255));
  TAttribSet every;
  AttribSetFill(every);
  // No start time and no ongoing filter: the resource's whole journal is counted, and its newest
  // 20 events are listed.
  auto* grid = new THTMLGridPPCJrnl(this, Jrnl(), every, kResourceEventRows, 0, false, &r);
  grid->Prepare();
  p.Write("<tr class=\"header\"><td colspan=\"3\"><b>" +
          PPCShortLabel(GetText(kTextPPCLog) + " (" + CountText(grid->EventCount(), kResourceEventRows) + ")",
                        "", 25) +
          "</b></td></tr></table>");
  grid->Render();
}
