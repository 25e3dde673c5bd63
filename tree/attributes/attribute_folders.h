// Attribute folders and items: the numbered groups, classes and equipments that resources, users and
// other nodes refer to by number. The folder set ("Attribute" below the system node) holds one folder per
// kind and the alarm zone folder; each folder's value is its item count and its items are named G000,
// C009, E012... A group or equipment item carries an in-service switch (its own value) and a live state
// refreshed once a second from the resources; a class item carries three event colours kept by its folder.
//
// The folders are reached through five references (AttributeFolder, GroupFolder, ClassFolder,
// EquipmentFolder, ZoneFolder) set while the folder set exists; every caller tests them for absence.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kernel/buffer.h"
#include "kernel/hook.h"
#include "nodes/named.h"
#include "nodes/properties.h"
#include "tree/attributes/attributes.h"

class TNodAttribFolder;
class TNodAttribFolderSet;
class TNodAttribFolderGroup;
class TNodAttribFolderClass;
class TNodAttribFolderEquipment;
class TNodFolderAttribZone;

// Child ids of the folder set.
enum : int32_t {
  kAttribGroupFolderId = 1,
  kAttribClassFolderId = 2,
  kAttribEquipmentFolderId = 3,
  kAttribZoneFolderId = 4,
};

// Child ids of the items.
enum : int32_t {
  kAttribTitle = 1,
  kAttribLink = 2,          // groups, equipments
  kAttribStatusID = 3,      // groups, equipments
  kAttribActivity = 4,      // groups, equipments
  kAttribBdgPulse = 5,      // groups
  kAttribColorBegin = 2,    // classes
  kAttribColorEnd = 3,      // classes
  kAttribColorOneShot = 4,  // classes
};

// States of groups and equipments.
enum : uint8_t {
  kAttribStandby = 0,
  kAttribActive = 1,
  kAttribActiveAcknowledged = 2,
  kAttribInactiveNotAcknowledged = 3,
  kAttribOutOfService = 4,
  kAttribFault = 5,
};

// Colour kinds of AttribClassColour.
enum : int { kAttribColourPulse = 1, kAttribColourBegin = 2, kAttribColourEnd = 3 };

constexpr int kAttribClassCount = 10;
constexpr int kAttribMinGroups = 20;
constexpr int32_t kAttribDefaultBegin = 0xFF8080;
constexpr int32_t kAttribDefaultEnd = 0x80FF80;
constexpr int32_t kAttribDefaultPulse = 0xFFFF00;
constexpr int32_t kAttribPulseSeconds = 4;

// Text ids.
constexpr uint32_t kTextGroups = 916000;
constexpr uint32_t kTextEquipments = 916001;
constexpr uint32_t kTextClasses = 916002;
constexpr uint32_t kTextGroup = 916003;
constexpr uint32_t kTextEquipment = 916004;
constexpr uint32_t kTextClass = 916005;
constexpr uint32_t kTextAttribNone = 916006;  // "(None)"
constexpr uint32_t kTextAttribAll = 916007;   // "(All)"
constexpr uint32_t kTextAttributes = 916008;
constexpr uint32_t kTextGroupState0 = 916010;      // .. 916015, one per state
constexpr uint32_t kTextEquipmentState0 = 916020;  // .. 916025

// An item's number as its name writes it: decimal, zero-filled to 3 digits.
std::string AttributeItemDigits(int n);

// The references of the running system; nullptr while absent.
TNodAttribFolderSet* AttributeFolder();
TNodAttribFolderGroup* GroupFolder();
TNodAttribFolderClass* ClassFolder();
TNodAttribFolderEquipment* EquipmentFolder();
TNodFolderAttribZone* ZoneFolder();

// The union of the group sets and the equipment numbers of the resources, per resource alarm state 0..5.
// The resource folder fills them and answers true; false (nothing filled) while there is no resource
// folder. Empty until the resource core installs it: the states are then left as they are.
extern THook<bool(std::array<TAttribSet, 6>& groups, std::array<TAttribSet, 6>& equipments)>
    AttribResourceStatesHook;

// ---- the folder set

class TNodAttribFolderSet : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  std::string GetMenuScript() override;
};

// ---- folders

class TNodAttribFolder : public TNodPropSet {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  std::string GetChildName(int32_t id) const override;
  bool SetValue(const TZODValue& value) override;
  void WritePage() override;

  virtual const TNodClass& GetItemClass() const;
  // Writes the rows of the item table (page codes 2 to 5).
  virtual void WriteItemsPage();
  virtual int GetCount() const { return Value(); }

  // The item of attribute number n (the child with id n + 1), or nullptr.
  TNod* ItemById(int n) const;
  // "G000": the kind's letter and n on 3 digits for n in 0..999; the ordinary child name otherwise.
  std::string ItemName(int n) const;
  // Declares item number count; nullptr when the folder is full.
  TNod* AddItem();
  // Makes the items follow the count: the last items are freed, or new ones added.
  void AdjustItems();
  const TAttribSet& Existing() const { return existing_; }
  // The number the item being created takes.
  int16_t NumberInCreation() const { return static_cast<int16_t>(value_); }

 protected:
  // The kind's letter of the item names.
  virtual char ItemLetter() const { return 'A'; }
  // Lowest count a write may set.
  virtual int32_t MinimumCount() const { return 0; }

 private:
  TAttribSet existing_;
};

