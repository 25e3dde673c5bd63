/*
 * Records events for nodes, filters, sorts, acknowledges and exports them, and hands out the next
 * event for a user's groups. The store methods here hold nothing, so the rest works on what a
 * derived class supplies through them. Searches share criteria_, set_ and current_: group and set
 * filters are given first, a find call starts the search, current_ holds the event found, and
 * EndSearch resets all three. One search therefore runs at a time, and whatever is needed from
 * current_ must be copied before EndSearch.
 */
#include "services/journal/journal.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/menu_entries.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/journal_hooks.h"
#include "resources/resource_pages.h"
#include "services/journal/event_texts.h"
#include "services/journal/journal_grid.h"
#include "services/journal/journal_pages.h"
#include "services/journal/journal_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"
#include "tree/system/system_node.h"

ORVO_NOD_CLASS_DEFINE(TNodJrnl, TNodVarBoolean,
                      NodInfo(kKindBoolean, kJrnlClassId, kNodDefaultIcon, kTextJournal), nullptr);

// constinit makes this ready before any dynamic initializer runs, so hooks can be installed during
// static initialization.
constinit TJournalPublishHooks JournalPublishHooks;

namespace {

// Not owned. It points to the journal created last and is null before the first creation and after
// that journal is freed.
TNodJrnl* TheJrnl = nullptr;

// The publication line is held to this many characters; the label and the status text are shortened to
// make room.
constexpr size_t kPublicationMax = 128;

// Ids tried one by one when the last id of a user is no longer stored.
int32_t FirstStorableId(int32_t last_id, int32_t journal_last_id, int32_t event_max) {
  // With a last id of 500 and room for 100 events, the oldest id that can remain is 401: a mark at
  // 10 starts at 401, a mark at 450 starts at 451.
  return std::max(last_id + 1, journal_last_id - event_max + 1);
}

// Three-way text comparison, case-insensitive, letters alphabetically.
int CompareTexts(std::string_view a, std::string_view b) {
  return CompareTextLocale(a, b);
}

int CompareInts(int64_t a, int64_t b) {
  // Comparing instead of subtracting avoids overflow on distant values.
  return a == b ? kJrnlCompareEqual : a > b ? kJrnlCompareGreater : kJrnlCompareSmaller;
}

// A missing folder, an empty path and an unknown zone all give an empty label, so such events
// count as equal in the zone sort.
std::string ZoneLabel(std::string_view path) {
  TNod* folder = ZoneFolder();
  if (folder == nullptr || path.empty()) return std::string();
  TNod* zone = FindByPath(folder, path);
  return zone != nullptr ? zone->GetLabel() : std::string();
}

// The maintenance page's "clear journal" button.
bool ClearRunningJournal() {
  if (TheJrnl == nullptr) return false;
  TheJrnl->ClearAll();
  return true;
}

// A text criterion: the text occurs in the field, ignoring case; an empty text occurs nowhere.
bool Occurs(std::string_view text, std::string_view field) {
  return !text.empty() && ContainsText(text, field);
}

}  // namespace

TNodJrnl* Jrnl() {
  return TheJrnl;
}

// Repeats the cleanup of the Free stage for a node destroyed without passing through it. The test
// on TheJrnl keeps an older journal from removing the hooks of a newer one.
TNodJrnl::~TNodJrnl() {
  if (TheJrnl == this) {
    TheJrnl = nullptr;
    ClearJournalHook.Remove();
    ResourceJournalHooks.JournalGrid.Remove();
  }
  if (RunningJournal() == this) SetRunningJournal(nullptr);
}

// These values must stay in step with those given to ORVO_NOD_CLASS_DEFINE.
TNodInfo TNodJrnl::GetInfo() const {
  return NodInfo(kKindBoolean, kJrnlClassId, kNodDefaultIcon, kTextJournal);
}

