// The event journal: the system's one log of alarms and events, child 13 "JRNL" of the process root.
//
// TNodJrnl holds what every journal does: its properties, the search criteria and the current event that
// every search step fills, the recording of an event (RecordEvent), acknowledgement, the next event for a
// user's groups, collecting, sorting and exporting events. The event store itself is behind the store
// operations (AddEvent ... CountJointFiles), which do nothing here; TNodJrnlRAM (journal_ram.h) implements
// them. All of it runs on the one scheduler thread: a search (FindFirst, FindNext ..., EndSearch) is never
// interleaved with another, and every operation below ends its own search before it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/hook.h"
#include "nodes/journal_event.h"
#include "nodes/variables.h"

class THTMLBuffer;
class TNodSet;

// Child ids of the journal's properties.
enum : int32_t {
  kJrnlBackUp = 1,
  kJrnlEventClear = 2,
  kJrnlDateRecGMT = 3,
  kJrnlDateRecLast = 4,
  kJrnlEventOld = 5,
  kJrnlEventMax = 6,
  kJrnlEventCount = 7,
  kJrnlExport = 8,
  kJrnlPrefJrnl = 9,
};

// The journal's class id, its event limits and the open end of date searches (2059-12-31 23:59:59).
constexpr uint32_t kJrnlClassId = 304;
constexpr int32_t kJrnlEventMaxDefault = 1000;
constexpr int32_t kJrnlEventMaxLow = 10;
constexpr int32_t kJrnlEventMaxHigh = 10000;
constexpr int32_t kJrnlOpenEnd = 1893455999;

// Page services of the journal (the page code of a request) and the posted codes of its list.
enum : int32_t {
  kJrnlServiceList = 0,
  kJrnlServiceOngoing = 1,
  kJrnlServiceJointFiles = 2,
  kJrnlServiceJointFile = 3,
  kJrnlServiceSelectList = 4,
  kJrnlServiceSelectOngoing = 5,
};
enum : int { kJrnlActionClearAll = 15, kJrnlActionExport = 25, kJrnlActionRefresh = 26 };

// Search directions.
enum : uint8_t { kJrnlOldestFirst = 0, kJrnlNewestFirst = 1 };

// Sort keys of CompareEvents (the column numbers of the journal grid; bit 7 is ignored).
enum : uint8_t {
  kJrnlSortID = 1,
  kJrnlSortDateRec = 2,
  kJrnlSortDateOrg = 3,
  kJrnlSortURL = 4,
  kJrnlSortSite = 5,
  kJrnlSortCaption = 6,
  kJrnlSortState = 7,
  kJrnlSortEquipment = 10,
  kJrnlSortZone = 11,
  kJrnlSortClass = 12,
  kJrnlSortDiffusion = 13,
  kJrnlSortConsigne = 14,
};

// Answers of CompareEvents.
enum : int { kJrnlCompareEqual = 0, kJrnlCompareGreater = 1, kJrnlCompareSmaller = 2 };

// Acknowledge modes of CollectEvents: every event, only events not acknowledged, only acknowledged ones.
enum : uint8_t { kJrnlAckAny = 0, kJrnlAckOpen = 1, kJrnlAckDone = 2 };

// The search criteria. The journal grid sets the site path, the two texts, the equipment, the zone path
// and the two modes directly before it collects events; SetFilter, SetGroupFilter, SetFilterSet and
// ResetFilter set the rest.
struct TJrnlCriteria {
  bool OngoingOnly = false;
  TNod* Node = nullptr;  // only events of this source; nullptr: any
  int32_t From = 0;
  int32_t To = kJrnlOpenEnd;
  uint8_t Direction = kJrnlOldestFirst;
  TAttribSet GroupSet;
  bool GroupArmed = false;   // a group set was given since the last search started
  bool GroupActive = false;  // the running search keeps only events sharing a group with GroupSet
  std::string SitePath;      // path of the site node; ":" stands for the system's own site
  std::string LabelText;     // occurs in Caption ...
  std::string StatusText;    // ... or in State (case-insensitive; either one is enough)
  int16_t Equipment = -1;
  std::string ZonePath;
  uint8_t JointFileMode = 0;  // 0 any, 1 with joint files, 2 without
  uint8_t DiffusionMode = 0;  // 0 any, 1 to be transmitted, 2 not
  std::string SetPath;        // a node set whose members are the only sources; empty: none
};

