/*
 * Works out the alarm state of a tree of zones below one folder, and carries that tree to and from
 * tab-separated text. UpdateZoneStates starts a pass at the folder's direct zones; UpdateState
 * then gathers from the resources linked to a zone and from its child zones, stores the outcome in
 * the zone's flag fields and hands alarm and latch up to the caller. GetChildValue serves the
 * virtual properties from those fields, so they are as fresh as the last pass. ImportZones reads
 * the lines ExportZones writes and uses DeleteMark to find the zones the text no longer names.
 */
#include "tree/attributes/alarm_zones.h"

#include <vector>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "tree/attributes/attributes.h"

namespace {

constexpr uint32_t kClassRess = 62;
constexpr size_t kLabelMax = 63;

// The answers of a resource that does not implement TZoneResource (the placeholder resources).
class TPlainZoneResource : public TZoneResource {
 public:
  explicit TPlainZoneResource(TNod& resource) : resource_(resource) {}
  // A missing kRessWZone child counts as false, so such a resource is left out of the zone's
  // alarm.
  bool ZoneResourceCounts() override {
    TNod* w = resource_.ChildById(kRessWZone);
    return w != nullptr && GetAsBoolean(*w);
  }
  bool IsResourceActive() override { return GetAsBoolean(resource_); }
  bool TakeLatchedFlag() override { return false; }

 private:
  TNod& resource_;
};

void SetFlag(TNod& owner, int32_t id, bool value, bool& field) {
  UpdateByteField(owner, id, value, field);
}

}  // namespace

// The cast is unchecked: it relies on the search having matched the class. A null result stays
// null, and callers must test for it.
TNodFolderAttribZone* ZoneFolderOf(const TNod* node) {
  return static_cast<TNodFolderAttribZone*>(FindAncestorOfClass(node, ClassTNodFolderAttribZone));
}

// constinit has the hooks initialized before any dynamic initializer runs, so startup code in
// other files does not depend on link order.
constinit TZoneKeyBoxHooks ZoneKeyBoxHooks;

ORVO_NOD_CLASS_DEFINE(TNodAttribZone, TNodAliasBoolean, NodInfo(kKindBoolean, 551, 4201, kTextZoneArea));
ORVO_NOD_CLASS_DEFINE(TNodFolderAttribZone, TNodFolder, NodInfo(kKindLong, 0, 4201, 0));

// ---- zone

void TNodAttribZone::HandleStage(uint8_t stage) {
  TNodAliasBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // A new zone starts in service: InService reads the zone's own value.
      SetAsBoolean(*this, true);
      DeclareProperty(kZoneTitle, ClassTNodPropStr31, 0xB7, 0);
      SetChildText(*this, kZoneTitle, GetName());
      DeclareProperty(kZoneAlarm, ClassTNodPropVirtualBoolean, 0xD7, 0);
      DeclareProperty(kZoneAlarmTop, ClassTNodPropVirtualBoolean, 0xD7, 0);
      DeclareProperty(kZoneAlarmIS, ClassTNodPropVirtualBoolean, 0xD7, 0);
      DeclareProperty(kZoneAlarmOS, ClassTNodPropVirtualBoolean, 0xD7, 0);
      DeclareProperty(kZoneStatusID, ClassTNodPropVirtualSmall, 0x97, 0);
      DeclareProperty(kZoneCancelKey, ClassTNodAliasBoolean, 0xB7, 0);
      CountInFolder(1);
      break;
    case kNodStageStart:
      SetFlagged(*this, true);
      break;
    case kNodStageFree:
      CountInFolder(-1);
      ZoneKeyBoxHooks.LeaveZone(*this);
      break;
    default:
      break;
  }
}

// counted_ tells whether the folder's count includes this zone, so a repeated +1 or -1 does
// nothing. It changes only once a folder is found; a zone that was never counted is therefore not
// subtracted when it is freed.
void TNodAttribZone::CountInFolder(int by) {
  if ((by > 0) == counted_) return;
  TNodFolderAttribZone* folder = ZoneFolderOf(this);
  if (folder == nullptr) return;
  counted_ = by > 0;
  folder->CountZone(by);
}

// Acts on the change of CancelKey from false to true only: cancel_key_ holds the last value seen,
// so a further notice while the key is still true does not call LeaveZone again. Setting the key
// to false arms it for the next time.
void TNodAttribZone::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kZoneCancelKey) {
    const bool cancel = GetAsBoolean(*node);
    if (cancel && !cancel_key_) ZoneKeyBoxHooks.LeaveZone(*this);
    cancel_key_ = cancel;
  }
  TNodAliasBoolean::NodeChanged(node);
}

