// Attribute set properties: the properties holding a set of attribute numbers (groups, classes or
// equipments) of a resource or a user, and the child ids under which later subsystems declare them. The sets
// themselves are nodes/attrib_set.h.
#pragma once

#include <cstdint>

#include "nodes/attrib_set.h"
#include "nodes/named.h"

class TNodAttribFolder;

// Child ids of the nodes of later subsystems that carry attributes: a resource's group set, equipment
// number, zone alias, class number and "counts for its zone" flag, and a user's four group sets.
enum : int32_t {
  kRessGroup = 4,
  kRessEquipment = 5,
  kRessClass = 7,
  kRessWZone = 17,
  kUserGroupView = 14,
  kUserGroupCmd = 15,
  kUserGroupJrnl = 16,
  kUserGroupDiff = 17,
};

// ---- set properties

// A property holding a set of attribute numbers of one kind. Its node value is the ranges text (';') of the
// stored set; a new property holds {0}.
class TNodPropAttribSet : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;

  // The stored set masked by the existing attributes of the kind's folder; the stored set as it is while
  // that folder does not exist.
  virtual TAttribSet GetSet() const;
  // Stores the set and notifies the change when it differs; answers whether it changed.
  virtual bool SetSet(const TAttribSet& set);
  // Item count of the kind's folder; 1 while that folder does not exist.
  virtual int GetCount() const;
  virtual bool ClearAll();
  virtual bool SelectAll();

  const TAttribSet& StoredSet() const { return set_; }

 protected:
  // The folder of the set's kind (groups here), nullptr while it does not exist.
  virtual TNodAttribFolder* KindFolder() const;

 private:
  TAttribSet set_;
};

class TNodPropAttribSetGroupe : public TNodPropAttribSet {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;
  // Both keep the class groups 10..19 as they are stored.
  bool ClearAll() override;
  bool SelectAll() override;
};

class TNodPropAttribSetClass : public TNodPropAttribSet {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;

 protected:
  TNodAttribFolder* KindFolder() const override;
};

class TNodPropAttribSetEquipment : public TNodPropAttribSet {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;

 protected:
  TNodAttribFolder* KindFolder() const override;
};

// The consultation and command groups of a user, as the resource pages read them; the user class
// implements it.
class TGroupHolder {
 public:
  virtual TAttribSet ViewGroupSet() const = 0;
  virtual TAttribSet CommandGroupSet() const = 0;

 protected:
  ~TGroupHolder() = default;
};

// The group holder behind a node, nullptr when the node holds no groups.
TGroupHolder* AsGroupHolder(TNod* node);

ORVO_NOD_CLASS(TNodPropAttribSet);
ORVO_NOD_CLASS(TNodPropAttribSetGroupe);
ORVO_NOD_CLASS(TNodPropAttribSetClass);
ORVO_NOD_CLASS(TNodPropAttribSetEquipment);
