/*
 * Builds the attribute part of the tree: a folder set holding folders of groups, classes,
 * equipments and alarm zones, and the items of the first three. The create stage of the set
 * declares the four folders and keeps references to them in file-level pointers, which the
 * accessors hand out and the free stage resets. The run stage obtains attribute sets from
 * AttribResourceStatesHook, turns them into one state per group and equipment, and then updates
 * the zones. Groups 10 to 19 take label and linked node from the class items, so those two folders
 * depend on each other. The last part turns a folder's items into text lines and reads them back.
 */
#include "tree/attributes/attribute_folders.h"

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/menu_entries.h"
#include "nodes/aliases.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "tree/attributes/alarm_zones.h"

namespace {

constexpr int32_t kTextMenuAttributes = 962015;
constexpr int32_t kTextMenuZones = 962018;

constexpr uint32_t kIconGroup = 9162000;
constexpr uint32_t kIconEquipment = 9162001;
constexpr uint32_t kIconClass = 9162002;
constexpr uint32_t kIconState0 = 9162010;  // .. 9162015, one per state

// Filled by the create stage of TNodAttribFolderSet. They are null before that and after the free
// stage, so code that follows them has to test for null first.
TNodAttribFolderSet* TheAttributeFolder = nullptr;
TNodAttribFolderGroup* TheGroupFolder = nullptr;
TNodAttribFolderClass* TheClassFolder = nullptr;
TNodAttribFolderEquipment* TheEquipmentFolder = nullptr;
TNodFolderAttribZone* TheZoneFolder = nullptr;

// Resets a reference only when it points to the node being freed, so that freeing one folder
// leaves the references to the others intact. The comparison is made on the common base TNod.
template <class T>
void ClearIfSelf(T*& reference, const TNod* node) {
  if (static_cast<const TNod*>(reference) == node) reference = nullptr;
}

}  // namespace

// Fills the number to three digits, so item 7 gives "007"; the folder's letter is put in front by
// ItemName.
std::string AttributeItemDigits(int n) {
  return IntToZeroFilled(n, 3);
}

// Delivers the six sets per folder that the run stage works from. An answer of false means there
// is nothing to apply, and the states stay as they are for that cycle.
THook<bool(std::array<TAttribSet, 6>& groups, std::array<TAttribSet, 6>& equipments)>
    AttribResourceStatesHook;

TNodAttribFolderSet* AttributeFolder() {
  return TheAttributeFolder;
}
TNodAttribFolderGroup* GroupFolder() {
  return TheGroupFolder;
}
TNodAttribFolderClass* ClassFolder() {
  return TheClassFolder;
}
TNodAttribFolderEquipment* EquipmentFolder() {
  return TheEquipmentFolder;
}
TNodFolderAttribZone* ZoneFolder() {
  return TheZoneFolder;
}

// ---- class descriptors

ORVO_NOD_CLASS_DEFINE(TNodAttribFolderSet, TNodFolder,
                      NodInfo(kKindNil, 0, kNodDefaultIcon, kTextAttributes));