void TNodJrnl::HandleStage(uint8_t stage) {
  // The base class handles the stage first, so the values set below on creation are the ones that
  // remain.
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // A second journal takes over these globals and hooks; the Free stage of the first then
      // leaves them alone.
      TheJrnl = this;
      SetRunningJournal(this);
      ClearJournalHook.Install(&ClearRunningJournal);
      ResourceJournalHooks.JournalGrid.Install(&WriteNodeJournalGrid);
      value_ = true;
      event_old_ = true;
      event_max_ = kJrnlEventMaxDefault;
      // While this is false, RecordEvent and NextEventForGroups refuse to work.
      loaded_ = false;
      DeclareProperty(kJrnlBackUp, ClassTNodPropProcedure, 0xA7, 0);
      DeclareProperty(kJrnlEventClear, ClassTNodPropProcedure, 0xA7, 0);
      DeclareProperty(kJrnlDateRecGMT, ClassTNodPropVirtualBoolean, 0xBF, 0);
      DeclareProperty(kJrnlDateRecLast, ClassTNodPropVirtualString, 0x97, 0);
      DeclareProperty(kJrnlEventOld, ClassTNodPropVirtualBoolean, 0xB7, 0);
      DeclareProperty(kJrnlEventMax, ClassTNodPropVirtualLong, 0xBF, 0);
      DeclareProperty(kJrnlEventCount, ClassTNodPropVirtualLong, 0x97, 0);
      DeclareProperty(kJrnlExport, ClassTNodPropVirtualBLOB, 0x9F, 0);
      DeclareProperty(kJrnlPrefJrnl, ClassTNodPropGridPrefJrnl, kNodDeclaredCarried, 0);
      break;
    case kNodStageStart:
      // The flag tells whether events of other sites are known; RecordEvent raises it later, at
      // the first event whose site is not our own.
      site_flag_ = EventSitesRegisteredHook();
      if (TheJrnl == this) {
        AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupView, 1, 1, kJrnlServiceList, kTextJournal));
        AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupView, 1, 1, kJrnlServiceOngoing, kTextJrnlMenuOngoing));
      }
      SetCyclic(true);
      ResetFilter();
      break;
    case kNodStageFree:
      // Set before unsubscribing: SourceEvent then returns at once and cannot erase from watched_
      // while the loop walks through it.
      closing_ = true;
      for (TNod* node : watched_) node->Unsubscribe(NodeListener<&TNodJrnl::SourceEvent>(this));
      watched_.clear();
      RemoveMenuEntriesOf(this);
      if (TheJrnl == this) {
        TheJrnl = nullptr;
        ClearJournalHook.Remove();
        ResourceJournalHooks.JournalGrid.Remove();
      }
      if (RunningJournal() == this) SetRunningJournal(nullptr);
      break;
    default:
      break;
  }
}

std::string TNodJrnl::GetChildName(int32_t id) const {
  switch (id) {
    case kJrnlBackUp:
      return "BackUp";
    case kJrnlEventClear:
      return "EventClear";
    case kJrnlDateRecGMT:
      return "DateRecGMT";
    case kJrnlDateRecLast:
      return "DateRecLast";
    case kJrnlEventOld:
      return "EventOld";
    case kJrnlEventMax:
      return "EventMax";
    case kJrnlEventCount:
      return "EventCount";
    case kJrnlExport:
      return "Export";
    case kJrnlPrefJrnl:
      return "PrefJrnl";
    default:
      return TNodVarBoolean::GetChildName(id);
  }
}

bool TNodJrnl::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kJrnlDateRecGMT:
      ValueFromBool(value, date_rec_gmt_);
      return true;
    case kJrnlDateRecLast:
      ValueFromTime(value, static_cast<uint32_t>(date_rec_last_));
      return true;
    case kJrnlEventOld:
      ValueFromBool(value, event_old_);
      return true;
    case kJrnlEventMax:
      ValueFromLong(value, event_max_);
      return true;
    case kJrnlEventCount:
      ValueFromLong(value, event_count_);
      return true;
    case kJrnlExport:
      // The buffer is created on the first read and emptied on each one, so exports do not pile
      // up. Reading this property runs a search and ends it, which also ends a search already in
      // progress.
      if (!export_) export_ = std::make_unique<TBuffer>();
      export_->Clear();
      ExportText(export_.get(), nullptr, 0, 0);
      ValueFromBlob(value, export_.get());
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodJrnl::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kJrnlDateRecGMT:
      StoreChildBoolean(*this, id, value, date_rec_gmt_);
      return true;
    case kJrnlEventOld:
      StoreChildBoolean(*this, id, value, event_old_);
      return true;
    case kJrnlEventMax: {
      // A value out of range is clamped, not refused. The change is announced only when the
      // clamped result differs, so writing beyond a limit already in force stays silent.
      const int32_t max = std::clamp(ValueAsLong(value), kJrnlEventMaxLow, kJrnlEventMaxHigh);
      if (max != event_max_) {
        event_max_ = max;
        ChildChanged(kJrnlEventMax);
      }
      return true;
    }
    // Returning true marks the write as handled, so the base class does not see it and the value
    // stays as it was.
    case kJrnlDateRecLast:
    case kJrnlEventCount:
    case kJrnlExport:
      return true;  // read only
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

