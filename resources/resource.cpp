/*
 * Gives resources their common behaviour: a Boolean node whose value enables it and whose settings
 * are mostly child properties backed by plain fields. HandleStage declares the children at
 * creation and, at start, registers the resource before working out its status and binding its
 * companions. Reads and writes of the children go through GetChildValue and SetChildValue; a write
 * that bears on the status ends in UpdateStatus, which alone derives the in-service flag and the
 * status from enable, equipment, fault, alarm and witness. Many other methods are neutral defaults
 * for the kinds to override.
 */
#include "resources/resource.h"

#include <algorithm>
#include <string_view>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/commands/planned_commands.h"
#include "resources/registry.h"
#include "resources/sprite.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "resources/view.h"
#include "tree/attributes/attribute_folders.h"

// The base class is never offered for creation, but a stored base resource is made again when loaded.
ORVO_NOD_CLASS_DEFINE(TNodRess, TNodVarBoolean,
                      NodInfoSystemOnly(kKindBoolean, 62, kIconRess, kTextRessources));
// The information child reports the plain Boolean property it extends, so files need no id of its own.
ORVO_NOD_CLASS_DEFINE(TNodRessInfo, TNodPropBoolean, NodInfo(kKindBoolean, 17, kIconRess, kTextRessInfo));

namespace {

constexpr int kClassGroupBase = 10;  // groups 10..19 mirror the classes 0..9

// Status table: title texts by entry (StatusID, + 6 with WAlarm); 0 = no picture.
constexpr uint32_t kTextAlarmInactive = 951010;
constexpr uint32_t kTextAlarmActive = 951011;
constexpr uint32_t kTextAlarmActiveAck = 951012;
constexpr uint32_t kTextAlarmInactiveNotAck = 951013;
constexpr uint32_t kTextRessDisabled = 951014;
constexpr uint32_t kTextRessFault = 951015;
// Entries 0 to 3 are the alarm states read without WAlarm, so they have no title. Disabled and
// fault show either way and therefore stand twice, at 4 and 5 and again at 10 and 11.
constexpr uint32_t kStatusTitles[12] = {0,
                                        0,
                                        0,
                                        0,
                                        kTextRessDisabled,
                                        kTextRessFault,
                                        kTextAlarmInactive,
                                        kTextAlarmActive,
                                        kTextAlarmActiveAck,
                                        kTextAlarmInactiveNotAck,
                                        kTextRessDisabled,
                                        kTextRessFault};

}  // namespace

// The search includes the node itself, so a resource is its own nearest resource; a null node
// gives nullptr.
TNodRess* NearestResourceOf(TNod* node) {
  for (; node != nullptr; node = node->Parent()) {
    if (node->IsOfClass(ClassTNodRess)) return static_cast<TNodRess*>(node);
  }
  return nullptr;
}

// ---- life cycle

void TNodRess::HandleStage(uint8_t stage) {
  // The base class handles the stage first, so the values set below for a new resource have the
  // last word.
  TNodVarBoolean::HandleStage(stage);
  TNodFolderRessource* registry = ResourceRegistry();
  switch (stage) {
    case kNodStageCreate:
      // A new resource is enabled, holds no label index (-1) and has nothing waiting for
      // acknowledgement.
      value_ = true;
      label_index_ = -1;
      w_ack_ = true;
      DeclareStandardProperties();
      break;
    case kNodStageStart:
      // Registration must come before UpdateStatus, which holds a resource out of service while
      // registered_ is false.
      registered_ = registry != nullptr && registry->Register(*this);
      // A label index kept through a stop is held again.
      if (label_index_ >= 0 && (registry == nullptr || !registry->ReserveLabelIndex(*this, label_index_)))
        label_index_ = -1;
      raw_state_ = witness_;
      // Forced, so that SetCyclic and ServiceChanged run at the start even when the in-service
      // flag comes out unchanged.
      UpdateStatus(true);
      UpdateSpriteCompanion();
      UpdateZCACompanion();
      // The companion has to be bound before InitPTC, which does nothing while there is none.
      BindPTC();
      SyncClassGroups();
      InitPTC();
      break;
    case kNodStageRun:
      if (in_service_) {
        RunCycle();
      } else {
        // A resource that is out of service takes itself out of the cyclic run instead of being
        // polled for nothing.
        SetCyclic(false);
      }
      break;
    case kNodStageStop:
      if (registered_ && registry != nullptr) registry->Unregister(*this);
      // The label table never keeps a resource that stopped (it may be freed next).
      if (registry != nullptr) registry->ReleaseLabelIndex(*this, label_index_);
      // The flags are cleared directly, without UpdateStatus, so ServiceChanged is not called
      // here. The forced update of the next start works both the flag and the status out again.
      registered_ = false;
      in_service_ = false;
      break;
    case kNodStageFree:
      if (TJournal* journal = RunningJournal()) journal->DeleteEventsOfNode(this);
      break;
    default:
      break;
  }
}