ORVO_NOD_CLASS_DEFINE(TNodAttribFolder, TNodPropSet, NodInfo(kKindLong, 0, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodAttribFolderGrpEquip, TNodAttribFolder, NodInfo(kKindLong, 0, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodAttribFolderGroup, TNodAttribFolderGrpEquip,
                      NodInfo(kKindLong, 0, kIconGroup, kTextGroups));
ORVO_NOD_CLASS_DEFINE(TNodAttribFolderEquipment, TNodAttribFolderGrpEquip,
                      NodInfo(kKindLong, 0, kIconEquipment, kTextEquipments));
ORVO_NOD_CLASS_DEFINE(TNodAttribFolderClass, TNodAttribFolder,
                      NodInfo(kKindLong, 0, kIconClass, kTextClasses));
ORVO_NOD_CLASS_DEFINE(TNodAttrib, TNodPropBoolean, NodInfo(kKindBoolean, 0, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodAttribGrpEquip, TNodAttrib, NodInfo(kKindBoolean, 0, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodAttribGroup, TNodAttribGrpEquip, NodInfo(kKindBoolean, 0, kIconGroup, kTextGroup));
ORVO_NOD_CLASS_DEFINE(TNodAttribEquipment, TNodAttribGrpEquip,
                      NodInfo(kKindBoolean, 0, kIconEquipment, kTextEquipment));
ORVO_NOD_CLASS_DEFINE(TNodAttribClass, TNodAttrib, NodInfo(kKindBoolean, 0, kIconClass, kTextClass));

TNodInfo TNodAttribGroup::GetInfo() const {
  return ClassTNodAttribGroup.Info;
}
TNodInfo TNodAttribEquipment::GetInfo() const {
  return ClassTNodAttribEquipment.Info;
}
TNodInfo TNodAttribClass::GetInfo() const {
  return ClassTNodAttribClass.Info;
}

// ---- folder set

void TNodAttribFolderSet::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      TheAttributeFolder = this;
      // The groups are made before the class folder exists, which is why the group methods test
      // TheClassFolder. The cast leaves the reference null when the declared child is of another
      // class.
      TheGroupFolder = dynamic_cast<TNodAttribFolderGroup*>(
          DeclareProperty(kAttribGroupFolderId, ClassTNodAttribFolderGroup, 0xB7, 0));
      TheClassFolder = dynamic_cast<TNodAttribFolderClass*>(
          DeclareProperty(kAttribClassFolderId, ClassTNodAttribFolderClass, 0xB7, 0));
      TheEquipmentFolder = dynamic_cast<TNodAttribFolderEquipment*>(
          DeclareProperty(kAttribEquipmentFolderId, ClassTNodAttribFolderEquipment, 0xB7, 0));
      // The zone folder gets its name "Zone" here, as a named child; that is why GetChildName has
      // no case for it.
      TheZoneFolder = dynamic_cast<TNodFolderAttribZone*>(
          DeclareNamedChild(kAttribZoneFolderId, ClassTNodFolderAttribZone, 0x97, "Zone"));
      break;
    case kNodStageStart:
      SetCyclic(true);
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupParametering, 3, 1, 0, kTextMenuAttributes));
      if (TheZoneFolder != nullptr)
        AddNodeToGUIMenu(MenuEntryOf(TheZoneFolder, kMenuGroupView, 1, 2, kZonePageList, kTextMenuZones));
      break;
    case kNodStageStop:
      RemoveMenuEntriesOf(this);
      if (TheZoneFolder != nullptr) RemoveMenuEntriesOf(TheZoneFolder);
      break;
    case kNodStageRun: {
      // Set before the hook is asked, so the one-second period also holds for a cycle that ends
      // early because the hook answered false.
      SetCyclePeriod(*this, 1000);
      std::array<TAttribSet, 6> groups{}, equipments{};
      if (!AttribResourceStatesHook(groups, equipments)) break;
      AttribUpdateStates(TheGroupFolder, groups, TheEquipmentFolder, equipments);
      // Zones come after the groups and equipments, and are skipped with them when the hook
      // answers false.
      if (TheZoneFolder != nullptr) UpdateZoneStates(*TheZoneFolder);
      break;
    }
    case kNodStageFree:
      // Only the set that is currently registered clears the references; freeing another instance
      // must not take them away from it.
      if (TheAttributeFolder == this) {
        TheAttributeFolder = nullptr;
        TheGroupFolder = nullptr;
        TheClassFolder = nullptr;
        TheEquipmentFolder = nullptr;
        TheZoneFolder = nullptr;
      }
      break;
    default:
      break;
  }
}

std::string TNodAttribFolderSet::GetChildName(int32_t id) const {
  switch (id) {
    case kAttribGroupFolderId:
      return "Group";
    case kAttribClassFolderId:
      return "Class";
    case kAttribEquipmentFolderId:
      return "Equipment";
    default:
      return TNodFolder::GetChildName(id);
  }
}

// ---- folders

void TNodAttribFolder::HandleStage(uint8_t stage) {
  TNodPropSet::HandleStage(stage);
  if (stage == kNodStageFree) {
    // A folder freed on its own leaves no dangling reference behind.
    ClearIfSelf(TheGroupFolder, this);
    ClearIfSelf(TheClassFolder, this);
    ClearIfSelf(TheEquipmentFolder, this);
  }
}

std::string TNodAttribFolder::GetLabel() const {
  return NodClassLabel(Class());
}

std::string TNodAttribFolder::GetChildName(int32_t id) const {
  // Child ids start at 1 and item numbers at 0, so child 1 is item 0 and its name ends in "000".
  if (id >= 1 && id <= kAttribMax) return ItemName(id - 1);
  return TNodPropSet::GetChildName(id);
}