// The two procedure children act when they turn true; falling back to false does nothing. BackUp
// merely leaves a request in save_request_, while EventClear clears within this call. Neither
// reaches the base class.
void TNodJrnl::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    if (node->Id() == kJrnlBackUp) {
      if (GetAsBoolean(*node)) save_request_ = true;
      return;
    }
    if (node->Id() == kJrnlEventClear) {
      if (GetAsBoolean(*node)) ClearAll();
      return;
    }
  }
  TNodVarBoolean::NodeChanged(node);
}

// ---- the event store: nothing here

void TNodJrnl::AddEvent(TJrnlEvent& event) {
  // RecordEvent takes an id of 0 to mean that the event was not stored.
  event.ID = 0;
}
bool TNodJrnl::FindFirst(bool, TNod*, int32_t, int32_t, uint8_t, uint8_t, int32_t) {
  return false;
}
bool TNodJrnl::FindNext() {
  return false;
}
bool TNodJrnl::EndSearch() {
  // Callers rely on this reset even after a search that found nothing, because it also drops group
  // and set filters that were prepared but not used.
  ResetFilter();
  return false;
}
bool TNodJrnl::MatchesFilter(const TJrnlEvent&) {
  return false;
}
bool TNodJrnl::ReadEvent(TJrnlEvent&, int32_t) {
  return false;
}
bool TNodJrnl::WriteEvent(const TJrnlEvent&, int32_t) {
  return false;
}
bool TNodJrnl::ContainsEvent(int32_t, TNod*, std::string_view, std::string_view, std::string_view) {
  return false;
}
bool TNodJrnl::HasEvent(int32_t) {
  return false;
}
bool TNodJrnl::DeleteEvent(int32_t) {
  return false;
}
void TNodJrnl::ClearAll() {
  UserServices.MarkAllEventsSeen();
  // The next recorded event from another site raises the flag again.
  site_flag_ = false;
}
bool TNodJrnl::DeleteEventsOfNode(TNod*) {
  return false;
}
bool TNodJrnl::Save() {
  return false;
}
bool TNodJrnl::DeleteFile() {
  return false;
}
bool TNodJrnl::FindBefore(TNod*, int32_t, int32_t, int32_t) {
  return false;
}
bool TNodJrnl::FindAfter(TNod*, int32_t, int32_t, int32_t) {
  return false;
}
bool TNodJrnl::AttachFile(int32_t, std::string_view, const TBuffer&) {
  return false;
}
bool TNodJrnl::GetJointFile(int32_t, int32_t, const TBuffer*& data, std::string& name, uint8_t& kind) {
  // The outputs are reset so that a caller who reads them after a false result finds no old data.
  data = nullptr;
  name.clear();
  kind = 0;
  return false;
}
bool TNodJrnl::DeleteJointFiles(int32_t) {
  return false;
}
int32_t TNodJrnl::CountJointFiles(int32_t) {
  return 0;
}
const TJrnlEvent* TNodJrnl::PeekEvent(int32_t) const {
  // CompareEvents treats a null event as equal to any other, so a sort leaves it in search order.
  return nullptr;
}

// ---- recording

std::string TNodJrnl::OwnSiteLabel() {
  // Cut to what a TJrnlText<63> holds, so that a long identity still compares equal to a label
  // stored in such a field.
  return CutText(SiteSettings().Identity, TJrnlText<63>::kMax);
}