// A value that cannot be read counts as out of service. The const_cast is there because GetValue
// is not const.
bool TNodAttribZone::InService() const {
  TZODValue v;
  return const_cast<TNodAttribZone*>(this)->GetValue(v) && ValueAsBool(v);
}

// Falls back to the path when the title is empty. Nested zones put the parent's label in front,
// recursively: title "Hall" inside "Ground" gives "Ground > Hall". The cut applies at each level
// and takes the whole string, so long parent labels leave less room for the zone's own title.
std::string TNodAttribZone::GetLabel() const {
  TNod* t = ChildById(kZoneTitle);
  std::string title = t != nullptr ? GetAsText(*t) : std::string();
  if (title.empty()) title = TNod::GetPath();
  std::string label = title;
  if (Parent() != nullptr && Parent()->IsOfClass(ClassTNodAttribZone))
    label = Parent()->GetLabel() + " > " + title;
  return CutText(label, kLabelMax);
}

TNod* TNodAttribZone::GetLinkedNode() const {
  return ChildById(kZoneTitle);
}

std::string TNodAttribZone::GetChildName(int32_t id) const {
  static const char* const names[] = {"Title",   "Alarm",    "AlarmTop", "AlarmIS",
                                      "AlarmOS", "StatusID", "CancelKey"};
  // The table is indexed by id - kZoneTitle: its order must follow the ids, and the ids from
  // kZoneTitle to kZoneCancelKey must stay consecutive.
  if (id >= kZoneTitle && id <= kZoneCancelKey) return names[id - kZoneTitle];
  return TNodAliasBoolean::GetChildName(id);
}

std::string TNodAttribZone::GetChildLabel(int32_t id) const {
  std::string label = GetLabel() + "." + GetChildName(id);
  return CutText(label, 255);
}

bool TNodAttribZone::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kZoneAlarm:
      ValueFromBool(value, alarm_);
      return true;
    case kZoneAlarmTop:
      ValueFromBool(value, alarm_top_);
      return true;
    case kZoneAlarmIS:
      ValueFromBool(value, alarm_is_);
      return true;
    case kZoneAlarmOS:
      ValueFromBool(value, alarm_os_);
      return true;
    case kZoneStatusID:
      ValueFromSmall(value, static_cast<int8_t>(state_));
      return true;
    default:
      return TNodAliasBoolean::GetChildValue(id, value);
  }
}

bool TNodAttribZone::SetChildValue(int32_t id, const TZODValue& value) {
  // Returning true reports the write as handled, and the base class does not see it.
  if (id >= kZoneAlarm && id <= kZoneStatusID) return true;  // derived: not writable
  return TNodAliasBoolean::SetChildValue(id, value);
}

// Both results are handed up as gathered, before the in-service test, so a zone out of service
// still raises the alarm of its parent.
void TNodAttribZone::UpdateState(bool& alarm, bool& latch) {
  alarm = false;
  latch = false;
  const TNodClass& ress = NodClassById(kClassRess);
  ResetListenerCursor();
  TNod* listener = nullptr;
  while (NextListenerOfClass(ClassTNodAlias, listener)) {
    // A resource refers to its zone through an alias it owns, so the listener's parent is the
    // resource. Aliases with another kind of owner are skipped.
    TNod* owner = listener->Parent();
    if (owner == nullptr || !owner->IsOfClass(ress)) continue;
    // Declared outside the test below because resource may point to it until the end of this turn
    // of the loop.
    TPlainZoneResource plain(*owner);
    auto* resource = dynamic_cast<TZoneResource*>(owner);
    if (resource == nullptr) resource = &plain;
    if (!resource->ZoneResourceCounts()) continue;
    alarm = alarm || resource->IsResourceActive();
    latch = latch || resource->TakeLatchedFlag();
  }
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (!c->IsOfClass(ClassTNodAttribZone)) continue;
    bool a = false, l = false;
    static_cast<TNodAttribZone*>(c)->UpdateState(a, l);
    // A child's latch alone counts as an alarm here: with a = false and l = true the parent gets
    // alarm and latch both true, although the child's own AlarmIS stays false.
    alarm = alarm || a || l;
    latch = latch || l;
  }
  bool in_service = InService();
  if (in_service) {
    // Set but not cleared while in service, so alarm_ outlasts the alarm. A pass with an alarm
    // gives kZoneInAlarm; the next one without gives alarm_is_ = false with alarm_ still true,
    // hence kZoneStandbyNotAcknowledged. A pass out of service clears it.
    if (alarm) SetFlag(*this, kZoneAlarm, true, alarm_);
    SetFlag(*this, kZoneAlarmTop, latch, alarm_top_);
    SetFlag(*this, kZoneAlarmIS, alarm, alarm_is_);
    SetFlag(*this, kZoneAlarmOS, false, alarm_os_);
  } else {
    SetFlag(*this, kZoneAlarm, false, alarm_);
    SetFlag(*this, kZoneAlarmTop, false, alarm_top_);
    SetFlag(*this, kZoneAlarmIS, false, alarm_is_);
    SetFlag(*this, kZoneAlarmOS, alarm, alarm_os_);
  }
  // The present alarm is tested before the kept one, since both flags are true during an alarm.
  uint8_t state = in_service ? (alarm_is_ ? kZoneInAlarm
                                : alarm_  ? kZoneStandbyNotAcknowledged
                                          : kZoneStandby)
                             : (alarm_os_ ? kZoneDisabledInDefect : kZoneDisabled);
  if (state != state_) {
    state_ = state;
    ChildChanged(kZoneStatusID);
  }
}