std::string TNodAttribFolder::ItemName(int n) const {
  // Turns the number back into a child id, because the base class names children by id.
  if (n < 0 || n >= kAttribMax) return TNodPropSet::GetChildName(n + 1);
  return ItemLetter() + AttributeItemDigits(n);
}

const TNodClass& TNodAttribFolder::GetItemClass() const {
  return ClassTNodAttrib;
}

// Takes the item number, not the child id: item 4 is child 5. A number out of range, or a lookup
// that comes back with the folder itself, gives nullptr.
TNod* TNodAttribFolder::ItemById(int n) const {
  if (n < 0 || n >= kAttribMax) return nullptr;
  TNod* item = ChildById(n + 1);
  return item != nullptr && item != this ? item : nullptr;
}

// The folder's value is its item count, so writing it creates or destroys items. The count is held
// between MinimumCount and Maximum; if the maximum lies below the minimum, the minimum serves as
// both bounds.
bool TNodAttribFolder::SetValue(const TZODValue& value) {
  int32_t low = MinimumCount();
  int32_t high = Maximum() > low ? Maximum() : low;
  StoreLongClamped(*this, nullptr, value, value_, low, high);
  AdjustItems();
  return true;
}

// Appends one item behind the last. The child id is the current count plus 1, and the count grows
// only once the item exists, so a failed creation leaves count and set unchanged. Answers nullptr
// when the folder is full.
TNod* TNodAttribFolder::AddItem() {
  if (value_ >= Maximum()) return nullptr;
  TNod* item = DeclareProperty(value_ + 1, GetItemClass(), 0xB7, 0);
  if (item != nullptr) AttribSetInclude(existing_, value_++, true);
  return item;
}

// Brings the children in line with value_. The set of existing numbers is rebuilt first, then
// surplus items are destroyed or lacking ones added. It may be called repeatedly; with matching
// counts no item is touched.
void TNodAttribFolder::AdjustItems() {
  AttribSetClear(existing_);
  for (int n = 0; n < value_ && n < kAttribMax; ++n) AttribSetInclude(existing_, n, true);
  const TNodClass& item_class = GetItemClass();
  int32_t k = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(item_class)) ++k;
  // Takes items off the end, so the remaining ones keep their numbers: going from 5 to 3 destroys
  // items 4 and 3. The last child is searched anew each time because Destroy has removed the
  // previous one.
  while (k > value_) {
    TNod* last = nullptr;
    for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
      if (c->IsOfClass(item_class)) last = c;
    if (last == nullptr) break;
    last->Destroy();
    --k;
  }
  if (k < value_) {
    // AddItem numbers from value_, so the count is first set back to what really exists. With 10
    // items and 12 requested, value_ goes to 10 and two calls bring it to 12; if one fails, value_
    // stays at the number reached.
    int32_t requested = value_;
    value_ = k;
    while (value_ < requested && AddItem() != nullptr) {
    }
  }
}

void TNodAttribFolderGroup::HandleStage(uint8_t stage) {
  TNodAttribFolderGrpEquip::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // The maximum has to be set before AdjustItems, since AddItem refuses once the count reaches
    // it.
    SetMaximum(kAttribMax);
    value_ = kAttribMinGroups;
    AdjustItems();
  }
}

const TNodClass& TNodAttribFolderGroup::GetItemClass() const {
  return ClassTNodAttribGroup;
}

void TNodAttribFolderEquipment::HandleStage(uint8_t stage) {
  TNodAttribFolderGrpEquip::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetMaximum(kAttribMax);
    // Equipments start with an empty folder; items come later through SetValue or an import.
    value_ = 0;
    AdjustItems();
  }
}

const TNodClass& TNodAttribFolderEquipment::GetItemClass() const {
  return ClassTNodAttribEquipment;
}

void TNodAttribFolderClass::HandleStage(uint8_t stage) {
  TNodAttribFolder::HandleStage(stage);
  if (stage == kNodStageCreate) {
    colours_.fill(TColours{});
    SetMaximum(kAttribClassCount);
  }
  // The number of classes is fixed. Repeating this at the start stage restores the full count if
  // the value was changed after creation.
  if (stage == kNodStageCreate || stage == kNodStageStart) {
    value_ = kAttribClassCount;
    AdjustItems();
  }
}

const TNodClass& TNodAttribFolderClass::GetItemClass() const {
  return ClassTNodAttribClass;
}

