// The journal's pages: the event list and its ongoing-events variant, the joint files of an event, the
// selection changes of the filter panel, the selection panel itself and the journal tab of resource pages.
#include "services/journal/journal_pages.h"

#include <algorithm>
#include <string>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/session_nodes.h"
#include "kit/tree.h"
#include "resources/resource.h"
#include "services/journal/event_texts.h"
#include "services/journal/journal.h"
#include "services/journal/journal_grid.h"
#include "services/journal/journal_menu.h"
#include "services/journal/journal_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/sets/node_sets.h"

namespace {

constexpr int32_t kPicExportButton = 20470;
constexpr int32_t kPicWholeLog = 357696;

// The selection choices, in the order of the session variables.
enum : int { kSelItemSet, kSelGroup, kSelEquipment, kSelZone, kSelAck, kSelPJ, kSelDiffusion, kSelDate };
// This array and kSelDefaults are indexed by the enum above, so a new choice needs an entry at the
// same position in both. The date must stay last: the loops run up to kSelDate, and clearing stops
// at kSelDiffusion just before it.
constexpr const char* kSelNames[] = {"ItemSet", "Group", "Equipment", "Zone",
                                     "Ack",     "PJ",    "Diffusion", "Date"};
// The applied value of a choice that has no pending value (nullptr: none).
constexpr const char* kSelDefaults[] = {nullptr, "-1", "-1", nullptr, "0", "0", "0", "0"};

// The trailing "N" marks the pending variable; the same name without it is the applied one. For
// the zone of the ongoing list this gives "JrnlECZoneN", applied as "JrnlECZone".
std::string Pending(int choice, bool ongoing) {
  return JournalVarName(kSelNames[choice], ongoing) + "N";
}

// Copies the pending choices of both lists into their applied variables.
void ApplySelection(THTMLBuffer& p) {
  // Both lists are handled even though a request changes the pending values of one; for the other
  // this copies its stored choices again.
  for (bool ongoing : {false, true}) {
    for (int c = kSelItemSet; c <= kSelDate; ++c) {
      const std::string applied = JournalVarName(kSelNames[c], ongoing);
      std::string value;
      // A pending value wins, then the default, and a choice with neither loses its applied
      // variable. With no pending group, the applied group becomes "-1"; with no pending zone, the
      // applied zone is deleted.
      if (p.GetSessionVar(applied + "N", "", 255, value))
        p.SetSessionVar(applied, value);
      else if (kSelDefaults[c] != nullptr)
        p.SetSessionVar(applied, kSelDefaults[c]);
      else
        p.DeleteSessionVar(applied);
    }
  }
}

// Services 4 and 5: stores the pending choices the query carries, then applies them.
void ChangeSelection(THTMLBuffer& p, bool ongoing) {
  p.DeleteSessionVar("ZIRClass");
  // Clearing takes precedence over any choice in the same query, which is then not read. It
  // concerns one list only, and also drops the pending free begin and end dates.
  if (p.HasParam("JrnlClear")) {
    for (int c = kSelItemSet; c <= kSelDiffusion; ++c) p.DeleteSessionVar(Pending(c, ongoing));
    p.SetSessionVar(Pending(kSelDate, ongoing), "0");
    p.DeleteSessionVar(JournalVarName("FreeDateBegN", ongoing));
    p.DeleteSessionVar(JournalVarName("FreeDateEndN", ongoing));
  } else if (!p.HasParam("JrnlApply")) {
    // Reached only without JrnlClear and JrnlApply; JrnlApply alone applies what is already
    // pending. Choices absent from the query keep their pending value.
    for (int c = kSelItemSet; c <= kSelDate; ++c) {
      const std::string name = Pending(c, ongoing);
      std::string value;
      if (!p.GetParam(name, value)) continue;
      if (c == kSelItemSet || c == kSelZone) {
        // Only a parameter that resolves to a node of the required class is stored; otherwise the
        // pending choice is dropped, which lifts the filter. A zone must be an alarm zone, while
        // the item set may be any node, since sets, sites and the root share that choice.
        TNod* node = p.GetParamNode(name, c == kSelZone ? ClassTNodAttribZone : ClassTNod);
        if (node != nullptr)
          SetSessionVarNode(p, name, node);
        else
          p.DeleteSessionVar(name);
      } else if (c == kSelGroup || c == kSelEquipment) {
        const int32_t n = StrToInt(value);
        // The round trip through IntToStr accepts only the plain form of a number: "7" is stored,
        // while "07" converts to 7 but differs from "7" and is dropped. -1 is accepted because the
        // root items send it.
        if (n >= -1 && n < kAttribMax && Trim(value) == IntToStr(n))
          p.SetSessionVarInt(name, n);
        else
          p.DeleteSessionVar(name);
      } else {
        // JournalFilterValue turns text that is not a number in 0..255 into 0, so such input means
        // no filter.
        p.SetSessionVar(name, IntToStr(JournalFilterValue(value)));
      }
      p.RemoveParam(name);
    }
  }
  p.RemoveParam("JrnlClear");
  p.RemoveParam("JrnlApply");
  // Runs on every path, so clearing and choosing take effect in this same request.
  ApplySelection(p);
}

// The lines per page of "ITEM": clamped to 2..10000; 0 (the grid's own) without it.
int32_t LinesPerPage(const THTMLBuffer& p) {
  std::string value;
  if (!p.GetParam("ITEM", value) || Trim(value).empty()) return 0;
  // An explicit 0 does not select the grid's own size: "0" and "1" both become 2, and 50000
  // becomes 10000.
  return std::clamp(StrToInt(value), 2, 10000);
}

}  // namespace