class TNodAttribFolderGrpEquip : public TNodAttribFolder {
 public:
  const TNodClass& Class() const override;
  void WriteItemsPage() override;
  const TAttribSet& InService() const { return in_service_; }
  void SetInService(int n, bool on) { AttribSetInclude(in_service_, n, on); }

 private:
  TAttribSet in_service_;
};

class TNodAttribFolderGroup : public TNodAttribFolderGrpEquip {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  const TNodClass& GetItemClass() const override;

 protected:
  char ItemLetter() const override { return 'G'; }
  int32_t MinimumCount() const override { return kAttribMinGroups; }
};

class TNodAttribFolderEquipment : public TNodAttribFolderGrpEquip {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  const TNodClass& GetItemClass() const override;

 protected:
  char ItemLetter() const override { return 'E'; }
};

class TNodAttribFolderClass : public TNodAttribFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  const TNodClass& GetItemClass() const override;
  int GetCount() const override { return kAttribClassCount; }

  // Colours of class k (clamped to 0..9): pulse, appearance, disappearance; -1 = none.
  struct TColours {
    int32_t Pulse = kAttribDefaultPulse;
    int32_t Begin = kAttribDefaultBegin;
    int32_t End = kAttribDefaultEnd;
  };
  TColours& Colours(int k);

 protected:
  char ItemLetter() const override { return 'C'; }

 private:
  std::array<TColours, kAttribClassCount> colours_{};
};

// ---- items

class TNodAttrib : public TNodPropBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  std::string GetChildName(int32_t id) const override;
  void WritePage() override;
  bool HasAttributes() const override { return true; }

  int16_t Number() const { return number_; }
  bool IsClassGroup() const { return class_group_; }
  TNodAttribFolder* Folder() const;
  std::string Title() const;

 protected:
  int16_t number_ = -1;
  bool class_group_ = false;
};

class TNodAttribGrpEquip : public TNodAttrib {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  virtual void SetState(uint8_t state);
  uint8_t StateValue() const { return state_; }
  // The picture of the current state.
  uint32_t StateIcon() const;

 private:
  uint8_t state_ = kAttribStandby;
};

class TNodAttribGroup : public TNodAttribGrpEquip {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  uint32_t GetIconPos() const override;
  uint32_t GetTypeTextPos() const override;
  void SetState(uint8_t state) override;

  bool Pulse() const { return pulse_; }
  // Sets the pulse flag for the next four seconds.
  void StartPulse();

 private:
  void RefreshPulse();
  bool pulse_ = false;
  int32_t pulse_end_ = 0;
};

class TNodAttribEquipment : public TNodAttribGrpEquip {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;
  void HandleStage(uint8_t stage) override;
  uint32_t GetIconPos() const override;
  uint32_t GetTypeTextPos() const override;
};

class TNodAttribClass : public TNodAttrib {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
};

ORVO_NOD_CLASS(TNodAttribFolderSet);
ORVO_NOD_CLASS(TNodAttribFolder);
ORVO_NOD_CLASS(TNodAttribFolderGrpEquip);
ORVO_NOD_CLASS(TNodAttribFolderGroup);
ORVO_NOD_CLASS(TNodAttribFolderEquipment);
ORVO_NOD_CLASS(TNodAttribFolderClass);
ORVO_NOD_CLASS(TNodAttrib);
ORVO_NOD_CLASS(TNodAttribGrpEquip);
ORVO_NOD_CLASS(TNodAttribGroup);
ORVO_NOD_CLASS(TNodAttribEquipment);
ORVO_NOD_CLASS(TNodAttribClass);

// ---- services

// Colour text: "#RRGGBB", "---" for none (-1).
std::string AttribColourText(int32_t colour);
// The colour of a text: an optional '#' and 6 hexadecimal digits, "---" for none; an empty text or "."
// (and any other text) answers the default.
int32_t AttribColourFromText(std::string_view text, int32_t fallback);

// Label of item n: its label, else its name; empty when the item is missing.
std::string AttribLabel(const TNodAttribFolder* folder, int n);
// Display text of a set: "(None)", "(All)" or the labels joined by ", ", stopped with ",..." once the
// text reaches the limit (0 = no limit); 255 characters at most.
std::string AttribSetToLabels(const TNodAttribFolder* folder, const TAttribSet& set, size_t limit);
// Starts the pulse of every existing group of the set.
void AttribGroupsPulse(TNodAttribFolderGroup* folder, const TAttribSet& set);
// A colour of class k (clamped to 0..9) by kind (kAttribColourPulse, Begin, End); 0 for another kind.
int32_t AttribClassColour(TNodAttribFolderClass* folder, int k, int kind);
// Sets the states of the groups and equipments from the per-state sets of the resources.
void AttribUpdateStates(TNodAttribFolderGroup* groups, const std::array<TAttribSet, 6>& group_sets,
                        TNodAttribFolderEquipment* equipments,
                        const std::array<TAttribSet, 6>& equipment_sets);

// Exchange texts with another site: one line per item ending with CR, fields separated by TAB.
// Export: number, value, label (classes: and the three colour texts), each followed by TAB. False with an
// empty buffer when an item is missing or there is none.
bool ExportAttribItems(TNodAttribFolder& folder, TBuffer& out);
// Import: items are found or added and take the value, the title (and colours); the group and equipment
// folders may shrink to the highest number imported. True when a line was applied.
bool ImportAttribItems(TNodAttribFolder& folder, const TBuffer& in);