// ---- folder

bool TNodFolderAttribZone::GetValue(TZODValue& value) {
  ValueFromLong(value, count_);
  return true;
}

std::string TNodFolderAttribZone::GetLabel() const {
  return "Zones";
}

// The count is the folder's own value, so each change is announced through Changed. It does not go
// below zero.
void TNodFolderAttribZone::CountZone(int by) {
  count_ += by;
  if (count_ < 0) count_ = 0;
  Changed();
}

// Only direct zones are visited here, as UpdateState recurses into the deeper ones. The results
// are dropped: the folder has no alarm state of its own.
void UpdateZoneStates(TNodFolderAttribZone& folder) {
  for (TNod* c = folder.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (!c->IsOfClass(ClassTNodAttribZone)) continue;
    bool alarm = false, latch = false;
    static_cast<TNodAttribZone*>(c)->UpdateState(alarm, latch);
  }
}

// ---- export and import

namespace {

// A null context, or one outside the folder, means the whole folder. This choice also bounds which
// zones an import can delete.
TNod* ZoneRoot(TNod* context, TNodFolderAttribZone& folder) {
  return context != nullptr && IsInside(context, &folder) ? context : &folder;
}

// Builds the path from the node upwards and leaves out the root's name: for B in A below the root,
// "B" becomes ".B" and then "A.B".
std::string NamesBelow(const TNod* node, const TNod* root) {
  std::string path;
  for (const TNod* n = node; n != nullptr && n != root; n = n->Parent()) {
    if (!path.empty()) path.insert(0, 1, '.');
    path.insert(0, n->GetName());
  }
  return path;
}

}  // namespace

// Writes one line a zone: value TAB title TAB path TAB CR. The buffer is emptied first, so a false
// result leaves it empty.
bool ExportZones(TNod* context, TNodFolderAttribZone& folder, TBuffer& out) {
  out.Reset();
  TNod* root = ZoneRoot(context, folder);
  bool any = false;
  for (TNod* z = NextInTreeOfClass(root, root, ClassTNodAttribZone); z != nullptr;
       z = NextInTreeOfClass(z, root, ClassTNodAttribZone)) {
    out.AppendStr(GetAsText(*z));
    out.AppendByte('\t');
    TNod* t = z->ChildById(kZoneTitle);
    out.AppendStr(t != nullptr ? GetAsText(*t) : std::string());
    out.AppendByte('\t');
    out.AppendStr(NamesBelow(z, root));
    out.AppendByte('\t');
    out.AppendByte('\r');
    any = true;
  }
  return any;
}