// Erases a single event itself, but for "EvKillAll" only returns whether the erasure is granted.
// The callers pass that on to the grid as CustomRows, because which events are listed is known
// only there.
bool HandleEventKillFields(THTMLBuffer& p, TNodJrnl& journal) {
  // Events are erased only by the confirmed POST of the grid's erase pictures.
  const bool allowed = UserLevelAtLeast(4) && RequestMayAct();
  if (p.HasParam("EvKill")) {
    // The id is taken from the request even when erasing is not allowed.
    const int32_t id = p.TakeParamInt("EvKill");
    if (allowed) journal.DeleteEvent(id);
  }
  // The presence must be noted before the parameter is removed. The removal happens whether or not
  // the request is allowed.
  const bool all = p.HasParam("EvKillAll");
  p.RemoveParam("EvKillAll");
  return all && allowed;
}

// Acknowledging needs level 2, against level 4 for erasing, and is recorded with the page's user.
void HandleEventAckField(THTMLBuffer& p, TNodJrnl& journal) {
  if (!p.HasParam("EvAcq")) return;
  const int32_t id = p.TakeParamInt("EvAcq");
  if (UserLevelAtLeast(2)) journal.AcknowledgeEvent(id, p.User);
}

// Writes a short event list for one node. The filters of the journal page are not read here, so a
// choice made in the filter panel does not narrow this list.
void WriteNodeJournalGrid(THTMLBuffer& p, TNod& node, bool erase_all) {
  TNodJrnl* journal = Jrnl();
  if (journal == nullptr) return;
  HandleEventAckField(p, *journal);
  // The call must stay on the left of the "or": it also erases a single event and removes its
  // parameters, which would be skipped if erase_all were tested first.
  const bool kill_all =
      HandleEventKillFields(p, *journal) || (erase_all && UserLevelAtLeast(4) && RequestMayAct());
  TJrnlGridOptions options;
  options.PageSize = 8;
  options.NoSortLinks = true;
  options.DefaultSort = -kJrnlColID;
  options.ToDate = kJrnlOpenEnd;
  // The grid intersects this set with the user's journal groups, so a full set leaves only the
  // user's own restriction.
  AttribSetFill(options.Groups);
  auto* grid = new THTMLGridJrnl(&node, nullptr, journal, options);  // owned by the page
  // The Info child's page shows the events of its resource.
  const bool info =
      node.Id() == kRessInfo && node.Parent() != nullptr && node.Parent()->IsOfClass(ClassTNodRess);
  // On the Info child the events belong to its parent resource; any other node is its own source.
  grid->SourceResource = info ? node.Parent() : &node;
  // The cast gives null when the child is missing or of another class, and the grid then keeps its
  // own columns.
  if (auto* prefs = dynamic_cast<TNodPropGridPref*>(journal->ChildById(kJrnlPrefJrnl)))
    grid->ApplyColumnPrefs(*prefs);
  grid->CustomRows = kill_all;
  grid->Prepare();
  grid->Render();
}

// ---- the journal's own pages

void TNodJrnl::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // Joint files have their own pages; every other service ends in WriteEventList.
  switch (p.PageCode) {
    case kJrnlServiceJointFiles:
      WriteJointFilesPage(p);
      return;
    case kJrnlServiceJointFile:
      ServeJointFile(p);
      return;
    case kJrnlServiceSelectList:
    case kJrnlServiceSelectOngoing:
      ChangeSelection(p, p.PageCode == kJrnlServiceSelectOngoing);
      // The select services have no page of their own. The code is set to one of the two list
      // services because WriteEventList and GetMenuScript read it to tell the lists apart.
      p.PageCode = p.GetSessionVarInt("JrnlService", 0) == kJrnlServiceOngoing ? kJrnlServiceOngoing
                                                                               : kJrnlServiceList;
      WriteEventList(p);
      return;
    default:
      p.SetSessionVarInt("JrnlService", p.PageCode == kJrnlServiceOngoing ? 1 : 0);
      // An unknown page code is shown as the plain list.
      if (p.PageCode != kJrnlServiceOngoing) p.PageCode = kJrnlServiceList;
      WriteEventList(p);
      return;
  }
}