// Clamps the index instead of failing, so the reference is always valid: -1 gives the entry of
// class 0, and a number that is too high gives the last one.
TNodAttribFolderClass::TColours& TNodAttribFolderClass::Colours(int k) {
  if (k < 0) k = 0;
  if (k >= kAttribClassCount) k = kAttribClassCount - 1;
  return colours_[static_cast<size_t>(k)];
}

// ---- items

TNodAttribFolder* TNodAttrib::Folder() const {
  return dynamic_cast<TNodAttribFolder*>(Parent());
}

void TNodAttrib::HandleStage(uint8_t stage) {
  TNodPropBoolean::HandleStage(stage);
  if (stage == kNodStageCreate) {
    TNodAttribFolder* folder = Folder();
    // The item learns its number from the folder while it is being created; -1 marks an item whose
    // parent is not an attribute folder. Derived classes rely on number_ after calling this
    // method.
    number_ = folder != nullptr ? folder->NumberInCreation() : static_cast<int16_t>(-1);
    DeclareProperty(kAttribTitle, ClassTNodPropStr31, 0xB7, 0);
  }
}

std::string TNodAttrib::Title() const {
  return GetChildText(*this, kAttribTitle);
}

std::string TNodAttrib::GetLabel() const {
  return CutText(Title(), 63);
}

// The title child stands for the item as its linked node, which is how ImportAttribItems writes a
// title through SetLinkedNodeText.
TNod* TNodAttrib::GetLinkedNode() const {
  return ChildById(kAttribTitle);
}

std::string TNodAttrib::GetChildName(int32_t id) const {
  switch (id) {
    case kAttribTitle:
      return "Title";
    default:
      return TNodPropBoolean::GetChildName(id);
  }
}

// The item's own Boolean says whether it is in service, and starts as true. The folder's
// in-service set is kept in step: entered at start with the current value, taken out at stop, and
// updated in NodeChanged between the two.
void TNodAttribGrpEquip::HandleStage(uint8_t stage) {
  TNodAttrib::HandleStage(stage);
  auto* folder = dynamic_cast<TNodAttribFolderGrpEquip*>(Parent());
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kAttribLink, ClassTNodLinkR, 0xB7, 0);
      DeclareProperty(kAttribStatusID, ClassTNodPropVirtualSmall, 0x97, 0);
      DeclareProperty(kAttribActivity, ClassTNodPropVirtualBoolean, 0xD7, 0);
      value_ = true;
      break;
    case kNodStageStart:
      SetFlags(Flags() | kNodMarked);
      if (folder != nullptr) folder->SetInService(number_, value_);
      break;
    case kNodStageStop:
      if (folder != nullptr) folder->SetInService(number_, false);
      break;
    default:
      break;
  }
}

// StatusID and Activity store nothing; both are worked out from state_ at each reading, so
// SetState has to announce their changes itself.
bool TNodAttribGrpEquip::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kAttribStatusID:
      ValueFromSmall(value, static_cast<int8_t>(state_));
      return true;
    case kAttribActivity:
      ValueFromBool(value, state_ == kAttribActive);
      return true;
    default:
      return TNodAttrib::GetChildValue(id, value);
  }
}

void TNodAttribGrpEquip::NodeChanged(TNod* node) {
  if (node == this) {
    auto* folder = dynamic_cast<TNodAttribFolderGrpEquip*>(Parent());
    // A change of the item's own value is a change of its service state, so the folder's set must
    // follow at once.
    if (folder != nullptr) folder->SetInService(number_, value_);
    return;
  }
  TNodAttrib::NodeChanged(node);
}

// Announces real changes only, so the update each second causes no needless notifications.
// Activity is reported just when the state enters or leaves kAttribActive: from active to
// acknowledged reports both children, from standby to fault StatusID alone.
void TNodAttribGrpEquip::SetState(uint8_t state) {
  if (state == state_) return;
  bool was_active = state_ == kAttribActive;
  state_ = state;
  ChildChanged(kAttribStatusID);
  if (was_active != (state_ == kAttribActive)) ChildChanged(kAttribActivity);
}

std::string TNodAttribGrpEquip::GetChildName(int32_t id) const {
  switch (id) {
    case kAttribLink:
      return "Link";
    case kAttribStatusID:
      return "StatusID";
    case kAttribActivity:
      return "Activity";
    case kAttribBdgPulse:
      return "BdgPulse";
    default:
      return TNodAttrib::GetChildName(id);
  }
}

