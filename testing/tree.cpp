/*
 * Fixtures that leave traces a test can compare: recorder folders and listeners append to one
 * shared journal in the order their calls arrive. The Long holders convert between TZODValue and a
 * plain member, and differ in whether a write announces itself. A property owner declares its
 * children from a table its derived class supplies, then finds their names in that table.
 */
#include "testing/tree.h"

// Made from its own descriptor, the folder top answers the folder class (it has no Class() of its own), so
// its descriptor is written out rather than defined with ORVO_NOD_CLASS_DEFINE.
extern const TNodClass ClassTFolderTop = {"TFolderTop", &ClassTNodFolder, NodInfoDefault(0, 0),
                                          &NodNew<TFolderTop>};
ORVO_NOD_CLASS_DEFINE(TTreeTop, TNodFolder, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TTestTop, TTreeTop, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TRecFolder, TNodFolder, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TTestLongProp, TNodProperty, NodInfoDefault(kKindLong, 0));
ORVO_NOD_CLASS_DEFINE(TTestOtherProp, TNodProperty, NodInfoDefault(kKindLong, 0));
ORVO_NOD_CLASS_DEFINE(TLongNode, TNodFolder, NodInfoDefault(kKindLong, 0));
ORVO_NOD_CLASS_DEFINE(TCountingFolder, TNodFolder, NodInfoDefault(0, 0));

// Made on first call and kept for the whole process, so entries from an earlier test stay until
// the list is cleared.
std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

void TRecFolder::HandleStage(uint8_t stage) {
  // The base class goes first, so whatever it journals stands before this entry.
  TNodFolder::HandleStage(stage);
  Journal().push_back(GetName() + ":stage" + std::to_string(stage));
}

void TRecFolder::NodeChanged(TNod* node) {
  Journal().push_back(GetName() + ":changed(" + node->GetName() + ",id" + std::to_string(node->Id()) + ")");
}

void TRecListener::Hear(TNod* node, int kind) {
  Journal().push_back(Tag + " hears " + node->GetName() + ":" + std::to_string(kind));
}

bool TTestLongProp::GetValue(TZODValue& value) {
  ValueFromLong(value, Value);
  return true;
}

bool TTestLongProp::SetValue(const TZODValue& value) {
  int32_t x = ValueAsLong(value);
  // Writing 5 over 5 stays silent; a differing value is stored before Changed() runs.
  if (x != Value) {
    Value = x;
    Changed();
  }
  return true;
}

bool TLongNode::GetValue(TZODValue& value) {
  ValueFromLong(value, Value);
  return true;
}

bool TLongNode::SetValue(const TZODValue& value) {
  Value = ValueAsLong(value);
  return true;
}

void TPropertyOwner::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (const TOwnedProperty& p : Properties()) DeclareProperty(p.Id, *p.Cls, p.Flags, 0);
}

std::string TPropertyOwner::GetChildName(int32_t id) const {
  // The first entry with the id wins; an unknown id gives an empty name.
  for (const TOwnedProperty& p : Properties())
    if (p.Id == id) return p.Name;
  return "";
}
