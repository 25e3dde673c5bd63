/*
 * Lists journal events as a grid, for the journal page or for an event-list actor of a synoptic
 * view, and exports the same columns as tab-separated text. The constructor settles the groups,
 * the dates and the rights; ReadSessionFilters may then narrow the groups and replace the dates,
 * and must run before FillItems, which copies those fields into the journal's criteria. The grid's
 * items hold just event ids, so rows and export lines read each event again and skip one that can
 * no longer be read. The row and header writers use the page buffer without testing it, while the
 * constructor and the filter reader accept a null one.
 */
#include "services/journal/journal_grid.h"

#include <algorithm>
#include <cstdint>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "kit/request_params.h"
#include "kit/session_nodes.h"
#include "nodes/paths.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/resource.h"
#include "resources/synoptic_hooks.h"
#include "services/journal/event_texts.h"
#include "services/journal/journal.h"
#include "services/journal/journal_texts.h"
#include "services/users/user.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"

ORVO_NOD_CLASS_DEFINE(TNodPropGridPrefJrnl, TNodPropGridPref, NodInfo(7, 85, kPicGridPref, kTextTableSetup));
ORVO_NOD_CLASS_DEFINE(TNodPropGridPrefJrnlAct, TNodPropGridPrefJrnl,
                      NodInfo(7, 85, kPicGridPref, kTextTableSetup));

namespace {

// The columns: id, preference key, caption text, width (negative: percent), alignment, sortable,
// filterable, whether the grid shows the caption (the icon columns show none).
struct TJrnlColumnInfo {
  int32_t Id;
  const char* Key;
  uint32_t Caption;
  int16_t Width;
  uint8_t Align;
  bool Sortable;
  bool Filterable;
  bool Captioned;
};

// ColumnInfo searches this table by id, so the order of its rows carries no meaning. A column
// added here also needs a case in WriteEventRow and, if Exported accepts its id, one in
// WriteExportLine.
constexpr TJrnlColumnInfo kColumns[] = {
    {kJrnlColID, "cID", kTextJrnlColID, -2, kAlignLeft, true, false, true},
    {kJrnlColDateRec, "cDateRec", kTextJrnlColDateRec, -10, kAlignCenter, true, false, true},
    {kJrnlColDateOrg, "cDateOrg", kTextJrnlColDateOrg, -10, kAlignCenter, true, false, true},
    {kJrnlColURL, "cURL", kTextJrnlColURL, -2, kAlignLeft, true, false, true},
    {kJrnlColSite, "cSite", kTextJrnlColSite, -10, kAlignLeft, true, false, true},
    {kJrnlColCaption, "cCaption", kTextJrnlColCaption, 0, kAlignLeft, true, true, true},
    {kJrnlColState, "cState", kTextJrnlColState, 0, kAlignLeft, true, false, true},
    {kJrnlColKind, "cKind", kTextJrnlColKind, -2, kAlignLeft, false, false, true},
    {kJrnlColEquipment, "cFamily", kTextJrnlColEquipment, -2, kAlignLeft, true, true, true},
    {kJrnlColZone, "cZone", kTextJrnlColZone, -2, kAlignLeft, true, true, true},
    {kJrnlColClass, "cClass", kTextJrnlColClass, -2, kAlignLeft, true, true, true},
    {kJrnlColDiffusion, "cIconDiff", kTextJrnlColDiffusion, -2, kAlignCenter, false, false, false},
    {kJrnlColToDo, "cToDo", kTextJrnlColToDo, -2, kAlignLeft, true, false, true},
    {kJrnlColAckInfo, "cAckInfo", kTextJrnlColAckInfo, -2, kAlignLeft, false, false, true},
    {kJrnlColAction, "cAction", kTextJrnlColAction, -2, kAlignLeft, true, false, true},
    {kJrnlColAck, "cIconAcq", kTextJrnlColAck, -2, kAlignCenter, false, true, false},
    {kJrnlColJointFiles, "cIconPJ", kTextJrnlColJointFiles, -2, kAlignCenter, false, true, false},
    {kJrnlColNote, "cIconNote", kTextJrnlColNote, -2, kAlignCenter, false, false, false},
    {kJrnlColSynoptic, "cIconSyn", kTextJrnlColSynoptic, -2, kAlignCenter, false, false, false},
    {kJrnlColSiteLink, "cIconURL", kTextJrnlColSiteLink, -2, kAlignCenter, false, false, false},
    {kJrnlColErase, "cIconDel", kTextJrnlColErase, -2, kAlignCenter, false, false, false},
    {kJrnlColRessNum, "cRessNum", kTextJrnlColRessNum, -5, kAlignLeft, true, false, true},
};

// Gives null for an id that is not in the table; the callers turn that into no column, an empty
// key or caption 0.
const TJrnlColumnInfo* ColumnInfo(int32_t id) {
  for (const TJrnlColumnInfo& c : kColumns)
    if (c.Id == id) return &c;
  return nullptr;
}

// Texts of the date choices 0..9.
constexpr uint32_t kDateTexts[kJrnlDateChoices] = {
    kTextJrnlDate,     kTextJrnlPast24h, kTextJrnlToday,     kTextJrnlYesterday,   kTextJrnlWeek,
    kTextJrnlLastWeek, kTextJrnlMonth,   kTextJrnlLastMonth, kTextJrnlLast3Months, kTextJrnlLast6Months,
};

// The 1st of the month n months before the month of the time, 00:00; 0 before the year 2000.
int32_t MonthStartBack(int32_t secs, int n) {
  // The record's year counts from 2000, hence the addition below.
  const TDateRecord r = SecsToDateRecord(StartOfMonth(secs));
  int year = 2000 + r.Year;
  int month = r.Month - n;
  // Borrows a year for each time the month falls below 1: February 2024 with n = 3 gives month -1,
  // which becomes 11 of 2023, so the result is 1 November 2023.
  while (month < 1) {
    month += 12;
    --year;
  }
  return year < 2000 ? 0 : EncodeDateTime(year, month, 1, 0, 0, 0);
}

std::string ZoneLabelOf(std::string_view path) {
  TNod* folder = ZoneFolder();
  if (folder == nullptr || path.empty()) return std::string();
  TNod* zone = FindByPathOfClass(folder, path, ClassTNodAttribZone);
  return zone != nullptr ? zone->GetLabel() : std::string();
}

// A negative number means the event has no equipment and gives an empty label, as does a missing
// folder.
std::string EquipmentLabelOf(int16_t n) {
  TNodAttribFolderEquipment* folder = EquipmentFolder();
  return folder != nullptr && n >= 0 ? AttribLabel(folder, n) : std::string();
}

std::string ClassLabelOf(int16_t n) {
  TNodAttribFolderClass* folder = ClassFolder();
  return folder != nullptr && folder->GetCount() > 0 ? AttribLabel(folder, n) : std::string();
}

// The class test comes before the cast, so a null node or one that is not a resource gives null,
// and the icon columns then write an empty cell.
TNodRess* ResourceOf(TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRess) ? static_cast<TNodRess*>(node) : nullptr;
}

