// The journal grid: the list of journal events on the journal page, its ongoing-events page, a resource's
// journal tab, a user's page and the event-list actor of synoptic views. It asks the journal for the events
// that pass the filters kept in the session, writes one row per event (dates, texts, attribute labels and
// the icon cells that acknowledge, erase, open attached files, notes, a synoptic or a site link), lets the
// user acknowledge or erase all listed events from the column headers and exports the listed events as a
// tab-separated text.
//
// The items of the grid's list are event ids, not objects (JrnlItem / JrnlItemId convert). Calling order of a
// page: create the grid; ReadPostedFilter; ApplyColumnPrefs with the journal's "PrefJrnl"; CustomRows for an
// erase-all request; ReadSessionFilters; Prepare; AcknowledgeAll for an "EvAcqAll" request; render.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/grid.h"
#include "kit/grid_pref.h"
#include "tree/attributes/attributes.h"

class TBuffer;
class THTMLBuffer;
class TNod;
class TNodJrnl;
class TNodRess;
struct TJrnlEvent;

// Column ids of the grid (also the column numbers of its preference property and the journal's sort keys).
enum : int32_t {
  kJrnlColID = 1,
  kJrnlColDateRec = 2,
  kJrnlColDateOrg = 3,
  kJrnlColURL = 4,
  kJrnlColSite = 5,
  kJrnlColCaption = 6,
  kJrnlColState = 7,
  kJrnlColKind = 8,
  kJrnlColEquipment = 10,
  kJrnlColZone = 11,
  kJrnlColClass = 12,
  kJrnlColDiffusion = 13,
  kJrnlColToDo = 14,
  kJrnlColAckInfo = 16,
  kJrnlColAction = 17,
  kJrnlColAck = 18,
  kJrnlColJointFiles = 19,
  kJrnlColNote = 20,
  kJrnlColSynoptic = 21,
  kJrnlColSiteLink = 22,
  kJrnlColErase = 23,
  kJrnlColRessNum = 24,
  kJrnlColumnBound = 25,
};

// Date choices of the filter (the "JrnlDate" session value).
enum : int32_t {
  kJrnlDateAll = 0,
  kJrnlDatePast24h = 1,
  kJrnlDateToday = 2,
  kJrnlDateYesterday = 3,
  kJrnlDateWeek = 4,
  kJrnlDateLastWeek = 5,
  kJrnlDateMonth = 6,
  kJrnlDateLastMonth = 7,
  kJrnlDateLast3Months = 8,
  kJrnlDateLast6Months = 9,
  kJrnlDateChoices = 10,
};

// Pictures of the grid and of the filter menu (20 x 20 for the cells, 16 x 16 for the menu).
enum : int32_t {
  kPicJrnlAck = 958201,
  kPicJrnlAckAll = 958202,
  kPicJrnlErase = 958203,
  kPicJrnlEraseAll = 958204,
  kPicJrnlDiffusion = 958205,
  kPicJrnlJointFiles = 958206,
  kPicJrnlNote = 958207,
  kPicJrnlSynoptic = 958208,
  kPicJrnlSiteLink = 958209,
  kPicJrnlCancelFilters = 958210,
  kPicJrnlDateDay = 958211,
  kPicJrnlDateWeek = 958212,
  kPicJrnlDateMonth = 958213,
  kPicJrnlKind = 958214,
  kPicJrnlZones = 958215,
};

// Sets the origin-date range of a date choice at the local time now: to = 0 is the open end. Another
// choice keeps from and opens the end.
void JournalDateRange(int32_t choice, int32_t now, int32_t& from, int32_t& to);
// The text of a date choice 0..9 (empty beyond).
std::string JournalDateChoiceText(int32_t choice);
// A session value of a filter: its number, 0 when it is not a number in 0..255.
int32_t JournalFilterValue(std::string_view text);
// The grid's sort column as the journal's sort key (0..20).
uint8_t ClampJrnlSortKey(int32_t column);
// The name of a session variable of the journal ("Jrnl" + name) or of the ongoing view ("JrnlEC" + name).
std::string JournalVarName(std::string_view name, bool ongoing);