// Fills in what the caller left empty, rejects duplicates, stores the event, then updates the
// source, the counters and the publication. The result is 0 for a null node, a journal not yet
// loaded, a duplicate or an event the store did not take; the caller's event may have been filled
// in even then.
int32_t TNodJrnl::RecordEvent(TNod* node, TJrnlEvent& event) {
  if (node == nullptr || !loaded_) return 0;
  if (event.DateOrg == 0) event.DateOrg = NowLocal();
  if (event.URL.Empty()) event.URL.Set(GetUrl(node));
  // The site: the node itself or its nearest ancestor that is a protocol site.
  event.SiteNode = nullptr;
  for (TNod* n = node; n != nullptr; n = n->Parent()) {
    auto* source = dynamic_cast<TJrnlSource*>(n);
    if (source != nullptr && source->IsEventSite()) {
      event.SiteNode = n;
      break;
    }
  }
  if (event.Site.Empty()) {
    if (event.SiteNode != nullptr) {
      // The cast cannot give null here: the loop above sets SiteNode only after the same cast
      // succeeded.
      event.Site.Set(Trim(dynamic_cast<TJrnlSource*>(event.SiteNode)->EventSiteTitle()));
    } else {
      event.Site.Set(OwnSiteLabel());
    }
  }
  event.SourceNode = node;
  // This test must follow the defaults, since it compares the date, site and URL filled in above.
  if (ContainsEvent(event.DateOrg, node, event.Site.View(), event.URL.View(), event.State.View())) return 0;
  // The recording date follows the GMT setting, whereas a missing origin date was filled with
  // local time.
  event.DateRec = date_rec_gmt_ ? NowUtc() : NowLocal();
  AddEvent(event);
  if (event.ID == 0) return 0;
  if (auto* source = dynamic_cast<TJrnlSource*>(node)) {
    // An apparition makes its id the ongoing one, and any other kind ends that. If apparition 120
    // is followed by disappearance 121, the source goes from 120 to 0 and IsOngoing turns false
    // for 120.
    source->SetCurrentEventId(event.Kind == kJrnlApparition ? event.ID : 0);
    source->SetEventNode(node);
  } else {
    WatchSource(node);
  }
  date_rec_last_ = event.DateRec;
  ChildChanged(kJrnlDateRecLast);
  ++event_count_;
  ChildChanged(kJrnlEventCount);
  if (!site_flag_ && !SameText(event.Site.View(), OwnSiteLabel())) site_flag_ = true;
  // Comes last, when the event has its id, and the line is built only if someone publishes.
  if (JournalPublishHooks.Publishing())
    JournalPublishHooks.Publish(PublicationLine(*node, event), event.Groups);
  return event.ID;
}

void TNodJrnl::WatchSource(TNod* node) {
  // A node with several events is subscribed once, and none is added while the journal closes.
  if (node == nullptr || closing_ || std::find(watched_.begin(), watched_.end(), node) != watched_.end())
    return;
  // Kept only if the subscription succeeded, so the Free stage unsubscribes just those nodes.
  if (node->Subscribe(NodeListener<&TNodJrnl::SourceEvent>(this))) watched_.push_back(node);
}

void TNodJrnl::SourceEvent(TNod* node, int kind) {
  if (kind != kNodListenerGone || closing_) return;
  // The node must leave the list now, or the Free stage would call Unsubscribe on a node that no
  // longer exists.
  std::erase(watched_, node);
  DeleteEventsOfNode(node);
}

// The fields are path, label, origin date, status, type letter and groups, separated by "|". The
// full texts are tried first and shortened only when the line exceeds the limit.
std::string TNodJrnl::PublicationLine(TNod& node, const TJrnlEvent& event) {
  const std::string path = node.GetPath();
  const std::string label = event.Caption.Empty() ? node.GetLabel() : event.Caption.Str();
  const std::string date = FormatSecs(event.DateOrg, 8);
  const std::string type(1, EventTypeChar(event));
  const std::string groups = std::to_string(event.Groups.Words[0]);
  auto build = [&](std::string_view l, std::string_view s) {
    std::string line = CutText(path + "|", kPublicationMax);
    line.append(l).append("|").append(date).append("|").append(s).append("|").append(type).append("|");
    line.append(groups);
    return line;
  };
  std::string line = build(label, event.State.View());
  if (line.size() <= kPublicationMax) return line;
  // The label and the status text share what the path and the fixed fields leave; a long path leaves
  // nothing, and both become "..." (the line is then longer than 128 characters but still well formed).
  const int room = static_cast<int>(kPublicationMax) - static_cast<int>(path.size() + 36);
  const int half = std::max(0, room / 2);
  return build(StrEllipsis(label, half), StrEllipsis(event.State.View(), half));
}