// The children whose values live in fields of this class need a case in both GetChildValue and
// SetChildValue, and a name in GetChildName. A new property of that sort must be added in all of
// these places.
void TNodRess::DeclareStandardProperties() {
  view_ = static_cast<TNodView*>(DeclareNamedChild(kRessView, ClassTNodViewRess, kNodDeclared, kViewName));
  fnct_ = static_cast<TNodFolder*>(DeclareNamedChild(kRessFNCT, ClassTNodFolder, kNodDeclared, "FNCT"));
  DeclareProperty(kRessTitle, ClassTNodPropVirtualString, kNodDeclared, 0);
  group_ = static_cast<TNodPropAttribSet*>(
      DeclareProperty(kRessGroup, ClassTNodPropAttribSetGroupe, kNodDeclared, 0));
  DeclareProperty(kRessEquipment, ClassTNodPropVirtualShort, kNodDeclared, 0);
  // -1 means no equipment; UpdateStatus then ignores the equipment's service state.
  equipment_ = -1;
  zone_alias_ = static_cast<TNodAlias*>(DeclareProperty(kRessZone, ClassTNodAlias, kNodDeclared, 0));
  DeclareProperty(kRessClass, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kRessJrnl, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kRessJrnlZone, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  if (!HasOption(kNoWitness)) {
    TNodTreeState* tree = TreeState();
    // While a tree loads the alarm starts switched on, otherwise off; a WAlarm value written
    // afterwards replaces this default.
    w_alarm_ = tree != nullptr && tree->Loading;
    CreateIOPin(*this, kRessWitness, ClassTNodPropIOOutVirtualDigital, 1, true, false, kTextPinWitness);
    if (!HasOption(kNoDelays)) {
      DeclareProperty(kRessWUpDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kRessWDownDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kRessWInterfDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
    }
    // The acknowledgement is declared with its value not saved, so a loaded resource begins with
    // the acknowledged state set at creation.
    DeclareProperty(kRessWAck, ClassTNodPropVirtualBoolean, kNodDeclaredValueNotSaved, 0);
    DeclareProperty(kRessWAlarm, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kRessWGroup, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kRessWZone, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kRessWEquipment, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kRessWHZone, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    if (HasOption(kHasWMode)) {
      DeclareProperty(kRessWMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      // Empties the list of choices, so a kind must add its own with AddWModeChoice after this
      // point.
      InitWModeChoices();
    }
  }
  CreateIOPin(*this, kRessStatusID, ClassTNodPropIOOutVirtualAnalog, 4, true, true, kTextPinStatusID);
  CreateIOPin(*this, kRessFault, ClassTNodPropIOOutVirtualDigital, 17, true, true, kTextPinFault);
  CreateIOPin(*this, kRessSynchro, ClassTNodPropIOOutVirtualDigital, 19, true, true, kTextPinSynchro);
  DeclareProperty(kRessInfo, ClassTNodRessInfo, kNodDeclared, 0);
  DeclareProperty(kRessSpriteEnabled, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kRessZCAEnabled, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kRessPTClass, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kRessZNVarLabel, ClassTNodPropVirtualString, kNodDeclared, 0);
  // The default follows the kind: on when GetSpriteClass names a class of its own, off with the
  // base sprite class.
  sprite_enabled_ = HasSpriteClass();
  // The companion exists from the creation on, so that a loaded tree gives it its stored settings; the
  // start frees it again when the stored SpriteEnabled is cleared.
  UpdateSpriteCompanion();
  if (zone_alias_ != nullptr) zone_alias_->SetTargetClass(ClassTNodAttribZone);
  // The group property exists from here on, so the ten class groups can be brought in line with
  // class_.
  SyncClassGroups();
}

// ---- node operations

std::string TNodRess::GetLabel() const {
  if (!title_.empty()) return CutText(title_, kRessLabelMax);
  return CutText(GetName(), kRessLabelMax);
}

TNod* TNodRess::GetLinkedNode() const {
  // The title child is offered as the link only while the resource is registered, that is between
  // start and stop.
  return registered_ ? ChildById(kRessTitle) : nullptr;
}

std::string TNodRess::GetChildName(int32_t id) const {
  switch (id) {
    case kRessView:
      return "View";
    case kRessFNCT:
      return "FNCT";
    case kRessTitle:
      return "Title";
    case kRessGroup:
      return "Group";
    case kRessEquipment:
      return "Equipment";
    case kRessZone:
      return "Zone";
    case kRessClass:
      return "Class";
    case kRessJrnl:
      return "Jrnl";
    case kRessJrnlZone:
      return "JrnlZone";
    case kRessWitness:
      return "Witness";
    case kRessWUpDelay:
      return "WUpDelay";
    case kRessWDownDelay:
      return "WDownDelay";
    case kRessWInterfDelay:
      return "WInterfDelay";
    case kRessWAck:
      return "WAck";
    case kRessWAlarm:
      return "WAlarm";
    case kRessWGroup:
      return "WGroup";
    case kRessWZone:
      return "WZone";
    case kRessWEquipment:
      return "WEquipment";
    case kRessWHZone:
      return "WHZone";
    case kRessWMode:
      return "WMode";
    case kRessStatusID:
      return "StatusID";
    case kRessFault:
      return "Fault";
    case kRessSynchro:
      return "Synchro";
    case kRessInfo:
      return "Info";
    case kRessSpriteEnabled:
      return "SpriteEnabled";
    case kRessSprite:
      return "Sprite";
    case kRessZCAEnabled:
      return "ZCAEnabled";
    case kRessZCA:
      return "ZCA";
    case kRessPTClass:
      return "PTClass";
    case kRessPT:
      return "PT";
    case kRessZNVarLabel:
      return "ZNVarLabel";
    default:
      return TNodVarBoolean::GetChildName(id);
  }
}

// Joins the resource's label and the child's name, for example "Pump.Fault" for the title "Pump".
// An existing child's own name goes before the fixed one from GetChildName; ids of 0 and below are
// left to the base class.
std::string TNodRess::GetChildLabel(int32_t id) const {
  if (id <= 0) return TNodVarBoolean::GetChildLabel(id);
  TNod* child = ChildById(id);
  std::string name = child != nullptr ? child->GetName() : GetChildName(id);
  return CutText(GetLabel() + "." + name, 83);
}

bool TNodRess::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kRessTitle:
      ValueFromStr(value, title_);
      return true;
    case kRessEquipment:
      ValueFromShort(value, equipment_);
      return true;
    case kRessClass:
      ValueFromShort(value, class_);
      return true;
    case kRessJrnl:
      ValueFromSmall(value, static_cast<int8_t>(jrnl_));
      return true;
    case kRessJrnlZone:
      ValueFromSmall(value, static_cast<int8_t>(jrnl_zone_));
      return true;
    case kRessWitness:
      ValueFromBool(value, witness_);
      return true;
    case kRessWUpDelay:
      ValueFromLong(value, up_delay_);
      return true;
    case kRessWDownDelay:
      ValueFromLong(value, down_delay_);
      return true;
    case kRessWInterfDelay:
      ValueFromLong(value, interf_delay_);
      return true;
    case kRessWAck:
      ValueFromBool(value, w_ack_);
      return true;
    case kRessWAlarm:
      ValueFromBool(value, w_alarm_);
      return true;
    case kRessWGroup:
      ValueFromBool(value, w_group_);
      return true;
    case kRessWZone:
      ValueFromBool(value, w_zone_);
      return true;
    case kRessWEquipment:
      ValueFromBool(value, w_equipment_);
      return true;
    case kRessWHZone:
      ValueFromBool(value, w_hzone_);
      return true;
    case kRessWMode:
      ValueFromSmall(value, static_cast<int8_t>(wmode_));
      return true;
    case kRessStatusID:
      // The status is a small integer, but its pin is analog, so it is handed out as a
      // floating-point value.
      ValueFromDouble(value, status_id_);
      return true;
    case kRessFault:
      ValueFromBool(value, fault_);
      return true;
    case kRessSynchro:
      ValueFromBool(value, synchro_);
      return true;
    case kRessSpriteEnabled:
      ValueFromBool(value, sprite_enabled_);
      return true;
    case kRessZCAEnabled:
      ValueFromBool(value, zca_enabled_);
      return true;
    case kRessPTClass:
      ValueFromLong(value, static_cast<int32_t>(pt_class_));
      return true;
    case kRessZNVarLabel:
      // Index 7 reads as "R007" and no index as an empty text. WriteLabelIndex drops the "R"
      // again, so a text read here can be written back.
      ValueFromStr(value, label_index_ < 0 ? std::string() : "R" + IntToStrPad(label_index_, 3));
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

namespace {

// Stores a Boolean field from a record and signals the child when it changed.
void StoreFlag(TNodRess& owner, int32_t id, const TZODValue& value, bool& field) {
  StoreChildBoolean(owner, id, value, field);
}

}  // namespace

namespace {

// The numeric settings a person types, with the ranges SetChildValue keeps them in.
constexpr TChildRangeRow kRessRanges[] = {
    {kRessEquipment, -1, 999},
    {kRessWUpDelay, 0, kRessDelayMax},
    {kRessWDownDelay, 0, kRessDelayMax},
    {kRessWInterfDelay, 0, kRessDelayMax},
};

}  // namespace

// The table repeats the limits that SetChildValue clamps to, so the two must change together.
// Class, Jrnl, JrnlZone and WMode are clamped there as well but have no row here.
bool TNodRess::GetChildRange(int32_t id, TChildRange& range) const {
  return FindChildRange(kRessRanges, id, range);
}

// True means that the id was dealt with, not that something was stored: the read-only children
// answer true and drop the value. Numbers outside their range are clamped, not refused.
bool TNodRess::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kRessTitle:
      StoreChildTruncated(*this, id, value, title_, kRessLabelMax);
      return true;
    case kRessEquipment: {
      int16_t before = equipment_;
      StoreChildShortClamped(*this, id, value, equipment_, -1, 999);
      // The equipment number enters the in-service rule: going from 12 to -1 puts an enabled,
      // registered resource back in service even if equipment 12 is out of service.
      if (equipment_ != before) UpdateStatus(false);
      return true;
    }
    case kRessClass: {
      int16_t before = class_;
      StoreChildShortClamped(*this, id, value, class_, -1, 9);
      // The class is mirrored in groups 10 to 19, which must follow at once.
      if (class_ != before) SyncClassGroups();
      return true;
    }
    case kRessJrnl:
      StoreChildSmallClamped(*this, id, value, jrnl_, 0, 5);
      return true;
    case kRessJrnlZone:
      StoreChildSmallClamped(*this, id, value, jrnl_zone_, 0, 2);
      return true;
    case kRessWitness:
      // Read only; the stored witness comes back with the configuration before the resource starts.
      if (!HasStarted()) witness_ = ValueAsBool(value);
      return true;
    case kRessWUpDelay:
      StoreChildLongClamped(*this, id, value, up_delay_, 0, kRessDelayMax);
      return true;
    case kRessWDownDelay:
      StoreChildLongClamped(*this, id, value, down_delay_, 0, kRessDelayMax);
      return true;
    case kRessWInterfDelay:
      StoreChildLongClamped(*this, id, value, interf_delay_, 0, kRessDelayMax);
      return true;
    case kRessWAck:
    case kRessStatusID:
      return true;  // read only
    case kRessWAlarm: {
      bool before = w_alarm_;
      StoreFlag(*this, id, value, w_alarm_);
      // Without WAlarm the witness has no influence on the status, so switching it can change the
      // status immediately.
      if (w_alarm_ != before) UpdateStatus(false);
      return true;
    }
    case kRessWGroup:
      StoreFlag(*this, id, value, w_group_);
      return true;
    case kRessWZone:
      StoreFlag(*this, id, value, w_zone_);
      return true;
    case kRessWEquipment:
      StoreFlag(*this, id, value, w_equipment_);
      return true;
    case kRessWHZone:
      StoreFlag(*this, id, value, w_hzone_);
      return true;
    case kRessWMode:
      StoreChildSmallClamped(*this, id, value, wmode_, 0, 3);
      return true;
    case kRessFault:
      // Goes through SetFault and not straight to the field, because the status depends on the
      // fault.
      SetFault(ValueAsBool(value));
      return true;
    case kRessSynchro:
      SetSynchro(ValueAsBool(value));
      return true;
    case kRessSpriteEnabled:
      StoreFlag(*this, id, value, sprite_enabled_);
      // Before the start only the switch is stored; the start stage then creates or removes the
      // companion to match.
      if (HasStarted()) UpdateSpriteCompanion();
      return true;
    case kRessZCAEnabled:
      StoreFlag(*this, id, value, zca_enabled_);
      // A loaded switch declares the store at once, so that the store's saved record finds it.
      if (HasStarted() || (zca_enabled_ && HasOption(kZCACapable))) UpdateZCACompanion();
      return true;
    case kRessPTClass: {
      // A negative number becomes 0, which stands for no companion, before the cast to unsigned
      // could turn it into a huge class id.
      int32_t n = std::max<int32_t>(0, ValueAsLong(value));
      // Bound at once, also while the configuration loads: the stored companion's table then loads into
      // it (a companion made only at the start would come empty).
      SetPTClass(static_cast<uint32_t>(n));
      return true;
    }
    case kRessZNVarLabel:
      WriteLabelIndex(value);
      return true;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

// Only digits and signs count, so "R012" gives 12. "R1500" is clamped to 999, and a text without
// any of these characters gives -1, which releases the index.
void TNodRess::WriteLabelIndex(const TZODValue& value) {
  std::string number;
  for (char c : ValueAsStr(value)) {
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') number += c;
  }
  int32_t index = number.empty() ? -1 : std::clamp(StrToInt(number), -1, 999);
  if (index == label_index_) return;
  TNodFolderRessource* registry = ResourceRegistry();
  // The old index is freed before the new one is asked for. If the new one is taken, or there is
  // no registry, the resource ends with no index at all; it does not fall back to the old one.
  if (registry != nullptr) registry->ReleaseLabelIndex(*this, label_index_);
  bool reserved = index >= 0 && registry != nullptr && registry->ReserveLabelIndex(*this, index);
  label_index_ = static_cast<int16_t>(reserved ? index : -1);
  ChildChanged(kRessZNVarLabel);
}

void TNodRess::AfterDuplicate(TNod* source) {
  TNodVarBoolean::AfterDuplicate(source);
  if (source != nullptr && source->IsOfClass(ClassTNodRess)) {
    // The copy of "Pump" is titled "Pump+". The cut keeps the length limit, so a title already at
    // kRessLabelMax loses the plus sign.
    title_ = CutText(static_cast<TNodRess*>(source)->title_ + "+", kRessLabelMax);
    ChildChanged(kRessTitle);
    // The copy is placed next to its source only when both have the same parent; moved elsewhere
    // it keeps its position.
    if (source->Parent() == Parent()) MoveAfter(this, source);
  }
  RefreshCompanions();
}

void TNodRess::NodeChanged(TNod* node) {
  if (node == this) {
    // The resource's own value is its enable switch, so a change of the node itself may put it in
    // or out of service.
    UpdateStatus(false);
    return;
  }
  // The title is the point's name at the data center.
  if (node != nullptr && node->Parent() == this && node->Id() == kRessTitle)
    if (auto* companion = dynamic_cast<TNodPTC*>(ptc_)) companion->MarkModified();
  TNodVarBoolean::NodeChanged(node);
}

bool TNodRess::GetStatusTexts(std::string& text1, std::string& text2) {
  TNod* info = ChildByIdOfClass(kRessInfo, ClassTNodRessInfo);
  return info != nullptr && info->GetStatusTexts(text1, text2);
}

// Reading clears the latch: a second call answers false until SetActiveFlag(true) sets it again.
bool TNodRess::TakeLatchedFlag() {
  bool latched = latched_;
  latched_ = false;
  return latched;
}

void TNodRess::ReadSetResourceFields(TSetResourceFields& out) {
  out.Enabled = value_;
  out.Groups = GetGroupSet();
  // The negative "none" of class and equipment is translated to kAttribNone, since a plain cast
  // would turn -1 into 65535.
  out.ClassAttrib = class_ < 0 ? kAttribNone : static_cast<uint16_t>(class_);
  out.EquipmentAttrib = equipment_ < 0 ? kAttribNone : static_cast<uint16_t>(equipment_);
}

bool TNodRess::SetResourceLabel(std::string_view label) {
  UpdateTruncatedField(*this, kRessTitle, label, title_, kRessLabelMax);
  return true;
}

// ---- base behaviour of the kinds' operations

void TNodRess::SetSynchro(bool on) {
  UpdateByteField(*this, kRessSynchro, on, synchro_);
}

std::string TNodRess::GetStateText() {
  return "---";
}

void TNodRess::Process() {}
void TNodRess::ServiceChanged() {}
bool TNodRess::IsReady() {
  return true;
}
void TNodRess::WriteSprite(THTMLBuffer&) {}
// The base sprite class stands for "no sprite of its own": HasSpriteClass compares against it, so
// a kind must return another class to get a companion.
const TNodClass* TNodRess::GetSpriteClass() const {
  return &ClassTNodSprite;
}

void TNodRess::UpdateZCACompanion() {
  // A capable kind with its switch on owns the record store; any other resource has none.
  if (zca_enabled_ && HasOption(kZCACapable)) {
    TNod* existing = ChildById(kRessZCA);
    auto* store = dynamic_cast<TNodZCA*>(existing);
    if (store == nullptr) {
      // A child of another class under this id is destroyed first, to free the id for the store.
      if (existing != nullptr) existing->Destroy();
      store = dynamic_cast<TNodZCA*>(DeclareNamedChild(kRessZCA, ZCACompanionClass(), kNodDeclared, "ZCA"));
      if (store == nullptr) return;
      // The record is described once, when the store is new, and before its start stage; the owner
      // and the inputs are bound again on each call that keeps a store.
      DescribeZCARecord(*store);
      if (HasStarted()) store->RunStage(kNodStageStart);
    }
    store->BindOwner(HasOption(kZCAAutoFlux | kZCAFieldEditor));
    BindZCAInputs(*store);
    return;
  }
  if (zca_enabled_) {
    // The switch is on but the kind has no such store: it is cleared and signalled, so the
    // property does not show a store that cannot exist.
    zca_enabled_ = false;
    ChildChanged(kRessZCAEnabled);
  }
  // The child is looked up by name and must also carry the store's id, so some other child called
  // "ZCA" is left alone.
  if (TNod* companion = FindChildByName("ZCA"); companion != nullptr && companion->Id() == kRessZCA)
    companion->Destroy();
}

const TNodClass& TNodRess::ZCACompanionClass() const {
  return ClassTNodZCA;
}

bool TNodRess::GetZCAInputValue(std::string_view field, TZODValue& value, int32_t& code) {
  ValueClear(value);
  // The code stays 2 on the early failures and becomes 0 once the input pin is found. The result
  // is then the pin's own, so false together with 0 means that the pin gave no value.
  code = 2;
  if (!zca_enabled_ || !HasOption(kZCACapable)) return false;
  // The input for a field carries the field's name after an underscore: "Flow" is looked up as
  // "_Flow", cut to the longest node name.
  std::string name = CutText("_" + std::string(field), kNodeNameMax);
  TNod* pin = FindChildByNameOfClass(name, ClassTNodPropIOIn);
  if (pin == nullptr) return false;
  code = 0;
  return pin->GetValue(value);
}

void TNodRess::PTCInit(TNod&) {}
int32_t TNodRess::GetPTCPeriod() {
  return 10;
}
uint8_t TNodRess::GetPTCQuality() {
  return 1;
}
// The base refuses any class offered, so a kind that wants other companions than the state class
// has to override this; BindPTC clears a refused class.
bool TNodRess::AcceptsPTClass(uint32_t, bool& commandable) {
  commandable = HasOption(kCommandable);
  return false;
}

void TNodRess::OnPageService(THTMLBuffer& page, TRessPageService& service) {
  if (service.Kind == 0) {
    page.WriteLibImageTitled(static_cast<int32_t>(kPictureRess), static_cast<int32_t>(kTextNoGraphic));
  } else if (service.Kind == 5) {
    service.Handled = true;
  }
}

uint32_t TNodRess::GetStatusPicture(int32_t entry) {
  // One picture per titled entry: the four alarm states, out of service and fault.
  if (GetStatusTitleId(entry) == 0) return 0;
  static constexpr uint32_t kPictures[6] = {kPicStateInactive,     kPicStateActive,
                                            kPicStateActiveAck,    kPicStateInactiveNotAck,
                                            kPicStateOutOfService, kPicStateFault};
  // Both halves of the table share six pictures: entry 10 takes picture 4, the same as entry 4.
  // Entries 0 to 3 have already left above for want of a title.
  return entry >= 6 ? kPictures[entry - 6] : kPictures[entry];
}

uint32_t TNodRess::GetStatusTitleId(int32_t entry) {
  return entry >= 0 && entry < 12 ? kStatusTitles[entry] : 0;
}

void TNodRess::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
}

void TNodRess::FillKindRecordBase(TKindRecord& record) {
  TNodInfo info = GetInfo();
  // The record is reset in full, so an override that builds on this one must fill in its own
  // fields afterwards.
  record = TKindRecord();
  record.Picture = kPictureRess;
  record.Icon = info.Icon;
  record.GridWidth = 20;
  record.GridHeight = 20;
  record.NameText = info.NameText;
  record.ClassId = info.ClassId;
}

void TNodRess::AdjustPictureSize(TKindRecord&) {}

uint32_t TNodRess::GetCurrentPicture() {
  TKindRecord record;
  // Goes through the overridable record, so a kind that sets its own picture there needs no change
  // here.
  GetKindRecord(record);
  return record.Picture;
}

std::string TNodRess::GetDeviceText() {
  return std::string();
}

void TNodRess::GetPopupSize(int32_t& width, int32_t& height) {
  width = 650;
  height = 325;
}

// Answering false says that there is no auto/manual state; the status lists then count the
// resource as automatic.
bool TNodRess::GetManualState(bool& manual) {
  manual = false;
  return false;
}

bool TNodRess::CanCreate() {
  return true;
}

bool TNodRess::GetValueText(std::string& text, size_t, uint8_t& kind) {
  text.clear();
  kind = kKindNil;
  return false;
}

void TNodRess::SetValueFromText(std::string_view) {}
void TNodRess::DrawPanelWidget(TNodRess*, TNod*, std::string_view, uint8_t, bool, TPanelNav&,
                               TZUIDisplaySender&) {}
void TNodRess::WriteSmallScreenFields(THTMLBuffer&) {}
void TNodRess::WriteSmallScreenRows(THTMLBuffer&) {}

char TNodRess::GetStateChar() {
  return witness_ ? 'A' : '.';
}

std::string TNodRess::GetShortStatus() {
  return PadRight(StripAccents(GetStatusText()), 16);
}

std::string TNodRess::GetRemoteStateText(bool long_form) {
  // The short form uses "I" for inactive, whereas the state character in the long form is "." in
  // that case. The long form puts a tab between that character and the short status.
  if (!long_form) return witness_ ? "A" : "I";
  return std::string(1, GetStateChar()) + "\t" + GetShortStatus();
}

void TNodRess::SetFromRemoteText(std::string_view) {}

void TNodRess::RefreshCompanions() {
  // The companions' running state is theirs (planned commands, ZCA records); the stamp restarts here.
  next_ptc_refresh_ = 0;
}

int32_t TNodRess::GetZCARecordKind() {
  return 0;
}
void TNodRess::DescribeZCARecord(TNod&) {}
void TNodRess::BindZCAInputs(TNod&) {}
void TNodRess::WriteZCAClassRow(THTMLBuffer& page, bool) {
  auto* store = dynamic_cast<TNodZCA*>(ChildById(kRessZCA));
  if (store == nullptr) return;
  const int32_t text = ZCAClassTextId(store->RecordClass());
  page.WriteLabelNoteRowById(kTextFluxClass, text != 0 ? GetText(text) : "---");
}
bool TNodRess::HasPTCommands() {
  return false;
}

bool TNodRess::GetTraceSource(TTraceSource& source) {
  source = TTraceSource();
  return false;
}

// ---- status, fault, acknowledgement

void TNodRess::UpdateStatus(bool force) {
  // In service takes three things: enabled, registered, and an equipment that is in service or
  // none at all. With equipment -1 the equipment's flag is ignored, whatever it was last set to.
  bool service = value_ && (equipment_in_service_ || equipment_ < 0) && registered_;
  if (force || service != in_service_) {
    // The flag is stored before the calls, so ServiceChanged already sees the new state; the
    // status, however, is only worked out after it.
    in_service_ = service;
    SetCyclic(in_service_);
    ServiceChanged();
  }
  // The order is a ranking: out of service hides a fault, and a fault hides the alarm states.
  // Without WAlarm the status stays normal whatever the witness says.
  uint8_t status = kStatusNormal;
  if (!in_service_) {
    status = kStatusOutOfService;
  } else if (fault_) {
    status = kStatusFault;
  } else if (w_alarm_) {
    if (witness_) {
      // An alarm that goes away before it is acknowledged does not return to normal: witness off
      // with w_ack_ false gives the inactive, not acknowledged state until Acknowledge is called.
      status = w_ack_ ? kStatusActiveAcknowledged : kStatusActive;
    } else {
      status = w_ack_ ? kStatusNormal : kStatusInactiveNotAcknowledged;
    }
  }
  // The child is signalled only on a real change, so repeated updates cause no needless
  // notifications.
  if (status != status_id_) {
    status_id_ = status;
    ChildChanged(kRessStatusID);
  }
}

void TNodRess::SetFault(bool on) {
  // The status is worked out again only when the flag really changed.
  if (UpdateByteField(*this, kRessFault, on, fault_)) UpdateStatus(false);
}

void TNodRess::Acknowledge() {
  if (w_ack_) return;
  w_ack_ = true;
  ChildChanged(kRessWAck);
  // Moves an active alarm to its acknowledged state, and one that has already gone inactive back
  // to normal.
  UpdateStatus(false);
}

void TNodRess::SetEquipmentInService(bool on) {
  if (on == equipment_in_service_) return;
  // Recorded even for a resource without equipment, where it has no effect until an equipment
  // number is set.
  equipment_in_service_ = on;
  UpdateStatus(false);
}

void TNodRess::SetActiveFlag(bool on) {
  active_ = on;
  // Switching off leaves the latch set, so an activation that ends between two calls of
  // TakeLatchedFlag is still seen.
  if (on) latched_ = true;
}

std::string TNodRess::GetStatusText() {
  std::string text = GetStateText();
  // A fault frames the state text, "---" becoming "##---##", unless the kind's options forbid it.
  if (fault_ && !HasOption(kNoFaultFrame)) text = "##" + text + "##";
  return CutText(text, kShortStrMax);
}

// ---- attributes and zone

TAttribSet TNodRess::GetGroupSet() const {
  return group_ != nullptr ? group_->StoredSet() : TAttribSet();
}

const TAttribSet& TNodRess::StoredGroupSet() const {
  // Static, so that the reference returned for a missing group property stays valid after the
  // call.
  static const TAttribSet empty;
  return group_ != nullptr ? group_->StoredSet() : empty;
}

TNodAttribZone* TNodRess::GetZone() const {
  if (zone_alias_ == nullptr) return nullptr;
  TNod* target = zone_alias_->GetTarget();
  // The alias may point at nothing or at a node of another class; both count as having no zone.
  return target != nullptr && target->IsOfClass(ClassTNodAttribZone) ? static_cast<TNodAttribZone*>(target)
                                                                     : nullptr;
}

std::string TNodRess::GetZonePath() const {
  TNodAttribZone* zone = GetZone();
  return zone != nullptr ? zone->GetPath() : std::string();
}

bool TNodRess::IsZoneControlled() const {
  TNodAttribZone* zone = GetZone();
  // A resource without a zone counts as controlled; only a zone that is out of service gives
  // false.
  return zone == nullptr || zone->InService();
}

// Class 3 sets group 13 and clears 10 to 12 and 14 to 19; class -1 clears all ten. The work is
// done on a copy and written back in one step, leaving the other groups untouched.
void TNodRess::SyncClassGroups() {
  if (group_ == nullptr) return;
  TAttribSet set = group_->StoredSet();
  for (int c = 0; c < 10; ++c) AttribSetInclude(set, kClassGroupBase + c, c == class_);
  group_->SetSet(set);
}

// The reverse of SyncClassGroups. The lowest group wins, so groups 12 and 15 together give class
// 2, and none of the ten gives -1.
void TNodRess::ReadClassFromGroups() {
  int16_t found = -1;
  if (group_ != nullptr) {
    const TAttribSet& set = group_->StoredSet();
    for (int c = 0; c < 10 && found < 0; ++c) {
      if (AttribSetHas(set, static_cast<int16_t>(kClassGroupBase + c))) found = static_cast<int16_t>(c);
    }
  }
  UpdateShortField(*this, kRessClass, found, class_);
}

// ---- WMode choices

void TNodRess::InitWModeChoices() {
  // 255 marks an empty list of choices; AddWModeChoice starts at position 0 when it finds it.
  wmode_last_ = 255;
  SetWMode(0);
}

void TNodRess::AddWModeChoice(uint32_t text, int32_t kind_value, bool select) {
  // The test for 255 is needed because the sum is done as an int: 255 + 1 would be 256, and the
  // first choice would be refused. Positions run from 0 to 3, and a fifth choice is silently
  // ignored.
  int position = wmode_last_ == 255 ? 0 : wmode_last_ + 1;
  if (position >= 4) return;
  wmode_texts_[position] = text;
  wmode_values_[position] = kind_value;
  wmode_last_ = static_cast<uint8_t>(position);
  if (select) SetWMode(static_cast<int8_t>(position));
}

void TNodRess::SetWMode(int8_t position) {
  if (wmode_ == position) return;
  wmode_ = position;
  ChildChanged(kRessWMode);
}

// ---- companions

bool TNodRess::HasSpriteClass() const {
  const TNodClass* cls = GetSpriteClass();
  return cls != nullptr && cls != &ClassTNodSprite;
}

TNodSprite* TNodRess::Sprite() const {
  TNod* sprite = ChildById(kRessSprite);
  return sprite != nullptr && sprite->IsOfClass(ClassTNodSprite) ? static_cast<TNodSprite*>(sprite) : nullptr;
}

void TNodRess::UpdateSpriteCompanion() {
  TNod* sprite = ChildById(kRessSprite);
  const TNodClass* cls = GetSpriteClass();
  const bool wanted = sprite_enabled_ && HasSpriteClass();
  // A companion of another class (the kind's sprite class follows its settings, e.g. a module's kind) goes.
  if (sprite != nullptr && (!wanted || &sprite->Class() != cls)) {
    // The old companion goes before the new one is declared under the same id, and the pointer is
    // cleared so that the next test creates it.
    sprite->Destroy();
    sprite = nullptr;
  }
  if (wanted && sprite == nullptr) {
    sprite = DeclareNamedChild(kRessSprite, *cls, kNodDeclared, "Sprite");
    // A companion made before the resource starts is not started here; one made later has to catch
    // up on the start stage.
    if (sprite != nullptr && HasStarted()) sprite->RunStage(kNodStageStart);
  }
}

void TNodRess::SetPTClass(uint32_t class_id) {
  pt_class_ = class_id;
  BindPTC();
}

// Brings the companion in line with pt_class_: a class the kind refuses is reset to 0, a companion
// of another class is destroyed, and a missing one is created. With a matching companion in place
// nothing changes, so the call can be repeated at load and at start.
void TNodRess::BindPTC() {
  // Only other classes need the kind's consent; the state class and 0 (none) pass without asking.
  if (pt_class_ != kPTClassState && pt_class_ != 0) {
    bool commandable = false;
    if (!AcceptsPTClass(pt_class_, commandable)) {
      if (ptc_ != nullptr) ptc_->Destroy();
      ptc_ = nullptr;
      pt_class_ = 0;
      ChildChanged(kRessPTClass);
    }
  }
  if (ptc_ != nullptr && ptc_->GetClassId() != pt_class_) {
    ptc_->Destroy();
    ptc_ = nullptr;
  }
  // Class 0 ends here, after the step above has removed a companion left from an earlier class.
  if (ptc_ != nullptr || pt_class_ == 0) return;
  const TNodClass& cls = NodClassById(pt_class_);
  // Only a built planned-command class makes a companion.
  if (cls.Placeholder || !NodClassInheritsNamed(&cls, "TNodPTC")) return;
  ptc_ = DeclareNamedChild(kRessPT, cls, kNodDeclared, "PT");
  if (ptc_ != nullptr && HasStarted()) ptc_->RunStage(kNodStageStart);
}

void TNodRess::InitPTC() {
  if (ptc_ == nullptr) return;
  // The state companion initialises itself; a companion of another class is set up by the kind
  // through PTCInit.
  if (auto* state = dynamic_cast<TNodPTC_Etat*>(ptc_)) {
    state->Init();
  } else {
    PTCInit(*ptc_);
  }
}

void TNodRess::UpdatePTCStamp(uint32_t time) {
  // Without a companion of the planned-command class the cast gives null and the time is dropped.
  if (auto* companion = dynamic_cast<TNodPTC*>(ptc_)) companion->RaiseJournalMark(static_cast<int32_t>(time));
}

// ---- information child

void TNodRessInfo::HandleStage(uint8_t stage) {
  TNodPropBoolean::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // On by default; GetStatusTexts answers only while this value is set.
  value_ = true;
  DeclareProperty(kRessInfoURLInfo, ClassTNodPropString, kNodDeclared, 0);
  DeclareProperty(kRessInfoNote, ClassTNodPropString, kNodDeclared, 0);
  DeclareProperty(kRessInfoDescriptor, ClassTNodPropString, kNodDeclared, 0);
  DeclareProperty(kRessInfoSyn, ClassTNodAlias, kNodDeclared, 0);
}

std::string TNodRessInfo::GetChildName(int32_t id) const {
  switch (id) {
    case kRessInfoURLInfo:
      return "URLInfo";
    case kRessInfoNote:
      return "Note";
    case kRessInfoDescriptor:
      return "Descriptor";
    case kRessInfoSyn:
      return "Syn";
    default:
      return TNodPropBoolean::GetChildName(id);
  }
}

bool TNodRessInfo::GetStatusTexts(std::string& text1, std::string& text2) {
  if (!value_ || Parent() == nullptr) return false;
  text1 = Parent()->GetLabel();
  // The path is that of this information child, while the first text is the label of the resource
  // that owns it.
  text2 = GetUrlPath(this);
  return true;
}
