/*
 * Keeps a property's set of attribute numbers and converts it to and from text. Text input,
 * clearing and selecting all end in SetSet, which stores the set and reports a change only if it
 * differs. Readers get either the raw stored set or, through GetSet, the part whose items exist in
 * the folder chosen by KindFolder. The group kind uses the base folder choice and overrides only
 * the bulk operations.
 */
#include "tree/attributes/attributes.h"

#include "kernel/zod.h"
#include "tree/attributes/attribute_folders.h"

// ---- set properties

ORVO_NOD_CLASS_DEFINE(TNodPropAttribSet, TNodProperty, NodInfoDefault(8, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropAttribSetGroupe, TNodPropAttribSet, NodInfoDefault(8, 31));
ORVO_NOD_CLASS_DEFINE(TNodPropAttribSetClass, TNodPropAttribSet, NodInfoDefault(8, 83));
ORVO_NOD_CLASS_DEFINE(TNodPropAttribSetEquipment, TNodPropAttribSet, NodInfoDefault(8, 84));

TNodInfo TNodPropAttribSetGroupe::GetInfo() const {
  return ClassTNodPropAttribSetGroupe.Info;
}
TNodInfo TNodPropAttribSetClass::GetInfo() const {
  return ClassTNodPropAttribSetClass.Info;
}
TNodInfo TNodPropAttribSetEquipment::GetInfo() const {
  return ClassTNodPropAttribSetEquipment.Info;
}

void TNodPropAttribSet::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  // Written straight to the member, so setting up the initial {0} does not go through Changed().
  if (stage == kNodStageCreate) AttribSetSingle(0, set_);
}

TNodAttribFolder* TNodPropAttribSet::KindFolder() const {
  return GroupFolder();
}
TNodAttribFolder* TNodPropAttribSetClass::KindFolder() const {
  return ClassFolder();
}
TNodAttribFolder* TNodPropAttribSetEquipment::KindFolder() const {
  return EquipmentFolder();
}

// Without the kind's folder (before the system node is built or after it is gone) the stored set is
// answered as it is.
TAttribSet TNodPropAttribSet::GetSet() const {
  TNodAttribFolder* folder = KindFolder();
  if (folder == nullptr) return set_;
  TAttribSet out;
  AttribSetIntersection(set_, folder->Existing(), out);
  return out;
}

int TNodPropAttribSet::GetCount() const {
  TNodAttribFolder* folder = KindFolder();
  return folder != nullptr ? folder->GetCount() : 1;
}

bool TNodPropAttribSet::SetSet(const TAttribSet& set) {
  // Compares with the raw set, so a difference only in numbers GetSet masks out still counts as a
  // change.
  if (AttribSetEqual(set, set_)) return false;
  set_ = set;
  Changed();
  return true;
}

bool TNodPropAttribSet::ClearAll() {
  return SetSet(TAttribSet{});
}

bool TNodPropAttribSet::SelectAll() {
  TAttribSet all;
  AttribSetFill(all);
  return SetSet(all);
}

bool TNodPropAttribSet::GetValue(TZODValue& value) {
  TBuffer* scratch = ScratchBuffer();
  scratch->Clear();
  // Writes the unmasked set, so numbers without an existing item are not dropped by GetSet's mask.
  AttribSetToText(scratch, set_, GetCount(), ';');
  ValueFromBlob(value, scratch);
  return true;
}

bool TNodPropAttribSet::SetValue(const TZODValue& value) {
  TAttribSet set;
  if (value.Kind == kKindBlob)
    AttribSetFromText(value.Value.Blob, set, ';');
  else
    AttribSetFromText(std::string_view(ValueAsStr(value)), set, ';');
  // The result is ignored: an unchanged set still answers true.
  SetSet(set);
  return true;
}

namespace {

// The set with the class groups 10..19 copied from the stored set.
TAttribSet WithClassGroups(TAttribSet set, const TAttribSet& stored) {
  // With {0, 12} stored, ClearAll yields {12}, while SelectAll leaves out 10, 11 and 13 to 19.
  for (int n = 10; n <= 19; ++n) AttribSetInclude(set, n, AttribSetHas(stored, static_cast<int16_t>(n)));
  return set;
}

}  // namespace

bool TNodPropAttribSetGroupe::ClearAll() {
  return SetSet(WithClassGroups(TAttribSet{}, StoredSet()));
}

bool TNodPropAttribSetGroupe::SelectAll() {
  TAttribSet all;
  AttribSetFill(all);
  return SetSet(WithClassGroups(all, StoredSet()));
}

TGroupHolder* AsGroupHolder(TNod* node) {
  // TGroupHolder is not derived from TNod, so this cast needs the runtime type; a null node gives
  // nullptr.
  return dynamic_cast<TGroupHolder*>(node);
}