// ---- criteria

void TNodJrnl::SetFilter(TNod* node, int32_t from, int32_t to, uint8_t direction) {
  // Callers who want ongoing events only must set this after SetFilter, not before.
  criteria_.OngoingOnly = false;
  criteria_.Node = node;
  criteria_.To = to == 0 ? kJrnlOpenEnd : to;
  // A reversed range shrinks to its end: from 500 to 300 becomes 300 to 300. An end of 0 was
  // replaced by the open end beforehand.
  criteria_.From = std::min(from, criteria_.To);
  criteria_.Direction = direction;
  // A group filter serves one SetFilter call: it is armed by SetGroupFilter, made active here and
  // disarmed. A further search by groups must arm it again.
  criteria_.GroupActive = criteria_.GroupArmed;
  criteria_.GroupArmed = false;
  set_ = nullptr;
  // The path is looked up afresh each time. If it leads to no set, set_ stays null and
  // PassesCriteria rejects every event.
  if (!criteria_.SetPath.empty()) set_ = dynamic_cast<TNodSet*>(FindByPath(this, criteria_.SetPath));
  ClearEvent(current_);
}

void TNodJrnl::SetGroupFilter(const TAttribSet& groups) {
  TNodAttribFolderGroup* folder = GroupFolder();
  const auto count =
      static_cast<uint16_t>(folder != nullptr ? std::clamp(folder->GetCount(), 0, kAttribMax) : 0);
  // In this case the filter stays unarmed, so events without a group pass too; an armed set would
  // reject them.
  if (count > 0 && AttribSetHasFirst(groups, count)) {
    AttribSetFill(criteria_.GroupSet);
    criteria_.GroupArmed = false;
    return;
  }
  criteria_.GroupSet = groups;
  criteria_.GroupArmed = true;
}

void TNodJrnl::SetFilterSet(std::string_view path) {
  // Only the path is stored; the set itself is looked up by the next SetFilter, so this must be
  // called before the search.
  criteria_.SetPath = CutText(Trim(path), 255);
}

// Prepared group and set filters are lost as well, so they must be given after this call.
void TNodJrnl::ResetFilter() {
  criteria_ = TJrnlCriteria();
  set_ = nullptr;
  ClearEvent(current_);
}

bool TNodJrnl::IsOngoing(const TJrnlEvent& event) {
  auto* source = dynamic_cast<TJrnlSource*>(event.SourceNode);
  // The test for id 0 is needed because a source with nothing ongoing holds 0 itself.
  return source != nullptr && event.ID != 0 && source->CurrentEventId() == event.ID;
}

// Without groups, every group of the event must have acknowledged; with groups, only those shared
// with the event count. For an event of groups 1, 2, 3 acknowledged by 1, the set 1, 5 gives true
// and null gives false. An event sharing no group with the set counts as acknowledged.
bool TNodJrnl::IsAcknowledged(const TJrnlEvent& event, const TAttribSet* groups) {
  if (groups == nullptr) return AttribSetEqual(event.AckGroups, event.Groups);
  TAttribSet a, b;
  AttribSetIntersection(*groups, event.Groups, a);
  AttribSetIntersection(*groups, event.AckGroups, b);
  return AttribSetEqual(a, b);
}