// Marks every zone below the root, clears the mark of each zone a line names, then deletes from
// those still marked. If no line was imported, nothing is deleted.
bool ImportZones(TNod* context, TNodFolderAttribZone& folder, const TBuffer& in) {
  TNod* root = ZoneRoot(context, folder);
  for (TNod* z = NextInTreeOfClass(root, root, ClassTNodAttribZone); z != nullptr;
       z = NextInTreeOfClass(z, root, ClassTNodAttribZone))
    static_cast<TNodAttribZone*>(z)->DeleteMark = true;
  std::string_view text = in.View();
  bool imported = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string_view::npos) break;  // lines end at CR
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // With CR LF line ends, the LF is left at the front of the next line and dropped here.
    if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) break;
    std::string_view value = line.substr(0, t1);
    std::string_view title = line.substr(t1 + 1, t2 - t1 - 1);
    std::string_view path = line.substr(t2 + 1);
    path = path.substr(0, path.find('\t'));
    if (path.empty()) break;
    TNod* at = root;
    bool ok = true;
    // Takes one name a turn: "A.B" gives "A", then "B". Missing levels are created on the way, so
    // a child's line may come before its parent's. Blanks become underscores before the lookup, so
    // that "Hall 1" is looked up as "Hall_1".
    while (ok && !path.empty()) {
      size_t dot = path.find('.');
      std::string name(path.substr(0, dot));
      path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
      for (char& c : name)
        if (c == ' ') c = '_';
      name = MakeNodeName(name);
      if (name.empty()) {
        ok = false;
        break;
      }
      TNod* child = at->FindChildByName(name);
      if (child == nullptr) child = at->FindOrCreateChild(&ClassTNodAttribZone, name, true);
      // A node of another class under that name ends the import. at may be null after this, which
      // is why ok is tested before at is used.
      if (child == nullptr || !child->IsOfClass(ClassTNodAttribZone)) ok = false;
      at = child;
    }
    if (!ok || at == root) break;
    SetAsText(*at, value);
    at->SetLinkedNodeText(title);
    static_cast<TNodAttribZone*>(at)->DeleteMark = false;
    imported = true;
  }
  if (imported) {
    // Collected first, because destroying zones during the walk would remove the node it steps on
    // from.
    std::vector<TNod*> marked;
    for (TNod* z = NextInTreeOfClass(root, root, ClassTNodAttribZone); z != nullptr;
         z = NextInTreeOfClass(z, root, ClassTNodAttribZone))
      if (static_cast<TNodAttribZone*>(z)->DeleteMark) marked.push_back(z);
    // Deepest first: a marked zone that still holds a zone (one named by the text) is kept for that
    // zone's sake instead of freeing it with its parent.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
      TNod* z = *it;
      // Tested at each turn, after the deeper zones have gone: if A and its only zone B are both
      // marked, B goes first and A then holds no zone and goes too.
      if (FirstChildOfClass(z, ClassTNodAttribZone) == nullptr) z->Destroy();
    }
  }
  return imported;
}

// ---- in-service links and new zones

namespace {

// Includes the zone itself and passes over nodes that are not zones. The walk steps on from n
// after the call, so apply must not destroy it.
template <class F>
void ForZoneAndBelow(TNodAttribZone& zone, F&& apply) {
  for (TNod* n = &zone; n != nullptr; n = NodNextInTree(n, &zone, false))
    if (auto* z = dynamic_cast<TNodAttribZone*>(n)) apply(*z);
}

TNod* InServiceLink(TNodAttribZone& zone) {
  TNod* link = zone.ChildById(kAliasLink);
  return link != nullptr && link->IsOfClass(ClassTNodLinkR) ? link : nullptr;
}

}  // namespace

void ClearInServiceLinks(TNodAttribZone& zone) {
  ForZoneAndBelow(zone, [](TNodAttribZone& z) {
    if (TNod* link = InServiceLink(z)) SetAsText(*link, "");
  });
}

// A zone whose parent has no child named "Link" keeps its link as it is.
void LinkInServiceToParents(TNodAttribZone& zone) {
  ForZoneAndBelow(zone, [](TNodAttribZone& z) {
    TNod* link = InServiceLink(z);
    if (link != nullptr && z.Parent() != nullptr && z.Parent()->FindChildByName("Link") != nullptr)
      SetAsText(*link, "...");
  });
}

// Runs the start stage itself, which flags the new zone in HandleStage. Returns null when no zone
// could be created.
TNodAttribZone* TNodFolderAttribZone::CreateZone() {
  std::string name = MakeUniqueChildName("Z_", 0, false, ClassTNodAttribZone);
  auto* zone = dynamic_cast<TNodAttribZone*>(TNod::Create(ClassTNodAttribZone, name, this));
  if (zone != nullptr) zone->RunStage(kNodStageStart);
  return zone;
}