// The site address of a resource (child 1 of its Info child); a script address is never a link.
std::string SiteLinkOf(TNodRess& resource) {
  TNod* info = resource.ChildById(kRessInfo);
  TNod* url = info != nullptr ? info->ChildById(kRessInfoURLInfo) : nullptr;
  if (url == nullptr) return std::string();
  // Trimmed before the test below, so that leading blanks cannot shift the 11 characters compared
  // with the script prefix.
  std::string text = Trim(GetAsText(*url));
  if (SameText(std::string_view(text).substr(0, std::min<size_t>(text.size(), 11)), "javascript:"))
    return std::string();
  return text;
}

// Without a session user or without the option node, texts are shown in full.
bool UserTruncates(const THTMLBuffer& page) {
  TNod* option = page.User != nullptr ? page.User->ChildById(kUserTruncJrnl) : nullptr;
  return option != nullptr && GetAsBoolean(*option);
}

}  // namespace

// ---- free helpers

void JournalDateRange(int32_t choice, int32_t now, int32_t& from, int32_t& to) {
  // Choices that run up to the present leave the end at 0; the closed periods below set it. An
  // unknown choice also clears the end but leaves the caller's start untouched.
  to = 0;
  const int32_t today = StartOfDay(now);
  const int32_t week = StartOfWeek(now);
  switch (choice) {
    case kJrnlDateAll:
      from = 0;
      break;
    case kJrnlDatePast24h:
      // A sliding window of 86400 seconds counted from now, unlike "today", which starts at
      // midnight.
      from = now - 86400;
      break;
    case kJrnlDateToday:
      from = today;
      break;
    case kJrnlDateYesterday:
      // Yesterday ends one second before today's midnight, so an event at 00:00:00 today is not
      // counted in it.
      from = today - 86400;
      to = today - 1;
      break;
    case kJrnlDateWeek:
      from = week;
      break;
    case kJrnlDateLastWeek:
      // Seven days are 604800 seconds; adding 604799 to the start ends the period one second
      // before the current week begins.
      from = week - 604800;
      to = from + 604799;
      break;
    case kJrnlDateMonth:
      from = StartOfMonth(now);
      break;
    case kJrnlDateLastMonth:
    case kJrnlDateLast3Months:
    case kJrnlDateLast6Months:
      // The current month is left out: asked in May for the last 3 months, the range runs from 1
      // February 00:00 to 30 April 23:59:59.
      from = MonthStartBack(now, choice == kJrnlDateLastMonth ? 1 : choice == kJrnlDateLast3Months ? 3 : 6);
      to = StartOfMonth(now) - 1;
      break;
    default:
      break;
  }
}

std::string JournalDateChoiceText(int32_t choice) {
  return choice >= 0 && choice < kJrnlDateChoices ? GetText(kDateTexts[choice]) : std::string();
}

// Reads a filter number from 0 to 255 and turns everything else into 0: " 12 " gives 12, while
// "-1", "1a", "256" and "1000" give 0. A caller cannot tell a bad text from a real 0. The length
// test comes before the conversion, so StrToInt gets at most three digits.
int32_t JournalFilterValue(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 3 ||
      !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const int32_t n = StrToInt(t);
  return n <= 255 ? n : 0;
}