// All criteria in use must hold, and those left at their neutral value are skipped. Only the label
// and status texts are alternatives to each other.
bool TNodJrnl::PassesCriteria(const TJrnlEvent& e) {
  const TJrnlCriteria& c = criteria_;
  if (e.ID == 0) return false;
  if (c.OngoingOnly && !IsOngoing(e)) return false;
  if (c.Node != nullptr && e.SourceNode != c.Node) return false;
  if (e.DateOrg < c.From || e.DateOrg > c.To) return false;
  if (c.GroupActive && !AttribSetIntersects(e.Groups, c.GroupSet)) return false;
  if (c.Equipment != -1 && e.Family != c.Equipment) return false;
  // An event without a site node is compared as ":", so that path selects events that came from no
  // protocol site.
  if (!c.SitePath.empty() &&
      !SameText(c.SitePath, e.SiteNode != nullptr ? e.SiteNode->GetPath() : std::string(":")))
    return false;
  if (!c.ZonePath.empty() && !SameText(c.ZonePath, e.Zone.View())) return false;
  // One matching text is enough. An empty text matches nowhere, so a label search with no status
  // text still depends on the label alone.
  if ((!c.LabelText.empty() || !c.StatusText.empty()) && !Occurs(c.LabelText, e.Caption.View()) &&
      !Occurs(c.StatusText, e.State.View()))
    return false;
  if (c.DiffusionMode == 1 && e.Diffusion == 0) return false;
  if (c.DiffusionMode == 2 && e.Diffusion != 0) return false;
  if (c.JointFileMode != 0) {
    TJournal* journal = RunningJournal();
    const bool joined = journal != nullptr && journal->CountJointFiles(e.ID) > 0;
    // Mode 1 keeps events with joint files, other nonzero modes keep those without. With no
    // running journal, an event counts as having none.
    if (joined != (c.JointFileMode == 1)) return false;
  }
  if (!c.SetPath.empty() && (set_ == nullptr || !set_->Contains(e.SourceNode))) return false;
  return true;
}

bool TNodJrnl::SelectEvent(TNod* node, int32_t id) {
  TJrnlEvent event;
  if (!ReadEvent(event, id)) return false;
  // The event is read into a local because SetFilter clears current_. On success the filter stays
  // in place for the caller, on a mismatch it is reset, and an unreadable id leaves it untouched.
  SetFilter(node, 0, 0, kJrnlOldestFirst);
  if (MatchesFilter(event)) return true;
  ResetFilter();
  return false;
}

bool TNodJrnl::FindFirstEventOfNode(TNod* node, int32_t from, int32_t to) {
  const bool found = FindFirst(false, node, from, to, 0, kJrnlOldestFirst, 0);
  // EndSearch clears current_, so the event found is saved and put back for the caller.
  const TJrnlEvent kept = current_;
  EndSearch();
  current_ = kept;
  return found;
}

bool TNodJrnl::FindLastEventOfNode(TNod* node, int32_t from, int32_t to) {
  const bool found = FindFirst(false, node, from, to, 0, kJrnlNewestFirst, 0);
  const TJrnlEvent kept = current_;
  EndSearch();
  current_ = kept;
  return found;
}

void TNodJrnl::CollectEvents(std::vector<int32_t>& list, int32_t from, int32_t to, TNod* node,
                             uint8_t sort_key, uint8_t direction, int32_t after_id, bool pulses,
                             bool apparitions, bool disappearances, bool system, uint8_t ack_mode,
                             bool ongoing_only) {
  list.clear();
  if (event_count_ < 1) return;
  list.reserve(static_cast<size_t>(std::min(event_count_, kJrnlEventMaxHigh)));
  // Saved before the search, since SetFilter disarms the group filter and EndSearch resets it,
  // while the acknowledgement test below still needs the set.
  const bool armed = criteria_.GroupArmed;
  const TAttribSet armed_set = criteria_.GroupSet;
  // Indexed by kind; entry 0 is false, so events without a kind are left out.
  const bool kinds[5] = {false, pulses, apparitions, disappearances, system};
  for (bool found = FindFirst(ongoing_only, node, from, to, sort_key, direction, 0); found;
       found = FindNext()) {
    const TJrnlEvent& e = current_;
    // A nonzero after_id also demands diffusion: with 50, event 51 is taken only if its Diffusion
    // is set.
    if (after_id != 0 && !(e.ID > after_id && e.Diffusion != 0)) continue;
    if (e.Kind > 4 || !kinds[e.Kind]) continue;
    // Any other mode skips the acknowledgement test.
    if (ack_mode == kJrnlAckOpen || ack_mode == kJrnlAckDone) {
      const bool done = IsAcknowledged(e, armed ? &armed_set : nullptr);
      if (done != (ack_mode == kJrnlAckDone)) continue;
    }
    list.push_back(e.ID);
  }
  EndSearch();
  const uint8_t key = sort_key & 0x7F;
  // A stable sort keeps events with equal keys, and those that can no longer be read, in the order
  // the search gave.
  std::stable_sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
    const int c = CompareEvents(a, b, key);
    return direction == kJrnlNewestFirst ? c == kJrnlCompareGreater : c == kJrnlCompareSmaller;
  });
}

