// The journal event record and what every part below the journal sees of the journal.
//
// TJrnlEvent is the one form in which events are posted, read, written back, transmitted and stored. In
// memory it is a plain struct (texts as fixed short strings, node references as pointers), so a copy costs
// no allocation; on disk and on the wire it is written and read field by field at the fixed offsets of its
// 1698-byte layout (integers little-endian, a text as a length byte followed by its characters, the two
// references as 0).
//
// The journal itself (services/journal/) sits above the resources that post events, so they reach it
// through TJournal, the running journal's interface (nullptr while there is none), and the journal reaches
// what it needs of a posting node through TJrnlSource, which the resource classes implement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "nodes/attrib_set.h"

class TNod;
class TBuffer;

// A text field of the record: at most N characters (Windows-1252 bytes), kept in place.
template <size_t N>
struct TJrnlText {
  static constexpr size_t kMax = N;
  uint8_t Length = 0;
  std::array<char, N> Chars{};

  std::string_view View() const { return std::string_view(Chars.data(), Length); }
  std::string Str() const { return std::string(View()); }
  bool Empty() const { return Length == 0; }
  // Stores the text cut to N characters.
  void Set(std::string_view text) {
    Length = static_cast<uint8_t>(text.size() < N ? text.size() : N);
    text.copy(Chars.data(), Length);
  }
  void Clear() { Length = 0; }
  friend bool operator==(const TJrnlText& a, const TJrnlText& b) { return a.View() == b.View(); }
};

// Event kinds.
enum : uint8_t {
  kJrnlKindNone = 0,
  kJrnlPulse = 1,
  kJrnlApparition = 2,
  kJrnlDisappearance = 3,
  kJrnlSystem = 4,
};

struct TJrnlEvent {
  int32_t ID = 0;       // given by the store (1, 2, 3 ...); 0 marks an empty record
  int32_t DateRec = 0;  // recording date: UTC or local time, as the journal's DateRecGMT says
  int32_t DateOrg = 0;  // origin date (local time)
  TJrnlText<127> URL;   // web address of the source
  TJrnlText<63> Site;   // label of the site where the event arose
  TJrnlText<63> Caption;
  TJrnlText<255> State;
  uint8_t Kind = kJrnlKindNone;
  TAttribSet Groups;
  int16_t Family = -1;  // equipment number, -1 when none
  TJrnlText<127> Zone;  // path of the source's alarm zone
  int16_t Class = 0;
  uint8_t Diffusion = 0;  // non-zero: to be transmitted to users
  TJrnlText<255> Consigne;
  int32_t Arg = 0;
  int32_t Code = 0;
  TAttribSet AckGroups;  // groups that acknowledged the event, always within Groups
  TJrnlText<255> AckInfo;
  TJrnlText<255> Action;
  TNod* SiteNode = nullptr;    // the protocol site the source belongs to (in memory only)
  TNod* SourceNode = nullptr;  // the node that posted the event (in memory only)
};

// Empties every field (ID 0, Family -1, texts and sets empty, no references).
void ClearEvent(TJrnlEvent& event);
// The event kind a peer's type letter names: "A" appearance, "D" disappearance, "#" system, any other a
// pulse.
uint8_t JournalKindOfLetter(char letter);

// The 1698-byte layout: field offsets.
struct TJrnlEventLayout {
  static constexpr size_t kSize = 1698;
  static constexpr size_t kOffID = 0;
  static constexpr size_t kOffDateRec = 4;
  static constexpr size_t kOffDateOrg = 8;
  static constexpr size_t kOffURL = 12;
  static constexpr size_t kOffSite = 140;
  static constexpr size_t kOffCaption = 204;
  static constexpr size_t kOffState = 268;
  static constexpr size_t kOffKind = 524;
  static constexpr size_t kOffGroups = 525;
  static constexpr size_t kOffFamily = 653;
  static constexpr size_t kOffZone = 655;
  static constexpr size_t kOffClass = 783;
  static constexpr size_t kOffDiffusion = 785;
  static constexpr size_t kOffConsigne = 786;
  static constexpr size_t kOffArg = 1042;
  static constexpr size_t kOffCode = 1046;
  static constexpr size_t kOffAckGroups = 1050;
  static constexpr size_t kOffAckInfo = 1178;
  static constexpr size_t kOffAction = 1434;
  static constexpr size_t kOffSiteNode = 1690;
  static constexpr size_t kOffSourceNode = 1694;
};