// The two prefixes keep the filters of the ongoing list apart from those of the full journal in
// one session: "Date" becomes "JrnlECDate" or "JrnlDate".
std::string JournalVarName(std::string_view name, bool ongoing) {
  return std::string(ongoing ? "JrnlEC" : "Jrnl") + std::string(name);
}

// Sort keys outside 0..20 are moved to the nearest end, so -3 gives 0 and 25 gives 20; the clamp
// also makes the narrowing to a byte lossless.
uint8_t ClampJrnlSortKey(int32_t column) {
  return static_cast<uint8_t>(std::clamp<int32_t>(column, 0, 20));
}

// The item carries the event id itself rather than a pointer to an event; JrnlItemId is the
// inverse and must stay paired with it.
TObjQueue* JrnlItem(int32_t id) {
  return GridNumberItem(id);
}

int32_t JrnlItemId(const TObjQueue* item) {
  return GridItemNumber(item);
}

// ---- the grid

THTMLGridJrnl::THTMLGridJrnl(TNod* node, TActorCall* call, TNodJrnl* journal, const TJrnlGridOptions& o)
    : THTMLGrid(node, call, o.PageSize, o.NoSortLinks, o.DefaultSort, 0) {
  RowHeight = 21;
  // Tells the user which columns the search covers; it has to agree with FillItems, which puts the
  // search text into the status and label criteria.
  SearchColumnsText = GetText(kTextJrnlColState) + ", " + GetText(kTextJrnlColCaption);
  // Without a journal the setup ends here, and FillItems and ExportText later do nothing.
  if (journal == nullptr) return;
  Journal = journal;
  OngoingOnly = o.OngoingOnly;
  FromDate = o.FromDate;
  ToDate = o.ToDate;
  RowColours[0] = static_cast<int32_t>(PaletteEntry(22));
  // Indexed by event kind. -1 means that WriteEventRow takes the colour from the event's class;
  // kinds 0 and 4 have a fixed palette colour.
  RowColours[1] = RowColours[2] = RowColours[3] = -1;
  RowColours[4] = static_cast<int32_t>(PaletteEntry(16));
  ShowDiffusion = o.ShowDiffusion;
  ShowAttachedFiles = o.ShowAttachedFiles;
  ShowNote = o.ShowNote;
  ShowSynopticLink = o.ShowSynopticLink;
  ShowSiteLink = o.ShowSiteLink;
  THTMLBuffer* p = PageBuffer();
  const bool small = p != nullptr && p->SmallScreen;
  AckAllHeader = o.AckAllAllowed && !small;
  // The groups: the user's journal groups; a session without a user node sees every group from level 3.
  TAttribSet user_groups{};
  if (p != nullptr && p->User != nullptr)
    user_groups = UserJournalGroups(p->User);
  else if (UserLevelAtLeast(3))
    AttribSetFill(user_groups);
  // An intersection, so the options can narrow what the user's groups allow but cannot add a
  // group.
  AttribSetIntersection(user_groups, o.Groups, Groups);
  CanAcknowledge = UserLevelAtLeast(2);
  // Erasing is the administrator's: in actor mode the actor's write permission is needed as well.
  CanErase = UserLevelAtLeast(4) && !small;
  EraseLinks = CanErase;
  // A call is present when the grid is drawn for an actor, whose own permissions then come on top
  // of the user's level.
  if (call != nullptr) {
    CanAcknowledge = CanAcknowledge && call->Permission[0] != 0 && call->Permission[1] != 0;
    CanErase = UserLevelAtLeast(4) && call->Permission[0] != 0;
    // With the first permission but not the second, CanErase stays true and EraseLinks is false:
    // the rows then show the erase picture without a link.
    EraseLinks = CanErase && call->Permission[1] != 0;
  }
}

void THTMLGridJrnl::AddColumnById(int32_t column) {
  const TJrnlColumnInfo* c = ColumnInfo(column);
  // An id that is not in the table adds no column.
  if (c == nullptr) return;
  THTMLBuffer* p = PageBuffer();
  const bool small = p != nullptr && p->SmallScreen;
  std::string caption = c->Captioned ? GetText(c->Caption) : std::string();
  // The grid heads this column with a shorter text, while ColumnCaptionId still gives the
  // preference page the one from the table.
  if (column == kJrnlColRessNum) caption = GetText(kTextJrnlColRessNumShort);
  int32_t width = c->Width;
  bool sortable = c->Sortable;
  if (small && (column == kJrnlColCaption || column == kJrnlColState)) sortable = false;
  // On a small screen both date columns get the same plain date caption, a width of 1 percent and
  // no sort link.
  if (small && (column == kJrnlColDateRec || column == kJrnlColDateOrg)) {
    caption = GetText(kTextJrnlDate);
    width = -1;
    sortable = false;
  }
  AddColumn(width, c->Align, caption, sortable, c->Filterable, column);
}

