// Alarm zones: areas of resources that are put in or out of service as a whole. A resource belongs to a
// zone through its "Zone" alias (child 6), which subscribes to the zone, and counts for the zone's alarm
// while its "WZone" flag (child 17) is set. Zones nest; a zone's state takes in those of its sub-zones.
// The zone folder counts its zones and refreshes their states (UpdateZoneStates, once a second).
#pragma once

#include <cstdint>
#include <string>

#include "kernel/buffer.h"
#include "kernel/hook.h"
#include "nodes/aliases.h"
#include "nodes/named.h"

class THTMLBuffer;

// Child ids of a zone.
enum : int32_t {
  kZoneTitle = 2,
  kZoneAlarm = 3,
  kZoneAlarmTop = 4,
  kZoneAlarmIS = 5,
  kZoneAlarmOS = 6,
  kZoneStatusID = 7,
  kZoneCancelKey = 8,
};

// Buttons of the zone page: show the first, previous, next or last sibling zone; clear the in-service links
// of the zone subtree; link them to the parents.
enum : int {
  kZoneButtonFirst = 1,
  kZoneButtonPrevious = 2,
  kZoneButtonNext = 3,
  kZoneButtonLast = 4,
  kZoneButtonDeleteLinks = 5,
  kZoneButtonAddParentLinks = 6,
};

// Page codes of the zone folder: the zone list; with "ITEM" naming a zone, move it up, down, or free it
// (then the list); the zone status list.
enum : int32_t {
  kZonePageList = 0,
  kZonePageMoveUp = 1,
  kZonePageMoveDown = 2,
  kZonePageFree = 3,
  kZonePageStatus = 4,
};

// Zone states.
enum : uint8_t {
  kZoneStandby = 0,
  kZoneInAlarm = 1,
  kZoneStandbyNotAcknowledged = 3,
  kZoneDisabled = 4,
  kZoneDisabledInDefect = 5,
};

// What a zone reads of a resource that points to it. The resource classes implement this interface; a
// resource that does not (the placeholder resources) answers the defaults: it counts when its child 17 is
// true, is active while its own value is true, and has no latch memory (never latched).
class TZoneResource {
 public:
  virtual ~TZoneResource() = default;
  // Whether the resource counts for the zones it points to.
  virtual bool ZoneResourceCounts() = 0;
  // Whether the resource is in alarm now.
  virtual bool IsResourceActive() = 0;
  // Whether an alarm was latched since the last reading; reading clears it.
  virtual bool TakeLatchedFlag() = 0;
};

class TNodAttribZone : public TNodAliasBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  std::string GetChildName(int32_t id) const override;
  std::string GetChildLabel(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // The zone page: sibling navigation, title, in-service links of the zone subtree.
  void WritePage() override;

  // Updates the zone and its sub-zones; answers the zone's alarm and latch for its parent.
  void UpdateState(bool& alarm, bool& latch);

  bool InService() const;
  uint8_t StateValue() const { return state_; }
  bool Alarm() const { return alarm_; }
  bool AlarmTop() const { return alarm_top_; }
  bool AlarmIS() const { return alarm_is_; }
  bool AlarmOS() const { return alarm_os_; }
  bool DeleteMark = false;  // used by ImportZones
  void NodeChanged(TNod* node) override;

 private:
  void CountInFolder(int by);
  bool counted_ = false;
  bool alarm_ = false;
  bool alarm_top_ = false;
  bool alarm_is_ = false;
  bool alarm_os_ = false;
  uint8_t state_ = kZoneStandby;
  bool cancel_key_ = false;  // the last value seen of CancelKey
};

class TNodAttribZone;
// The key box, which the keys bound to a zone leave when the zone goes or its CancelKey turns true.
struct TZoneKeyBoxHooks {
  // Whether the key box exists and is in use (the zone page then shows the CancelKey editors).
  THook<bool()> InUse;
  THook<void(TNodAttribZone& zone)> LeaveZone;
};
extern TZoneKeyBoxHooks ZoneKeyBoxHooks;

class TNodFolderAttribZone : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;  // the number of zones
  std::string GetLabel() const override;     // "Zones"
  int8_t GetReadLevel() const override { return 1; }
  void CountZone(int by);
  int32_t ZoneCount() const { return count_; }
  // Creates and starts a zone named "Z_" and the folder's next running number.
  TNodAttribZone* CreateZone();
  // The zone list (page codes other than 4) and the zone status list (page code 4).
  void WritePage() override;
  void WriteStatusList(THTMLBuffer& page);
  // The zone list actor's calls: its zone grid (0, 1), size mode 2 (5), its parameters Rows, Title and
  // Footer (6) and their rows (8); the actor never changes anything through the list.
  void AnswerActorCall(TActorCall& call) override;

 private:
  int32_t count_ = 0;
};

// The in-service link ("Link", child 1) of the zone and of every zone below it: emptied, or set to "..." (the
// parent zone) where the zone's parent has a child named "Link", so that each follows its parent zone.
void ClearInServiceLinks(TNodAttribZone& zone);
void LinkInServiceToParents(TNodAttribZone& zone);

// The zone folder a node lies in (the nearest ancestor of the folder's class); nullptr outside one.
TNodFolderAttribZone* ZoneFolderOf(const TNod* node);

// The name of a zone state ("Area in Standby" ...); empty for a number that is no state.
std::string ZoneStateName(uint8_t state);
// A form row choosing the zone an alias designates: a select of "---" and every zone under the root (value:
// its path) when editable, else the target's label; then the target's picture linking to it. Nothing for a
// node that is not an alias.
void WriteZoneChoiceRow(TNod* zone_root, TNod* alias_node, bool editable, bool row_end, bool full_row,
                        int32_t label_id);

// Updates every zone of the folder, each with its sub-zones.
void UpdateZoneStates(TNodFolderAttribZone& folder);

// The zone tree as text: per zone in pre-order its value, TAB, title, TAB, path relative to the root, TAB,
// CR. The root is the context node when it lies inside the zone folder, else the folder. True when a zone
// was written.
bool ExportZones(TNod* context, TNodFolderAttribZone& folder, TBuffer& out);
// Rebuilds the zone tree from such a text: zones found or created along each path take the value and
// title; when a line was imported, the zones no line named are freed. True when a line was imported.
bool ImportZones(TNod* context, TNodFolderAttribZone& folder, const TBuffer& in);

// Text id of the zone class's name: "Area".
constexpr uint32_t kTextZoneArea = 915432;

ORVO_NOD_CLASS(TNodAttribZone);
ORVO_NOD_CLASS(TNodFolderAttribZone);