void TNodAttribGroup::HandleStage(uint8_t stage) {
  TNodAttribGrpEquip::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kAttribBdgPulse, ClassTNodPropVirtualBoolean, 0xD7, 0);
  // Needs number_, which the base class has set above. Class groups get no title of their own
  // because they show the title of their class.
  class_group_ = number_ >= 10 && number_ <= 19;
  if (!class_group_) SetChildText(*this, kAttribTitle, GetText(kTextGroup) + " " + std::to_string(number_));
}

bool TNodAttribGroup::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kAttribBdgPulse) {
    ValueFromBool(value, pulse_);
    return true;
  }
  return TNodAttribGrpEquip::GetChildValue(id, value);
}

namespace {

// The class item bound to a class group, or nullptr (no class folder, or not a class group).
TNodAttrib* ClassOfGroup(const TNodAttribGroup& group) {
  // Group 10 belongs to class 0 and group 19 to class 9, hence the offset of 10.
  if (!group.IsClassGroup() || TheClassFolder == nullptr) return nullptr;
  return dynamic_cast<TNodAttrib*>(TheClassFolder->ItemById(group.Number() - 10));
}

}  // namespace

// A class group reads as "C", the class number, a colon and the class's title: group 13 with a
// class titled "Smoke" gives "C3:Smoke". If the class item is not found, just "C3" remains.
std::string TNodAttribGroup::GetLabel() const {
  if (!class_group_ || TheClassFolder == nullptr) return TNodAttribGrpEquip::GetLabel();
  std::string label = "C" + std::to_string(number_ - 10);
  if (TNodAttrib* cls = ClassOfGroup(*this)) label += ":" + cls->GetLabel();
  return CutText(label, 63);
}

// For a class group this is the title of the class, so text written through the linked node would
// change the class and not the group.
TNod* TNodAttribGroup::GetLinkedNode() const {
  if (!class_group_ || TheClassFolder == nullptr) return TNodAttribGrpEquip::GetLinkedNode();
  TNodAttrib* cls = ClassOfGroup(*this);
  return cls != nullptr ? cls->ChildById(kAttribTitle) : nullptr;
}

uint32_t TNodAttribGroup::GetIconPos() const {
  return kIconGroup;
}

uint32_t TNodAttribGrpEquip::StateIcon() const {
  // A state beyond kAttribFault falls back to the first icon, which keeps the sum inside the six
  // state icons.
  return kIconState0 + (state_ <= kAttribFault ? state_ : 0);
}

uint32_t TNodAttribGroup::GetTypeTextPos() const {
  return kTextGroupState0 + (StateValue() <= kAttribFault ? StateValue() : 0);
}

void TNodAttribGroup::SetState(uint8_t state) {
  TNodAttribGrpEquip::SetState(state);
  // Runs even when the state is unchanged and the base method returned early. The regular state
  // update is thereby what ends a pulse that has run out.
  RefreshPulse();
}

// A new pulse during a running one moves the end further out without a second notification, as
// BdgPulse is already true.
void TNodAttribGroup::StartPulse() {
  pulse_end_ = GetUptime() + kAttribPulseSeconds;
  if (!pulse_) {
    pulse_ = true;
    ChildChanged(kAttribBdgPulse);
  }
}

void TNodAttribGroup::RefreshPulse() {
  // The end itself no longer belongs to the pulse. Since nothing here runs on a timer of its own,
  // BdgPulse drops at the first SetState call at or after that moment.
  bool on = GetUptime() < pulse_end_;
  if (on == pulse_) return;
  pulse_ = on;
  ChildChanged(kAttribBdgPulse);
}

void TNodAttribEquipment::HandleStage(uint8_t stage) {
  TNodAttribGrpEquip::HandleStage(stage);
  if (stage == kNodStageCreate)
    SetChildText(*this, kAttribTitle, GetText(kTextEquipment) + " " + std::to_string(number_));
}

uint32_t TNodAttribEquipment::GetIconPos() const {
  return kIconEquipment;
}

uint32_t TNodAttribEquipment::GetTypeTextPos() const {
  return kTextEquipmentState0 + (StateValue() <= kAttribFault ? StateValue() : 0);
}