// Takes over the filters the user left in the session, under the names JournalVarName builds. It
// changes Groups in place, so a second call narrows the result of the first.
void THTMLGridJrnl::ReadSessionFilters(bool ongoing) {
  THTMLBuffer* p = PageBuffer();
  if (p == nullptr || Journal == nullptr) return;
  auto var = [&](std::string_view name) { return JournalVarName(name, ongoing); };
  // One variable serves two filters: the class of the stored node decides whether its path becomes
  // the set filter or the site filter. A node of another class gives the literal ":" as site
  // filter instead of its path.
  if (TNod* n = GetSessionVarNode(*p, var("ItemSet"), nullptr, ClassTNod)) {
    if (n->IsOfClass(ClassTNodSet))
      SetFilter = CutText(n->GetPath(), 127);
    else if (n->IsOfClass(ClassTNodRessIESite))
      SiteFilter = CutText(n->GetPath(), 255);
    else
      SiteFilter = ":";
  }
  // A value of kAttribMax or more means that no single group was chosen, and Groups then stays as
  // the constructor set it.
  const uint16_t group = AttribIdOrNone(StrToInt(p->GetSessionVarStr(var("Group"), "-1")));
  if (group < kAttribMax) {
    TAttribSet single{};
    AttribSetSingle(group, single);
    TAttribSet both{};
    // Choosing a group that is not in Groups leaves the set empty rather than adding that group.
    AttribSetIntersection(Groups, single, both);
    Groups = both;
  }
  EquipmentFilter =
      static_cast<int16_t>(AttribIdOrNone(StrToInt(p->GetSessionVarStr(var("Equipment"), "-1"))));
  // Ids at or above the limit become -1, the same value the session default stands for: no
  // equipment chosen.
  if (EquipmentFilter >= kAttribMax) EquipmentFilter = -1;
  if (TNod* zone = GetSessionVarNode(*p, var("Zone"), nullptr, ClassTNodAttribZone))
    ZoneFilter = CutText(zone->GetPath(), 127);
  // Modes beyond the known ones read as "no restriction".
  auto mode = [&](std::string_view name) {
    // Stored "2" gives mode 2, while "3" and unreadable text both give 0.
    const int32_t n = JournalFilterValue(p->GetSessionVarStr(var(name), "0"));
    return static_cast<uint8_t>(n <= 2 ? n : 0);
  };
  AckMode = mode("Ack");
  AttachedFilesFilter = mode("PJ");
  DiffusionFilter = mode("Diffusion");
  std::string date;
  // If the variable cannot be had, choice 1 (the past 24 hours) applies, whereas unreadable text
  // gives choice 0. A number from 10 to 255 passes and meets no case in JournalDateRange, so
  // FromDate keeps the constructor's value and ToDate becomes 0.
  const int32_t choice = p->GetSessionVar(var("Date"), "1", 255, date) ? JournalFilterValue(date) : 1;
  JournalDateRange(choice, NowLocal(), FromDate, ToDate);
}

void THTMLGridJrnl::FillItems() {
  if (Journal == nullptr) return;
  // The group filter, the criteria and the set filter are state of the journal, not arguments of
  // the search, so they all have to be in place before CollectEvents runs. Each is assigned even
  // when empty, which replaces what an earlier list left there.
  Journal->SetGroupFilter(Groups);
  TJrnlCriteria& c = Journal->Criteria();
  c.SitePath = SiteFilter;
  const std::string search = SearchText();
  c.LabelText = search;
  c.StatusText = search;
  Journal->SetFilterSet(SetFilter);
  c.Equipment = EquipmentFilter;
  c.ZonePath = ZoneFilter;
  c.JointFileMode = AttachedFilesFilter;
  c.DiffusionMode = DiffusionFilter;
  std::vector<int32_t> ids;
  // Only ids come back, already in the order of the sort column, and they are added to the grid in
  // that order.
  Journal->CollectEvents(ids, FromDate, ToDate, SourceResource, ClampJrnlSortKey(SortColumn),
                         SortDescending ? kJrnlNewestFirst : kJrnlOldestFirst, MinEventId, WithPulses,
                         WithAppearances, WithDisappearances, WithSystemEvents, AckMode, OngoingOnly);
  SetCapacity(static_cast<int32_t>(ids.size()));
  for (int32_t id : ids) AddItem(JrnlItem(id));
}

// Compares the event's groups with the groups that acknowledged it, both cut down to the grid's
// groups. An event in groups 1 and 2, acknowledged for 1, is pending in a grid showing both but
// not in one showing just group 1. An event that shares no group with the grid compares two empty
// sets and is not pending.
bool THTMLGridJrnl::IsPendingForGrid(const TJrnlEvent& e) const {
  TAttribSet a{}, b{};
  AttribSetIntersection(e.Groups, Groups, a);
  AttribSetIntersection(e.AckGroups, Groups, b);
  return !AttribSetEqual(a, b);
}

std::string THTMLGridJrnl::ItemTextKey(TObjQueue* item, int32_t column_id) {
  // Just the caption gets its key from the event; the other columns keep the base grid's key. An
  // event that cannot be read gives an empty key.
  if (column_id != kJrnlColCaption) return THTMLGrid::ItemTextKey(item, column_id);
  TJrnlEvent e;
  return Journal != nullptr && Journal->ReadEvent(e, JrnlItemId(item)) ? e.Caption.Str() : std::string();
}

void THTMLGridJrnl::WriteItemCells(TObjQueue* item, int32_t, bool) {
  TJrnlEvent e;
  if (Journal != nullptr && Journal->ReadEvent(e, JrnlItemId(item))) WriteEventRow(e);
}