// Writes the record's 1698 bytes at out: every field at its offset, the unused bytes of every text 0, the
// two references 0.
void StoreEventRecord(const TJrnlEvent& event, uint8_t* out);
// Reads a record from 1698 bytes; a length byte larger than its field is cut to the field. The references
// are left empty.
void LoadEventRecord(const uint8_t* in, TJrnlEvent& event);

// What the journal asks of a node that posts events. The resource classes implement it; a node that does
// not is no resource: its events are never ongoing and it is never a site. A source that goes away takes
// its events out of the journal, so that no event refers to a node that is gone.
class TJrnlSource {
 public:
  virtual ~TJrnlSource();
  // The resource's current event id: the id of its last apparition while that is ongoing, else 0.
  virtual int32_t CurrentEventId() const = 0;
  virtual void SetCurrentEventId(int32_t id) = 0;
  // A protocol site: events of the nodes below it carry it as their site node and its title as their site.
  virtual bool IsEventSite() const { return false; }
  virtual std::string EventSiteTitle() const { return std::string(); }
  // The node whose events are this source's (told by the journal when it stores one).
  void SetEventNode(TNod* node) { event_node_ = node; }

 private:
  TNod* event_node_ = nullptr;
};

// The running journal as the parts below it use it. Every operation ends its own search before it returns.
class TJournal {
 public:
  virtual ~TJournal() = default;

  // False until the journal has read its file; nothing is recorded before.
  virtual bool IsLoaded() const = 0;
  // The highest event id given so far.
  virtual int32_t LastId() const = 0;
  // Whether the earlier events of a remote journal are taken over when it is read the first time.
  virtual bool TakesOldEvents() const = 0;

  // Records an event posted by the node (stamped, its URL, site and source filled in); the new id, 0 when
  // nothing was recorded (no node, not loaded, an identical event is stored, the store refused it).
  virtual int32_t RecordEvent(TNod* node, TJrnlEvent& event) = 0;
  virtual bool ReadEvent(TJrnlEvent& event, int32_t id) = 0;
  virtual bool WriteEvent(const TJrnlEvent& event, int32_t id) = 0;
  virtual bool HasEvent(int32_t id) = 0;
  virtual bool DeleteEvent(int32_t id) = 0;
  // Removes every event of the node (a resource calls it when it is destroyed); false for nullptr.
  virtual bool DeleteEventsOfNode(TNod* node) = 0;
  virtual void ClearAll() = 0;

  // Searches: the found event becomes the current event.
  virtual const TJrnlEvent& CurrentEvent() const = 0;
  virtual bool FindFirstEventOfNode(TNod* node, int32_t from, int32_t to) = 0;
  virtual bool FindLastEventOfNode(TNod* node, int32_t from, int32_t to) = 0;
  virtual bool FindBefore(TNod* node, int32_t id, int32_t from, int32_t to) = 0;
  virtual bool FindAfter(TNod* node, int32_t id, int32_t from, int32_t to) = 0;
  virtual bool SelectEvent(TNod* node, int32_t id) = 0;
  virtual void SetGroupFilter(const TAttribSet& groups) = 0;
  virtual void ResetFilter() = 0;
  // The next event after last_id that a user with these groups must receive (last_id moves over the
  // events passed by); false when there is none.
  virtual bool NextEventForGroups(const TAttribSet& groups, int32_t& last_id, TJrnlEvent& event,
                                  bool diffusion_only, int32_t max_age) = 0;

  // Files joined to an event (in memory only).
  virtual bool AttachFile(int32_t id, std::string_view name, const TBuffer& data) = 0;
  virtual bool DeleteJointFiles(int32_t id) = 0;
  virtual int32_t CountJointFiles(int32_t id) = 0;

  // The template with ^1..^8 replaced by the event's fields (and ^L, ^R, ^T), at most 255 characters.
  virtual std::string FormatEventText(const TJrnlEvent& event, std::string_view text) = 0;
};

// Whether at least one protocol site is registered: the journal then shows the site of its events from the
// start. The resource registry installs it; empty: none.
extern THook<bool()> EventSitesRegisteredHook;

// The running journal, nullptr while there is none (set and cleared by the journal itself).
TJournal* RunningJournal();
void SetRunningJournal(TJournal* journal);