void TNodAttribClass::HandleStage(uint8_t stage) {
  TNodAttrib::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kAttribColorBegin, ClassTNodPropVirtualString, 0xB7, 0);
    DeclareProperty(kAttribColorEnd, ClassTNodPropVirtualString, 0xB7, 0);
    DeclareProperty(kAttribColorOneShot, ClassTNodPropVirtualString, 0xB7, 0);
    // Keeps the number in the title between 0 and 9, also for an item created outside an attribute
    // folder, whose number is -1.
    int k = number_ < 0 ? 0 : (number_ > 9 ? 9 : number_);
    SetChildText(*this, kAttribTitle, GetText(kTextClass) + " " + std::to_string(k));
  } else if (stage == kNodStageStart) {
    // Its own Boolean is neither shown nor saved.
    SetFlags(static_cast<uint8_t>((Flags() & ~(kNodValueReadable | kNodValuePersistent)) | kNodRecordBit));
  }
}

std::string TNodAttribClass::GetChildName(int32_t id) const {
  switch (id) {
    case kAttribColorBegin:
      return "ColorBegin";
    case kAttribColorEnd:
      return "ColorEnd";
    case kAttribColorOneShot:
      return "ColorOneShot";
    default:
      return TNodAttrib::GetChildName(id);
  }
}

namespace {

// The colours are stored in the class folder, one entry per class, and not in the item. The
// pointer leads into that storage, so it must not be kept beyond the folder's life; nullptr means
// a foreign parent or an id that is no colour.
int32_t* ClassColourField(TNodAttribClass& item, int32_t id) {
  auto* folder = dynamic_cast<TNodAttribFolderClass*>(item.Parent());
  if (folder == nullptr) return nullptr;
  TNodAttribFolderClass::TColours& c = folder->Colours(item.Number());
  switch (id) {
    case kAttribColorBegin:
      return &c.Begin;
    case kAttribColorEnd:
      return &c.End;
    case kAttribColorOneShot:
      return &c.Pulse;
    default:
      return nullptr;
  }
}

}  // namespace

bool TNodAttribClass::GetChildValue(int32_t id, TZODValue& value) {
  // The range test relies on the three colour ids being consecutive, with ColorBegin first and
  // ColorOneShot last.
  if (id >= kAttribColorBegin && id <= kAttribColorOneShot) {
    int32_t* field = ClassColourField(*this, id);
    // Without a class folder the colour reads as -1, which is shown as "---".
    ValueFromStr(value, AttribColourText(field != nullptr ? *field : -1));
    return true;
  }
  return TNodAttrib::GetChildValue(id, value);
}

bool TNodAttribClass::SetChildValue(int32_t id, const TZODValue& value) {
  if (id >= kAttribColorBegin && id <= kAttribColorOneShot) {
    int32_t* field = ClassColourField(*this, id);
    // With no class folder there is nowhere to store the colour; the write is accepted and
    // dropped.
    if (field == nullptr) return true;
    // Text goes through the parser with the current colour as fallback, so malformed text changes
    // nothing. Other kinds are taken as a number. Both are then clamped to -1 up to 0xFFFFFF,
    // where -1 means no colour.
    int32_t colour =
        value.Kind == kKindString ? AttribColourFromText(ValueAsStr(value), *field) : ValueAsLong(value);
    TZODValue v;
    ValueFromLong(v, colour);
    StoreChildLongClamped(*this, id, v, *field, -1, 0xFFFFFF);
    return true;
  }
  return TNodAttrib::SetChildValue(id, value);
}

// ---- services

std::string AttribColourText(int32_t colour) {
  if (colour == -1) return "---";
  std::string text = "#";
  // Six digits, highest first: shift 20 takes bits 20 to 23 and shift 0 the lowest four, so
  // 0x123456 becomes "#123456".
  for (int shift = 20; shift >= 0; shift -= 4)
    text.push_back(kHexDigits[(static_cast<uint32_t>(colour) >> shift) & 15]);
  return text;
}

// Reverses AttribColourText, with the "#" optional and either letter case allowed: "#00FF10" gives
// 65296. A length other than six digits or a wrong character gives the fallback.
int32_t AttribColourFromText(std::string_view text, int32_t fallback) {
  if (text == "---") return -1;
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return fallback;
  int32_t colour = 0;
  for (char c : text) {
    int d = DecodeHexDigit(c, kHexAnyCase);
    if (d < 0) return fallback;
    colour = colour * 16 + d;
  }
  return colour;
}