// Writes nothing: it deletes the item's event. It is the step behind erasing the listed events,
// and it does nothing when CanErase is false.
void THTMLGridJrnl::WriteItemRowCustom(TObjQueue* item) {
  if (Journal == nullptr || !CanErase) return;
  Journal->DeleteEvent(JrnlItemId(item));
  // The check below runs once, after the last item; for the earlier ones the work ends with the
  // deletion.
  if (item != Items().back()) return;
  // The journal's EventCount only grows: whether the store still holds an event decides.
  Journal->ResetFilter();
  // The filter is reset first because the criteria of FillItems would otherwise limit this search,
  // and a journal with events outside them could look empty. EndSearch follows whether or not an
  // event was found.
  const bool left = Journal->FindFirst(false, nullptr, 0, 0, 0, kJrnlOldestFirst, 0);
  Journal->EndSearch();
  if (!left) UserServices.MarkAllEventsSeen();
}

std::string THTMLGridJrnl::BuildEventActionUrl(std::string_view parameter, int32_t id) {
  THTMLBuffer& p = *PageBuffer();
  // The query belongs to the page and is shared by its links. Without restoring it, the parameter
  // set for this event would also turn up in links built later.
  const std::string saved = p.Query;
  p.SetParamInt(parameter, id);
  std::string url = ActorMode() ? ActorActionUrl(p, *ActorCall(), 3) : PageUrl();
  p.Query = saved;
  return url;
}

void THTMLGridJrnl::WriteCutTextCell(std::string_view text, int cut, bool truncate) {
  THTMLBuffer& p = *PageBuffer();
  if (!truncate) {
    p.WriteTextCell(text, false);
    return;
  }
  // The full text stays readable as the cell's tooltip, while the cell shows it cut to the given
  // length.
  p.Write("<td title=\"" + Escape(text, kEscapeHtmlAttribute) + "\" class=\"nobr\">");
  p.WriteEscaped(StrEllipsis(text, cut));
  p.Write("</td>");
}