int TNodJrnl::CompareEvents(int32_t id1, int32_t id2, uint8_t key) {
  const TJrnlEvent* a = PeekEvent(id1);
  const TJrnlEvent* b = PeekEvent(id2);
  if (a == nullptr || b == nullptr) return kJrnlCompareEqual;
  switch (key & 0x7F) {
    case kJrnlSortID:
      return CompareInts(a->ID, b->ID);
    case kJrnlSortDateRec:
      return CompareInts(a->DateRec, b->DateRec);
    case kJrnlSortDateOrg:
      return CompareInts(a->DateOrg, b->DateOrg);
    case kJrnlSortURL:
      return CompareTexts(a->URL.View(), b->URL.View());
    case kJrnlSortSite:
      return CompareTexts(a->Site.View(), b->Site.View());
    case kJrnlSortCaption:
      return CompareTexts(a->Caption.View(), b->Caption.View());
    case kJrnlSortState:
      return CompareTexts(a->State.View(), b->State.View());
    case kJrnlSortConsigne:
      return CompareTexts(a->Consigne.View(), b->Consigne.View());
    case kJrnlSortEquipment:
      // Attributes are ordered by the label the user sees, not by number.
      return CompareTexts(AttribLabel(EquipmentFolder(), a->Family),
                          AttribLabel(EquipmentFolder(), b->Family));
    case kJrnlSortZone:
      return CompareTexts(ZoneLabel(a->Zone.View()), ZoneLabel(b->Zone.View()));
    case kJrnlSortClass: {
      TNodAttribFolderClass* classes = ClassFolder();
      if (classes == nullptr || classes->GetCount() <= 0) return kJrnlCompareEqual;
      return CompareTexts(AttribLabel(classes, a->Class), AttribLabel(classes, b->Class));
    }
    case kJrnlSortDiffusion:
      // Reduced to yes or no, so different nonzero values rank the same.
      return CompareInts(a->Diffusion != 0, b->Diffusion != 0);
    default:
      return kJrnlCompareEqual;
  }
}

// last_id is the caller's mark and may be moved forward or back even when the result is false. On
// success it is not set to the returned event, so the caller must advance it.
bool TNodJrnl::NextEventForGroups(const TAttribSet& groups, int32_t& last_id, TJrnlEvent& event,
                                  bool diffusion_only, int32_t max_age) {
  ClearEvent(event);
  if (!loaded_) return false;
  // The reset must precede the group filter, which it would otherwise wipe out.
  ResetFilter();
  SetGroupFilter(groups);
  criteria_.DiffusionMode = diffusion_only ? 1 : 0;
  const int32_t earliest = max_age > 0 ? NowLocal() - max_age : 0;
  bool candidate = FindAfter(nullptr, last_id, earliest, 0);
  if (!candidate) {
    // A mark of 900 with a last id of 40 becomes 40 and the call returns false; event 41 is then
    // the first that a later call can return.
    if (last_id > last_id_) {
      // The journal was cleared and started again below the user's mark.
      last_id = last_id_;
      EndSearch();
      return false;
    }
    // The mark is no longer stored (overwritten by the ring): the next stored id decides.
    for (int32_t id = FirstStorableId(last_id, last_id_, event_max_); id <= last_id_; ++id) {
      // Gaps are skipped, but only the first stored id is tried. If it is rejected, the mark moves
      // to it and the call returns false, so the next call goes on from there.
      if (id == last_id || !HasEvent(id)) continue;
      SetGroupFilter(groups);
      candidate = SelectEvent(nullptr, id);
      if (!candidate) last_id = id;
      break;
    }
  }
  while (candidate) {
    if (!diffusion_only || current_.Diffusion != 0) {
      event = current_;
      EndSearch();
      return true;
    }
    last_id = current_.ID;
    // The earlier search used up the group filter, so it is armed again before searching on.
    SetGroupFilter(groups);
    candidate = FindAfter(nullptr, last_id, earliest, 0);
    // Nothing more to deliver: moving the mark to the end spares the next call the events already
    // passed over.
    if (!candidate) last_id = last_id_;
  }
  EndSearch();
  return false;
}

// ---- acknowledgement