// An event id as an item of the grid's list, and back.
TObjQueue* JrnlItem(int32_t id);
int32_t JrnlItemId(const TObjQueue* item);

struct TJrnlGridOptions {
  int32_t PageSize = 0;
  bool NoSortLinks = false;
  int32_t DefaultSort = -kJrnlColDateOrg;
  int32_t FromDate = 1;
  int32_t ToDate = 0;
  bool OngoingOnly = false;
  bool ShowDiffusion = false;
  bool ShowAttachedFiles = false;
  bool ShowNote = false;
  bool ShowSynopticLink = false;
  bool ShowSiteLink = false;
  bool AckAllAllowed = false;
  TAttribSet Groups{};  // intersected with the user's journal groups
};

class THTMLGridJrnl : public THTMLGrid {
 public:
  THTMLGridJrnl(TNod* node, TActorCall* call, TNodJrnl* journal, const TJrnlGridOptions& options);

  void FillItems() override;
  void SortItems() override {}
  void WriteTitleExtras() override;
  void WriteColumnHeader(int index) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
  void WriteItemRowCustom(TObjQueue* item) override;
  std::string ItemTextKey(TObjQueue* item, int32_t column_id) override;
  void AddColumnById(int32_t column) override;
  void ExportText(TBuffer& target) override;

  // Copies the filters of the session (the journal's or the ongoing view's) into the grid.
  void ReadSessionFilters(bool ongoing);
  // Acknowledges every listed event in the user's name (nothing for anything that is not a user).
  void AcknowledgeAll(TNod* user);
  bool IsPendingForGrid(const TJrnlEvent& event) const;
  void WriteEventRow(const TJrnlEvent& event);
  // The link that acknowledges ("EvAcq") or erases ("EvKill") the event.
  std::string BuildEventActionUrl(std::string_view parameter, int32_t id);

  TNodJrnl* Journal = nullptr;
  bool OngoingOnly = false;
  int32_t FromDate = 0, ToDate = 0;
  int32_t RowColours[5] = {};
  bool AckAllHeader = false;
  TNod* SourceResource = nullptr;  // a node (a resource) whose events alone are listed
  int32_t MinEventId = 0;
  uint8_t AckMode = 0;
  bool WithPulses = true, WithAppearances = true, WithDisappearances = true, WithSystemEvents = true;
  int16_t StatusCut = 40, LabelCut = 30;
  std::string LinkTarget = "_blank";
  TAttribSet Groups{};
  bool CanAcknowledge = false;
  bool CanErase = false;
  bool EraseLinks = false;
  bool ShowDiffusion = false, ShowAttachedFiles = false, ShowNote = false, ShowSynopticLink = false,
       ShowSiteLink = false;
  bool ShowResourceNumber = false;
  std::string SiteFilter;
  std::string SetFilter;
  int16_t EquipmentFilter = -1;
  std::string ZoneFilter;
  uint8_t AttachedFilesFilter = 0, DiffusionFilter = 0;

 private:
  void WriteExportLine(TBuffer& target, const TJrnlEvent* event);
  void WriteCutTextCell(std::string_view text, int cut, bool truncate);
  void WriteAllHeader(int32_t role, std::string_view parameter, int32_t picture, uint32_t title,
                      uint32_t question);
  bool ActorMode() const { return ActorCall() != nullptr; }
};

// The column preference of the journal grid (22 slots; columns 18, 13, 3, 6, 7, 19 .. 24 by default).
class TNodPropGridPrefJrnl : public TNodPropGridPref {
 public:
  TNodPropGridPrefJrnl();
  const TNodClass& Class() const override;
  std::string ColumnKey(int column) const override;
  int32_t ColumnCaptionId(int column) const override;
  // Sets a slot (1-based) when the number does not exceed the slot count.
  void SetColumnSlot(int slot, int column);
};

// The event-list actor's column preference: the defaults without columns 13, 19 .. 22.
class TNodPropGridPrefJrnlAct : public TNodPropGridPrefJrnl {
 public:
  TNodPropGridPrefJrnlAct();
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodPropGridPrefJrnl);
ORVO_NOD_CLASS(TNodPropGridPrefJrnlAct);