// Writes one table row in the order of the grid's columns. The callers have already read the event
// from Journal, so Journal is not null here.
void THTMLGridJrnl::WriteEventRow(const TJrnlEvent& e) {
  THTMLBuffer& p = *PageBuffer();
  // A kind of 5 or more would index past the colours and is treated as kind 0.
  const uint8_t type = e.Kind < 5 ? e.Kind : 0;
  int32_t colour = RowColours[type];
  // Kinds 1 to 3 take the colour of the event's class, with the class held to 0..9, so class 12
  // uses that of 9. Without a class folder the colour stays -1, and outside actor mode the row
  // then gets no bgcolor.
  if (colour == -1 && type >= 1 && type <= 3) {
    if (TNodAttribFolderClass* classes = ClassFolder())
      colour = AttribClassColour(classes, std::clamp<int>(e.Class, 0, 9), type);
  }
  // WriteFontStyleAttribute below changes the page's font style, which the end of the row puts
  // back for whatever is written next. The actor branch styles the row through its own copy and
  // leaves the page's style alone.
  const std::string saved_attribute = p.FontStyleAttribute, saved_declarations = p.FontStyleDeclarations;
  if (ActorMode()) {
    TTextStyle style = ActorCall()->Style;
    style.BackColor = colour;
    p.Write("<tr border=\"1\" " + TextStyleAttribute(style, false) + ">");
  } else {
    p.WriteFontStyleAttribute(SmallRows ? 12 : 14, 0, BoldRows, false, false);
    p.Write("<tr border=\"1\" ");
    if (colour != -1) p.Write(" bgcolor=" + ColorToText(colour));
    p.Write(" height=\"15px\"" + p.FontStyleAttribute + ">");
  }
  const bool truncate = UserTruncates(p);
  TNodRess* resource = ResourceOf(e.SourceNode);
  TGridColumn column;
  // Columns count from 1, and GetColumn returns false after the last one, which ends the loop.
  for (int i = 1; GetColumn(i, column); ++i) {
    switch (column.Id) {
      case kJrnlColID:
        p.WriteTextCell(IntToStr(e.ID), false);
        break;
      case kJrnlColDateRec:
      case kJrnlColDateOrg:
        p.Write("<td class=\"nobr\" style=\"text-align:center;\"  title=\"" +
                Escape(GetText(kTextJrnlEvent) + " #" + IntToStr(e.ID), kEscapeHtmlAttribute) + "\">");
        p.WriteEscaped(FormatSecs(column.Id == kJrnlColDateRec ? e.DateRec : e.DateOrg, 2));
        p.Write("</td>");
        break;
      case kJrnlColURL:
        p.WriteTextCell(e.URL.View(), false);
        break;
      case kJrnlColSite:
        p.WriteTextCell(e.Site.View(), false);
        break;
      case kJrnlColCaption:
        WriteCutTextCell(e.Caption.View(), ActorMode() ? LabelCut : 60, truncate);
        break;
      case kJrnlColState:
        WriteCutTextCell(e.State.View(), ActorMode() ? StatusCut : 80, truncate);
        break;
      case kJrnlColKind:
        p.WriteTextCell(std::string(1, EventTypeChar(e)), false);
        break;
      case kJrnlColEquipment:
      case kJrnlColZone:
      case kJrnlColClass: {
        const std::string label = column.Id == kJrnlColEquipment ? EquipmentLabelOf(e.Family)
                                  : column.Id == kJrnlColZone    ? ZoneLabelOf(e.Zone.View())
                                                                 : ClassLabelOf(e.Class);
        // An empty label gets the empty cell, so that the row keeps as many cells as there are
        // columns.
        if (label.empty())
          EmitEmptyTdStyled("");
        else
          p.WriteTextCell(label, false);
        break;
      }
      case kJrnlColDiffusion:
        if (ShowDiffusion && e.Diffusion != 0)
          EmitCenteredImageCell(kPicJrnlDiffusion, static_cast<int32_t>(kTextJrnlColDiffusion), "");
        else
          EmitEmptyTdStyled("");
        break;
      case kJrnlColToDo:
        p.WriteTextCell(e.Consigne.View(), false);
        break;
      case kJrnlColAckInfo:
        p.WriteTextCell(e.AckInfo.View(), false);
        break;
      case kJrnlColAction:
        p.WriteTextCell(e.Action.View(), false);
        break;
      case kJrnlColAck:
        p.Write("<td style=\"text-align:center;\">");
        // The cell has three forms: empty when nothing is pending for the grid's groups, a link
        // when the user may acknowledge, and the bare picture when not.
        if (IsPendingForGrid(e)) {
          if (CanAcknowledge)
            p.WriteLink(BuildEventActionUrl("EvAcq", e.ID), "", 0, false,
                        static_cast<int32_t>(kTextJrnlClickAck), kPicJrnlAck, "");
          else
            p.WriteLibImage(kPicJrnlAck, "");
        }
        p.Write("</td>");
        break;
      case kJrnlColJointFiles:
        // The option is tested first, so the attached files are not counted for each row when the
        // column's content is switched off.
        if (ShowAttachedFiles && Journal->CountJointFiles(e.ID) > 0) {
          // The id goes into the window name as well as the query, so each event's files have a
          // window name of their own.
          const std::string id = IntToStr(e.ID);
          p.Write("<td><img align=\"middle\" src=\"" +
                  Escape(MakePageUrl(LibFileUrl(kPicJrnlJointFiles)), kEscapeHtmlAttribute) +
                  "\" Border=\"0\" style=\"cursor:pointer;text-align: center;\" title=\"" +
                  Escape(GetText(kTextJrnlColJointFiles), kEscapeHtmlAttribute) + "\" onclick=\"" +
                  Escape(p.BuildPopupScript(Journal, kJrnlServiceJointFiles, "EvID=" + id + "&",
                                            "FrEvent" + id, 150, 300, true),
                         kEscapeHtmlAttribute) +
                  "\"></td>");
        } else {
          EmitEmptyTdStyled("");
        }
        break;
      case kJrnlColNote:
        if (ShowNote && resource != nullptr && resource->ChildById(kRessInfo) != nullptr) {
          p.AddScriptFeature(kScriptGui);
          int32_t width = 0, height = 0;
          resource->GetPopupSize(width, height);
          p.Write("<td style=\"text-align:center;\">");
          // The image tag is left open here so that the style and the click script can be added;
          // the last string of this branch closes it.
          p.BeginLibImage(kPicJrnlNote);
          p.Write(" style=\"cursor:pointer;\" onclick=\"" +
                  Escape(BuildOpenSubWindowScript(
                             NodePageUrl(resource->ChildById(kRessInfo), 10),
                             "WInfo" + IntToStr(static_cast<int32_t>(resource->Serial())),
                             static_cast<int16_t>(width), static_cast<int16_t>(height), true, true),
                         kEscapeHtmlAttribute) +
                  "\"></td>");
        } else {
          EmitEmptyTdStyled("");
        }
        break;
      case kJrnlColSiteLink: {
        // An empty address covers all the cases without a link: option off, source not a resource,
        // no address, or a script address.
        const std::string url = ShowSiteLink && resource != nullptr ? SiteLinkOf(*resource) : std::string();
        if (url.empty()) {
          EmitEmptyTdStyled("");
          break;
        }
        p.Write("<td style=\"text-align:center;\">");
        p.WritePictureLink(MakePageUrl(url), GetText(kTextJrnlColSiteLink) + "..." + url, kPicJrnlSiteLink,
                           ActorMode() && !LinkTarget.empty() ? std::string_view(LinkTarget) : "_blank");
        p.Write("</td>");
        break;
      }
      case kJrnlColErase:
        if (!CanErase) {
          EmitEmptyTdStyled("");
          break;
        }
        p.Write("<td style=\"text-align:center;\">");
        // The link posts the request after a confirmation, because the server erases only for a
        // POST.
        if (EraseLinks)
          p.WriteConfirmImageLink(kPicJrnlErase, PostUrlScript(BuildEventActionUrl("EvKill", e.ID)),
                                  GetText(kTextJrnlEraseOneQuestion), GetText(kTextJrnlClickErase));
        else
          p.WriteLibImage(kPicJrnlErase, "");
        p.Write("</td>");
        break;
      case kJrnlColSynoptic: {
        // The synoptic page the event's resource links to, opened beside the journal.
        TNod* view = ShowSynopticLink && resource != nullptr ? GetResourceSynoptic(*resource) : nullptr;
        if (view == nullptr) {
          EmitEmptyTdStyled("");
          break;
        }
        p.Write("<td style=\"text-align:center;\">");
        p.WritePictureLink(MakePageUrl(GetUrlPath(view)), GetText(kTextJrnlColSynoptic), kPicJrnlSynoptic,
                           ActorMode() && !LinkTarget.empty() ? std::string_view(LinkTarget) : "_blank");
        p.Write("</td>");
        break;
      }
      case kJrnlColRessNum:
        EmitEmptyTdStyled("");
        break;
      // Each id in kColumns has a case above, so a column added through AddColumnById does not get
      // here. A new column without a case would leave its rows one cell short.
      default:
        break;
    }
  }
  p.Write("</tr>");
  if (!ActorMode()) {
    p.FontStyleAttribute = saved_attribute;
    p.FontStyleDeclarations = saved_declarations;
  }
}