// Services of the other features, empty until they install them.
// The peer publication folder (it installs these once).
struct TJournalPublishHooks {
  // Whether it publishes journal events.
  THook<bool()> Publishing;
  // The publication of one line with the event's groups.
  THook<void(std::string_view line, const TAttribSet& groups)> Publish;
};
extern TJournalPublishHooks JournalPublishHooks;

class TNodJrnl : public TNodVarBoolean, public TJournal {
 public:
  const TNodClass& Class() const override;
  ~TNodJrnl() override;
  void HandleStage(uint8_t stage) override;
  TNodInfo GetInfo() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  int8_t GetReadLevel() const override { return 1; }
  // Removing events and saving the file are installer's work.
  int8_t GetWriteLevel() const override { return 3; }
  // The pages (journal_pages.cpp): the event lists, the joint files of an event, the selection changes;
  // the selection panel of the menu frame; the calls of the event-list and event-count actors.
  void WritePage() override;
  std::string GetMenuScript() override;
  void AnswerActorCall(TActorCall& call) override;

  // ---- the event store (nothing here; TNodJrnlRAM implements it)
  // Gives the record the next id and stores it; an ID of 0 afterwards means it was not stored.
  virtual void AddEvent(TJrnlEvent& event);
  // Sets the criteria and makes the first match current; the sort key and the reserved value are the
  // callers' and ignored by the ring, which walks in id order.
  virtual bool FindFirst(bool ongoing_only, TNod* node, int32_t from, int32_t to, uint8_t sort_key,
                         uint8_t direction, int32_t reserved);
  virtual bool FindNext();
  virtual bool EndSearch();
  // Tests an event against the criteria; a match becomes the current event.
  virtual bool MatchesFilter(const TJrnlEvent& event);
  bool ReadEvent(TJrnlEvent& event, int32_t id) override;
  bool WriteEvent(const TJrnlEvent& event, int32_t id) override;
  virtual bool ContainsEvent(int32_t date_org, TNod* node, std::string_view site, std::string_view url,
                             std::string_view state);
  bool HasEvent(int32_t id) override;
  bool DeleteEvent(int32_t id) override;
  // The base step, always run: every event is marked as seen for every user and the site flag cleared.
  void ClearAll() override;
  bool DeleteEventsOfNode(TNod* node) override;
  virtual bool Save();
  virtual bool DeleteFile();
  bool FindBefore(TNod* node, int32_t id, int32_t from, int32_t to) override;
  bool FindAfter(TNod* node, int32_t id, int32_t from, int32_t to) override;
  bool AttachFile(int32_t id, std::string_view name, const TBuffer& data) override;
  // The n-th (1-based) joint file of the event: its data (nullptr when it has none), name and kind.
  virtual bool GetJointFile(int32_t id, int32_t n, const TBuffer*& data, std::string& name, uint8_t& kind);
  bool DeleteJointFiles(int32_t id) override;
  int32_t CountJointFiles(int32_t id) override;

  // ---- recording, criteria and searches
  int32_t RecordEvent(TNod* node, TJrnlEvent& event) override;
  void SetFilter(TNod* node, int32_t from, int32_t to, uint8_t direction);
  void SetGroupFilter(const TAttribSet& groups) override;
  void SetFilterSet(std::string_view path);
  void ResetFilter() override;
  TJrnlCriteria& Criteria() { return criteria_; }
  bool SelectEvent(TNod* node, int32_t id) override;
  bool FindFirstEventOfNode(TNod* node, int32_t from, int32_t to) override;
  bool FindLastEventOfNode(TNod* node, int32_t from, int32_t to) override;
  const TJrnlEvent& CurrentEvent() const override { return current_; }
  // The ids of the matching events of the chosen kinds (pulse, apparition, disappearance, system), sorted
  // by the key in the direction (newest first = descending). With after_id, only later events to be
  // transmitted. Nothing when the journal has never held an event.
  void CollectEvents(std::vector<int32_t>& list, int32_t from, int32_t to, TNod* node, uint8_t sort_key,
                     uint8_t direction, int32_t after_id, bool pulses, bool apparitions, bool disappearances,
                     bool system, uint8_t ack_mode, bool ongoing_only);
  int CompareEvents(int32_t id1, int32_t id2, uint8_t key);
  bool NextEventForGroups(const TAttribSet& groups, int32_t& last_id, TJrnlEvent& event, bool diffusion_only,
                          int32_t max_age) override;