// Runs the requested actions first, then builds the grid, and finally sends either the exported
// text or the page. Single acknowledgements and erasures come before the grid is prepared, so that
// it lists the journal as they left it.
void TNodJrnl::WriteEventList(THTMLBuffer& p) {
  const bool ongoing = p.PageCode == kJrnlServiceOngoing;
  HandleEventAckField(p, *this);
  const bool kill_all = HandleEventKillFields(p, *this);
  const int32_t lines = LinesPerPage(p);
  bool export_asked = false;
  if (p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (p.NextPostedAction(value, code)) {
      // Clearing the whole journal needs write permission on the page in addition to level 4.
      if (code == kJrnlActionClearAll && UserLevelAtLeast(4) && p.WritePermission) ClearAll();
      if (code == kJrnlActionExport) export_asked = true;
      // The refresh button is a toggle: each post flips the stored flag, which counts as off when
      // it is not set.
      if (code == kJrnlActionRefresh)
        p.SetSessionVarByte("JrnlRefresh", !p.GetSessionVarBool("JrnlRefresh", false));
    }
  }
  TJrnlGridOptions options;
  options.PageSize = lines;
  options.OngoingOnly = ongoing;
  options.FromDate = 1;
  options.ToDate = kJrnlOpenEnd;
  options.ShowDiffusion = options.ShowAttachedFiles = options.ShowNote = options.ShowSynopticLink =
      options.ShowSiteLink = true;
  options.AckAllAllowed = UserLevelAtLeast(3);
  AttribSetFill(options.Groups);
  auto* grid = new THTMLGridJrnl(this, nullptr, this, options);  // owned by the page
  grid->ReadPostedFilter();
  auto* prefs = dynamic_cast<TNodPropGridPref*>(ChildById(kJrnlPrefJrnl));
  if (prefs != nullptr) grid->ApplyColumnPrefs(*prefs);
  grid->CustomRows = kill_all;
  // The filters have to be in the grid before Prepare, which the item count, the acknowledgement
  // of all and the export below depend on.
  grid->ReadSessionFilters(ongoing);
  grid->Prepare();
  // Acts on the listed events, hence after Prepare. The request counts only when the grid has the
  // header link for it and the user may acknowledge; the parameter is removed either way.
  if (p.GetParamInt("EvAcqAll") == 1 && grid->AckAllHeader && grid->CanAcknowledge)
    grid->AcknowledgeAll(p.User);
  p.RemoveParam("EvAcqAll");
  // The text replaces whatever the page holds, and the return keeps the HTML of the list out of
  // the download.
  if (export_asked) {
    TBuffer text(4096, 4096);
    grid->ExportText(text);
    p.Clear(true);
    p.Append(text.Data(), text.Size());
    p.SetDownload(kContentText, "JRNL", true, "Txt");
    return;
  }
  p.Clear(false);
  p.MarkGridPresent();
  if (UserLevelAtLeast(3) && prefs != nullptr)
    p.AddHeaderPopupButton(static_cast<int32_t>(prefs->GetIconPos()), static_cast<int32_t>(kTextTableSetup),
                           "", "WPrefJrnl", 500, 300, true, prefs, 0);
  p.AddHeaderSubmitButton(kPicExportButton, GetText(kTextJrnlExport), kJrnlActionExport);
  p.AddAutoRefreshButton("JrnlRefresh", 30, kJrnlActionRefresh);
  // The title shows listed events against all events of the journal: 12 listed out of 340 ends in
  // "(12/340)".
  const std::string title = GetText(ongoing ? kTextJrnlInRun : kTextJrnlEventsLog) + " (" +
                            IntToStr(grid->ItemCount()) + "/" + IntToStr(EventCount()) + ")";
  p.BeginHeaderForm(title, static_cast<int32_t>(GetIconPos()), this, p.PageCode, 0, true);
  grid->Render();
  p.CloseAllTables();
}