std::string AttribLabel(const TNodAttribFolder* folder, int n) {
  if (folder == nullptr) return std::string();
  TNod* item = folder->ItemById(n);
  if (item == nullptr) return std::string();
  std::string label = item->GetLabel();
  // An item without a label is shown by its node name, so the text is empty only if there is no
  // such item or both are empty.
  return label.empty() ? item->GetName() : label;
}

std::string AttribSetToLabels(const TNodAttribFolder* folder, const TAttribSet& set, size_t limit) {
  if (AttribSetIsEmpty(set)) return GetText(kTextAttribNone);
  int count = folder != nullptr ? folder->GetCount() : 0;
  // The count is passed on as a 16-bit number, and without this cap a larger one would wrap
  // around.
  if (count > 0xFFFF) count = 0xFFFF;
  if (AttribSetHasFirst(set, static_cast<uint16_t>(count))) return GetText(kTextAttribAll);
  std::string text;
  if (folder == nullptr) return text;
  // Counts the attribute items in sibling order; that position, not the item's number_, is looked
  // up in the set. Other children are passed over without counting.
  int i = 0;
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (!c->IsOfClass(ClassTNodAttrib)) continue;
    if (i < kAttribMax && AttribSetHas(set, static_cast<int16_t>(i))) {
      if (!text.empty()) text += ", ";
      text += c->GetLabel();
    }
    ++i;
    // Checked after a label has been added, so the text may exceed the limit by a label and the
    // ellipsis. A limit of 0 means none, though the result is still cut to 255.
    if (limit > 0 && text.size() >= limit) {
      text += ",...";
      break;
    }
  }
  return CutText(text, 255);
}

void AttribGroupsPulse(TNodAttribFolderGroup* folder, const TAttribSet& set) {
  if (folder == nullptr) return;
  int count = folder->GetCount();
  for (int n = 0; n < count && n < kAttribMax; ++n) {
    if (!AttribSetHas(set, static_cast<int16_t>(n))) continue;
    if (auto* group = dynamic_cast<TNodAttribGroup*>(folder->ItemById(n))) group->StartPulse();
  }
}

// A missing folder or an unknown kind gives 0, which differs from the -1 stored for no colour. The
// class number is clamped by Colours.
int32_t AttribClassColour(TNodAttribFolderClass* folder, int k, int kind) {
  if (folder == nullptr) return 0;
  const TNodAttribFolderClass::TColours& c = folder->Colours(k);
  switch (kind) {
    case kAttribColourPulse:
      return c.Pulse;
    case kAttribColourBegin:
      return c.Begin;
    case kAttribColourEnd:
      return c.End;
    default:
      return 0;
  }
}

namespace {

void UpdateFolderStates(TNodAttribFolder* folder, const std::array<TAttribSet, 6>& sets) {
  if (folder == nullptr) return;
  int16_t i = 0;
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* item = dynamic_cast<TNodAttribGrpEquip*>(c);
    if (item == nullptr) continue;
    // The first match wins, so the order is the priority: an item that is switched off is out of
    // service whatever the sets say, and one found in sets 1 and 3 is active. With no match it is
    // in standby. Sets 0 and 4 are not read here.
    uint8_t state = kAttribStandby;
    if (!item->Value())
      state = kAttribOutOfService;
    else if (AttribSetHas(sets[1], i))
      state = kAttribActive;
    else if (AttribSetHas(sets[2], i))
      state = kAttribActiveAcknowledged;
    else if (AttribSetHas(sets[3], i))
      state = kAttribInactiveNotAcknowledged;
    else if (AttribSetHas(sets[5], i))
      state = kAttribFault;
    item->SetState(state);
    // Advances for group and equipment items alone, so the position matches the bit in the sets
    // even if the folder has other children.
    ++i;
  }
}

}  // namespace

void AttribUpdateStates(TNodAttribFolderGroup* groups, const std::array<TAttribSet, 6>& group_sets,
                        TNodAttribFolderEquipment* equipments,
                        const std::array<TAttribSet, 6>& equipment_sets) {
  UpdateFolderStates(groups, group_sets);
  UpdateFolderStates(equipments, equipment_sets);
}

// ---- exchange texts