// Writes the header picture that acknowledges or deletes all listed events after a confirmation.
// The role is 4 or 5, as in kActJrnlRoleAckAll and kActJrnlRoleKillAll; an actor's link carries
// the role, the journal page's link the parameter set to 1.
void THTMLGridJrnl::WriteAllHeader(int32_t role, std::string_view parameter, int32_t picture, uint32_t title,
                                   uint32_t question) {
  THTMLBuffer& p = *PageBuffer();
  std::string script;
  const std::string saved = p.Query;
  // Erasing is posted (the server erases only for a POST); acknowledging is an ordinary request.
  const bool post = role == 5;
  auto go = [post](const std::string& url) {
    return post ? PostUrlScript(url) : "self.location.href='" + Escape(url, kEscapeScriptQuotes) + "'";
  };
  if (ActorMode()) {
    // For a read-only actor the script stays empty, though the picture is still written.
    if (ActorCall()->ReadOnly == 0) script = go(ActorActionUrl(p, *ActorCall(), role));
  } else {
    p.SetParamInt(parameter, 1);
    script = go(PageUrl());
  }
  p.Query = saved;
  p.WriteConfirmImageLink(picture, script, GetText(question), GetText(title));
}

void THTMLGridJrnl::WriteColumnHeader(int index) {
  TGridColumn column;
  if (!GetColumn(index, column)) return;
  // The acknowledge and erase columns show their "all" action in place of a caption, and nothing
  // when the user lacks the level or the action is off; the base header is skipped either way.
  if (column.Id == kJrnlColAck) {
    if (AckAllHeader && UserLevelAtLeast(2))
      WriteAllHeader(4, "EvAcqAll", kPicJrnlAckAll, kTextJrnlAckAll, kTextJrnlAckAllQuestion);
    return;
  }
  if (column.Id == kJrnlColErase) {
    if (CanErase)
      WriteAllHeader(5, "EvKillAll", kPicJrnlEraseAll, kTextJrnlEraseAll, kTextJrnlEraseAllQuestion);
    return;
  }
  THTMLGrid::WriteColumnHeader(index);
}

void THTMLGridJrnl::WriteTitleExtras() {
  THTMLGrid::WriteTitleExtras();
  // The export button belongs to actor mode only; its popup is given the actor's number so that it
  // can name the list to export.
  if (!ActorMode()) return;
  THTMLBuffer& p = *PageBuffer();
  p.Write("<td>");
  p.WriteScriptButton(
      p.BuildPopupScript(p.CurrentNode, 13, "ITEM=C_0002" + IntToStrPad(ActorCall()->ActorNumber, 4),
                         ElementIdOf(this), 100, 300, true),
      GetText(kTextJrnlExport), 10, "");
  p.Write("</td>");
}

// Works on the grid's items, so FillItems has to run first and events outside the current filters
// are left alone. Without a journal or a user account nothing is acknowledged.
void THTMLGridJrnl::AcknowledgeAll(TNod* user) {
  TUserAccount* account = AsUserAccount(user);
  if (Journal == nullptr || account == nullptr) return;
  // Built once before the loop, so all events acknowledged together carry the same user and time.
  const std::string text = account->Identity() + ":" + FormatSecs(NowLocal(), 8);
  // These are all of the user's groups, not the grid's Groups: in a list narrowed to one group, an
  // event is still acknowledged for the user's other groups.
  const TAttribSet groups = UserJournalGroups(user);
  for (TObjQueue* item : Items()) {
    const int32_t id = JrnlItemId(item);
    if (Journal->HasEvent(id)) Journal->AcknowledgeForGroups(id, groups, text);
  }
}

// ---- export

namespace {

// Works on ranges of column ids, so it depends on the numeric order of the kJrnlCol constants;
// renumbering them or adding one inside a range changes what is exported.
constexpr bool Exported(int32_t id) {
  return (id >= kJrnlColDateRec && id <= kJrnlColKind) || (id >= kJrnlColEquipment && id <= kJrnlColAck);
}

uint32_t ExportHeader(int32_t id) {
  const TJrnlColumnInfo* c = ColumnInfo(id);
  // The exported cells of this column hold yes or no, so the heading asks whether the event is
  // acknowledged instead of using the icon column's text.
  if (id == kJrnlColAck) return kTextJrnlAcknowledged;
  return c != nullptr ? c->Caption : 0;
}

}  // namespace