bool TNodJrnl::AcknowledgeForGroups(int32_t id, const TAttribSet& groups, std::string_view text) {
  TJrnlEvent event;
  if (!ReadEvent(event, id)) return false;
  TAttribSet added, already;
  AttribSetIntersection(groups, event.Groups, added);
  AttribSetIntersection(groups, event.AckGroups, already);
  // Refused if the user shares no group with the event or all shared groups have acknowledged. For
  // event groups 1, 2 with 1 acknowledged, a user of 1 gets false, a user of 1, 2 adds group 2.
  if (AttribSetIsEmpty(added) || AttribSetEqual(added, already)) return false;
  AttribSetAddAll(event.AckGroups, added);
  // A full log keeps what it has; the acknowledgement still counts.
  if (event.AckInfo.Length + text.size() < 255) {
    std::string log = event.AckInfo.Str();
    log.append(text).push_back('|');
    event.AckInfo.Set(log);
  }
  return WriteEvent(event, id);
}

namespace {

// The acknowledgement text and groups of a user; false for anything that is not a user.
bool UserAcknowledgement(TNod* user, std::string& text, TAttribSet& groups) {
  TUserAccount* account = AsUserAccount(user);
  if (account == nullptr) return false;
  text = account->Identity() + ":" + FormatSecs(NowLocal(), 8);
  AttribSetClear(groups);
  // A user without this property keeps an empty set, which AcknowledgeForGroups refuses.
  if (auto* set = dynamic_cast<TNodPropAttribSet*>(user->ChildById(kUserGroupJrnl))) groups = set->GetSet();
  return true;
}

}  // namespace

bool TNodJrnl::AcknowledgeEvent(int32_t id, TNod* user) {
  std::string text;
  TAttribSet groups;
  if (!UserAcknowledgement(user, text, groups)) return false;
  return AcknowledgeForGroups(id, groups, text);
}

bool TNodJrnl::AcknowledgeEventsOfNode(TNod* user, TNod* node, int32_t from, int32_t to) {
  std::string text;
  TAttribSet groups;
  if (!UserAcknowledgement(user, text, groups)) return false;
  // The ids first: writing events back in the middle of a search would move nothing, but keeps it plain.
  std::vector<int32_t> ids;
  for (bool found = FindFirst(false, node, from, to, 0, kJrnlNewestFirst, 0); found; found = FindNext())
    ids.push_back(current_.ID);
  EndSearch();
  for (int32_t id : ids) AcknowledgeForGroups(id, groups, text);
  // True means that events were found, even if none of them needed this acknowledgement.
  return !ids.empty();
}

bool TNodJrnl::AcknowledgeWithSource(int32_t id, TNod* user, int32_t from, int32_t to) {
  TJrnlEvent event;
  if (!ReadEvent(event, id)) return false;
  // The id serves to find the source; the event itself is acknowledged only if its date lies in
  // the given range.
  return AcknowledgeEventsOfNode(user, event.SourceNode, from, to);
}

// ---- texts

bool TNodJrnl::ExportText(TBuffer* buffer, TNod* node, int32_t from, int32_t to) {
  // Newest events come first. With no match the buffer gets no header row either, and a null
  // buffer turns the call into a plain test for matching events.
  bool found = FindFirst(false, node, from, to, 0, kJrnlNewestFirst, 0);
  const bool any = found;
  if (found && buffer != nullptr) {
    buffer->AppendStr(GetText(kTextEventOriginDate));
    buffer->AppendTabStr(GetText(kTextEventSite));
    buffer->AppendTabStr(GetText(kTextEventLegend));
    buffer->AppendTabStr(GetText(kTextEventStatus));
    buffer->AppendCRLF();
    std::string line;
    for (; found; found = FindNext()) {
      line.clear();
      AppendDateTime(line, SecsToDateRecord(current_.DateOrg), 2);
      line.append("\t").append(current_.Site.View());
      line.append("\t").append(current_.Caption.View());
      line.append("\t").append(current_.State.View());
      buffer->AppendStr(line);
      buffer->AppendCRLF();
    }
  }
  EndSearch();
  return any;
}

std::string TNodJrnl::FormatEventText(const TJrnlEvent& event, std::string_view text) {
  // The leading "::" selects the free function; without it the method would call itself.
  return ::FormatEventText(event, text);
}