namespace {

constexpr char kTab = 9;
constexpr char kCr = 13;

// Each field is followed by a TAB, the last one of a line included; LineField therefore finds an
// end for every exported field.
void AppendField(TBuffer& out, std::string_view text) {
  out.AppendStr(text);
  out.AppendStr(std::string_view(&kTab, 1));
}

// Number of a line's first field: digits only (an optional sign), else -1.
int LineNumber(std::string_view field) {
  // Nine characters at most keep the number within 32 bits: 999999999 still fits.
  if (field.empty() || field.size() > 9) return -1;
  int32_t n = StrToInt(field);
  return n;
}

// The fields of a line split at TAB.
std::string_view LineField(std::string_view line, int n) {
  // Fields are numbered from 1. In "7", TAB, "1", TAB, "Pump", TAB, field 3 moves pos to 2, then
  // to 4, and yields "Pump". A field that is lacking gives an empty text, the same as one that is
  // present but empty.
  size_t pos = 0;
  for (int i = 1; i < n; ++i) {
    size_t tab = line.find(kTab, pos);
    if (tab == std::string_view::npos) return std::string_view();
    pos = tab + 1;
  }
  size_t end = line.find(kTab, pos);
  return line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

}  // namespace

// Writes one line per item: number, value, label and, for classes, the three colours, closed by
// CR. The buffer is emptied first; an empty folder or a gap in the numbers gives false and an
// empty buffer, never a partial text.
bool ExportAttribItems(TNodAttribFolder& folder, TBuffer& out) {
  out.Clear();
  bool classes = folder.IsOfClass(ClassTNodAttribFolderClass);
  int count = classes ? kAttribClassCount : folder.GetCount();
  if (count <= 0) return false;
  for (int n = 0; n < count; ++n) {
    TNod* item = folder.ItemById(n);
    if (item == nullptr) {
      out.Clear();
      return false;
    }
    AppendField(out, std::to_string(n));
    AppendField(out, GetAsText(*item));
    AppendField(out, item->GetLabel());
    if (classes) {
      for (int32_t id = kAttribColorBegin; id <= kAttribColorOneShot; ++id)
        AppendField(out, GetChildText(*item, id));
    }
    out.AppendStr(std::string_view(&kCr, 1));
  }
  return true;
}

bool ImportAttribItems(TNodAttribFolder& folder, const TBuffer& in) {
  bool classes = folder.IsOfClass(ClassTNodAttribFolderClass);
  bool groups = folder.IsOfClass(ClassTNodAttribFolderGroup);
  int32_t before = folder.Value();
  int highest = -1;
  bool applied = false;
  std::string_view text = in.View();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(kCr, pos);
    // The last line may lack its CR; the rest of the text then counts as a line.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > 255) line = line.substr(0, 255);
    int n = LineNumber(LineField(line, 1));
    // Lines with an unusable number are skipped and do not stop the import.
    if (n < 0 || n >= (classes ? kAttribClassCount : kAttribMax)) continue;
    TNod* item = folder.ItemById(n);
    if (item == nullptr) {
      if (classes) break;
      // AddItem appends at the end of the folder, whatever n is. New items thus get the number on
      // their line when the lines come in ascending order without gaps, as ExportAttribItems
      // writes them. The number of classes is fixed, so a missing class ends the import instead.
      item = folder.AddItem();
      if (item == nullptr) break;
    }
    if (n > highest) highest = n;
    SetAsText(*item, LineField(line, 2));
    // A class group's label is "C<k>:" and its class's title, and its linked node is that title: the
    // class's title comes with the classes' own exchange text, so the group leaves it alone (writing the
    // label there would put one more "C<k>:" in front of the title at every exchange).
    auto* group = dynamic_cast<TNodAttribGroup*>(item);
    if (group == nullptr || !group->IsClassGroup() || TheClassFolder == nullptr)
      item->SetLinkedNodeText(LineField(line, 3));
    if (classes) {
      // In the exported line the colours are fields 4 to 6, so the offset of 2 presumes that
      // ColorBegin has id 2 and the other two follow.
      for (int32_t id = kAttribColorBegin; id <= kAttribColorOneShot; ++id)
        SetChildText(*item, id, LineField(line, 2 + id));
    }
    applied = true;
  }
  if (!classes) {
    int32_t m = highest + 1;
    // Drops the items behind the highest imported number: with 8 equipments and lines for 0 to 4,
    // the count becomes 5 and three are destroyed. Groups shrink only if at least kAttribMinGroups
    // remain, otherwise their count is left alone.
    bool shrink = groups ? (m >= kAttribMinGroups && m < before) : m < before;
    if (shrink) SetAsLong(folder, m);
  }
  return applied;
}