void TNodJrnl::WriteJointFilesPage(THTMLBuffer& p) {
  const int32_t id = p.GetParamInt("EvID");
  TJrnlEvent e;
  // An unknown event, or one without joint files, closes the window instead of showing an empty
  // table.
  if (!ReadEvent(e, id) || CountJointFiles(id) < 1) {
    p.WriteSelfClosingPage();
    return;
  }
  p.Clear(false);
  p.BeginPlainForm(GetText(kTextJrnlEvent) + " #" + IntToStr(id), this, kJrnlServiceJointFiles, 0, true,
                   false);
  p.BeginTableRightCol(300, 23);
  p.WriteLabelNoteRow(GetText(kTextEventOriginDate), FormatSecs(e.DateOrg, 2));
  p.WriteLabelNoteRow(GetText(kTextEventLegend), e.Caption.View());
  p.WriteLabelNoteRow(GetText(kTextEventStatus), e.State.View());
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextJrnlColJointFiles));
  const TBuffer* data = nullptr;
  std::string name;
  uint8_t kind = 0;
  // Joint files are numbered from 1 and the loop ends at the first number that yields none, so a
  // gap would hide the files after it. Only the name is used here.
  for (int32_t n = 1; GetJointFile(id, n, data, name, kind); ++n) {
    p.BeginLabelRow(IntToStr(n));
    // The link carries the event id and the file number, the two values ServeJointFile reads back:
    // the second file of event 57 gives "EvID=57&EvJFileID=2&".
    p.WriteLink(p.NodeUrlWithParams(this, kJrnlServiceJointFile,
                                    "EvID=" + IntToStr(id) + "&EvJFileID=" + IntToStr(n) + "&"),
                name, 0, true, 0, 0, "FrJFile");
    p.EndLabelRow();
  }
  p.WriteFillerRowAndEndTable();
}

void TNodJrnl::ServeJointFile(THTMLBuffer& p) {
  const int32_t id = p.GetParamInt("EvID");
  const TBuffer* data = nullptr;
  std::string name;
  uint8_t kind = 0;
  // The order of the tests matters: data is filled by GetJointFile, so its null test has to come
  // after that call.
  if (CountJointFiles(id) < 1 || !GetJointFile(id, p.GetParamInt("EvJFileID"), data, name, kind) ||
      data == nullptr) {
    p.WriteSelfClosingPage();
    return;
  }
  // The page is emptied first so that the response consists of the file's bytes alone.
  p.Clear(true);
  p.Append(data->Data(), data->Size());
  p.SetDownload(kContentText, name, false, "");
}

// Writes the selection panel straight into the current page and returns an empty script. The page
// code decides both the service the links call and the session names they use, so a choice made
// beside the ongoing list changes that list's filters.
std::string TNodJrnl::GetMenuScript() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return std::string();
  THTMLBuffer& p = *page;
  const bool ongoing = p.PageCode == kJrnlServiceOngoing;
  const int32_t code = ongoing ? kJrnlServiceSelectOngoing : kJrnlServiceSelectList;
  auto name = [&](int choice) { return Pending(choice, ongoing); };
  p.BeginSlideGroup(0, 0, 0);
  p.BeginSlidePanel(static_cast<int32_t>(kTextJrnlSelection), 0, true, 0, false);
  WriteJournalCancelTree(*this, code);
  // The selection tree: the whole journal, the node sets, then the sites.
  auto* tree = new THTMLTree(this, nullptr, GetText(kTextJrnlSelection), false, true, "WMain");  // page-owned
  // Read with the general node class because this one choice may hold a set, a site or the root;
  // the same pointer then marks the selected item in all branches.
  const TNod* chosen = GetSessionVarNode(p, name(kSelItemSet), nullptr, ClassTNod);
  // The whole journal is selected exactly when no pending node is found, and its empty value is
  // the one that lifts the filter.
  TTreeItem* top = tree->AddItem(nullptr, GetText(kTextJrnlWholeLog),
                                 p.NodeUrlWithParams(this, code, AppendUrlParam(name(kSelItemSet), "")),
                                 kPicWholeLog, chosen == nullptr, true, "", 0);
  if (TNodFolderSet* sets = SetFolder()) {
    for (TNod* c = sets->FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (!c->IsOfClass(ClassTNodSet)) continue;
      tree->AddItem(top, c->GetLabel(),
                    p.NodeUrlWithParams(this, code, AppendUrlParamNodeName(name(kSelItemSet), c)),
                    static_cast<int32_t>(c->GetIconPos()), c == chosen, true, c->GetPath(), 0);
    }
  }
  // This call also renders the tree, so the node sets have to be added before it.
  WriteJournalSiteItems(*tree, top, false, name(kSelItemSet), code, *this, chosen);
  WriteJournalAttributeTrees(*this, code, name(kSelGroup), name(kSelZone), name(kSelEquipment));
  WriteJournalEventTrees(*this, code, name(kSelAck), name(kSelDiffusion), name(kSelPJ));
  WriteJournalDateTree(*this, code, name(kSelDate));
  p.EndSlidePanel();
  p.EndSlideGroup();
  return std::string();
}