// A null event writes the heading line. Headings and values go through the same column loop, which
// keeps them aligned.
void THTMLGridJrnl::WriteExportLine(TBuffer& target, const TJrnlEvent* e) {
  std::string line;
  TGridColumn column;
  for (int i = 1; GetColumn(i, column); ++i) {
    if (!Exported(column.Id)) continue;
    // The tab goes before each cell, so every line starts with one: three columns give tab A tab B
    // tab C.
    line.push_back('\t');
    if (e == nullptr) {
      line += ExportCell(GetText(ExportHeader(column.Id)));
      continue;
    }
    std::string value;
    switch (column.Id) {
      case kJrnlColDateRec:
        value = FormatSecs(e->DateRec, 2);
        break;
      case kJrnlColDateOrg:
        value = FormatSecs(e->DateOrg, 2);
        break;
      case kJrnlColURL:
        value = e->URL.Str();
        break;
      case kJrnlColSite:
        // When the journal's site flag is off the value stays empty, but the cell is still written
        // and holds the column's place.
        if (Journal->SiteFlag()) value = e->Site.Str();
        break;
      case kJrnlColCaption:
        value = e->Caption.Str();
        break;
      case kJrnlColState:
        value = e->State.Str();
        break;
      case kJrnlColKind:
        value = std::string(1, EventTypeChar(*e));
        break;
      case kJrnlColEquipment:
        value = EquipmentLabelOf(e->Family);
        break;
      case kJrnlColZone:
        value = ZoneLabelOf(e->Zone.View());
        break;
      case kJrnlColClass:
        value = ClassLabelOf(e->Class);
        break;
      case kJrnlColDiffusion:
        value = GetText(ShowDiffusion && e->Diffusion != 0 ? kTextJrnlYes : kTextJrnlNo);
        break;
      case kJrnlColToDo:
        value = e->Consigne.Str();
        break;
      case kJrnlColAckInfo:
        value = e->AckInfo.Str();
        break;
      case kJrnlColAction:
        value = e->Action.Str();
        break;
      case kJrnlColAck:
        // "Yes" means nothing is pending for the grid's groups, which includes an event that
        // shares no group with them.
        value = GetText(IsPendingForGrid(*e) ? kTextJrnlNo : kTextJrnlYes);
        break;
      default:
        break;
    }
    line += ExportCell(value);
  }
  line += "\r\n";
  target.AppendStr(line);
}

// Exports the items already in the grid, so FillItems has to run before it. With no items the
// result is the heading line alone.
void THTMLGridJrnl::ExportText(TBuffer& target) {
  if (Journal == nullptr) return;
  WriteExportLine(target, nullptr);
  TJrnlEvent e;
  for (TObjQueue* item : Items())
    if (Journal->ReadEvent(e, JrnlItemId(item))) WriteExportLine(target, &e);
}

// ---- the preference properties

TNodPropGridPrefJrnl::TNodPropGridPrefJrnl() {
  // One slot for each of the 22 columns in kColumns, so a user can show them all at once.
  SlotCount = 22;
  ColumnBound = kJrnlColumnBound;
  Small = true;
  Bold = false;
  // The default columns in display order; the slots after these eleven are not set here.
  const uint8_t defaults[] = {kJrnlColAck,      kJrnlColDiffusion,  kJrnlColDateOrg, kJrnlColCaption,
                              kJrnlColState,    kJrnlColJointFiles, kJrnlColNote,    kJrnlColSynoptic,
                              kJrnlColSiteLink, kJrnlColErase,      kJrnlColRessNum};
  for (size_t i = 0; i < std::size(defaults); ++i) Slots[i] = defaults[i];
}

std::string TNodPropGridPrefJrnl::ColumnKey(int column) const {
  const TJrnlColumnInfo* c = ColumnInfo(column);
  return c != nullptr ? c->Key : "";
}

int32_t TNodPropGridPrefJrnl::ColumnCaptionId(int column) const {
  const TJrnlColumnInfo* c = ColumnInfo(column);
  return c != nullptr ? static_cast<int32_t>(c->Caption) : 0;
}

// Slots are numbered from 1, so slot 1 is Slots[0], and a slot outside both limits is ignored. The
// column is held to 0..255 because it is stored in a byte.
void TNodPropGridPrefJrnl::SetColumnSlot(int slot, int column) {
  if (slot >= 1 && slot <= SlotCount && slot <= kGridPrefSlots)
    Slots[slot - 1] = static_cast<uint8_t>(std::clamp(column, 0, 255));
}

TNodPropGridPrefJrnlAct::TNodPropGridPrefJrnlAct() {
  // The base constructor has already filled the defaults, and this empties the slots of diffusion,
  // attached files, note, synoptic and site link. The numbers are positions in that default list,
  // so reordering it means changing them too.
  for (int slot : {2, 6, 7, 8, 9}) Slots[slot - 1] = 0;
}