  // ---- acknowledgement
  bool AcknowledgeForGroups(int32_t id, const TAttribSet& groups, std::string_view text);
  // In the user's name (its Identity and journal groups); false for anything that is not a user.
  bool AcknowledgeEvent(int32_t id, TNod* user);
  bool AcknowledgeEventsOfNode(TNod* user, TNod* node, int32_t from, int32_t to);
  bool AcknowledgeWithSource(int32_t id, TNod* user, int32_t from, int32_t to);

  // ---- texts
  // Title line and one line per event (newest first) of the node's events between the dates.
  bool ExportText(TBuffer* buffer, TNod* node, int32_t from, int32_t to);
  std::string FormatEventText(const TJrnlEvent& event, std::string_view text) override;

  // ---- state
  bool IsLoaded() const override { return loaded_; }
  int32_t LastId() const override { return last_id_; }
  bool TakesOldEvents() const override { return event_old_; }
  bool SiteFlag() const { return site_flag_; }
  int32_t EventCount() const { return event_count_; }
  int32_t EventMax() const { return event_max_; }
  bool DateRecGMT() const { return date_rec_gmt_; }
  bool SaveRequested() const { return save_request_; }
  // A save of the journal file is wanted (the BackUp property, the periodic backup, the close).
  void RequestBackUp() { save_request_ = true; }
  // Whether the event is ongoing: its source is a resource whose current event is this one.
  static bool IsOngoing(const TJrnlEvent& event);
  // Whether the event is acknowledged for the groups (for all its groups with an empty set).
  static bool IsAcknowledged(const TJrnlEvent& event, const TAttribSet* groups);

 protected:
  // The pages: the event list of the page code (0 or 1), the joint files of "EvID" and one of them.
  void WriteEventList(THTMLBuffer& page);
  void WriteJointFilesPage(THTMLBuffer& page);
  void ServeJointFile(THTMLBuffer& page);
  // The actors (journal_actors.cpp): the content, count or export; the parameter rows and their posting.
  void WriteActorContent(THTMLBuffer& page, TActorCall& call);
  void WriteActorParamRows(THTMLBuffer& page, TActorCall& call);
  void ApplyActorParamPage(THTMLBuffer& page, TActorCall& call);
  // The stored event with that id, read in place; nullptr when it is not stored. Used where reading a
  // copy of each event would cost too much (sorting).
  virtual const TJrnlEvent* PeekEvent(int32_t id) const;
  // The criteria, in their order: set, ongoing, source, origin date range, groups, equipment, site path,
  // zone path, the two texts, diffusion mode, joint-file mode and node set.
  bool PassesCriteria(const TJrnlEvent& event);
  // The journal's own site: its label for events without a site node.
  static std::string OwnSiteLabel();
  // A posting node that is no TJrnlSource (it does not take its events along when it goes): the journal
  // listens to it and removes its events when it goes away.
  void WatchSource(TNod* node);
  void SourceEvent(TNod* node, int kind);
  // The publication line of a recorded event for the peer publication folder.
  static std::string PublicationLine(TNod& node, const TJrnlEvent& event);

  bool loaded_ = false;
  bool save_request_ = false;
  bool site_flag_ = false;
  bool date_rec_gmt_ = false;
  bool event_old_ = true;
  int32_t last_id_ = 0;
  int32_t event_max_ = kJrnlEventMaxDefault;  // the property's value
  int32_t event_count_ = 0;
  int32_t date_rec_last_ = 0;
  TJrnlEvent current_;
  TJrnlCriteria criteria_;
  TNodSet* set_ = nullptr;  // the set of SetPath, found when a search starts
  std::unique_ptr<TBuffer> export_;
  std::vector<TNod*> watched_;  // the nodes WatchSource listens to
  bool closing_ = false;
};

ORVO_NOD_CLASS(TNodJrnl);

// The running journal node, nullptr while there is none.
TNodJrnl* Jrnl();

// Text ids of the journal.
constexpr uint32_t kTextJournal = 916124;  // "Journal" / "Log"
