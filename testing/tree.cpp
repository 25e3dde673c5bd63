#include "testing/tree.h"

// The folder top has a descriptor to be made from; made, it answers the folder class.
extern const TNodClass ClassTFolderTop = {"TFolderTop", &ClassTNodFolder, NodInfoDefault(0, 0),
                                          &NodNew<TFolderTop>};
extern const TNodClass ClassTTreeTop = {"TTreeTop", &ClassTNodFolder, NodInfoDefault(0, 0),
                                        &NodNew<TTreeTop>};
extern const TNodClass ClassTTestTop = {"TTestTop", &ClassTTreeTop, NodInfoDefault(0, 0), &NodNew<TTestTop>};
extern const TNodClass ClassTRecFolder = {"TRecFolder", &ClassTNodFolder, NodInfoDefault(0, 0),
                                          &NodNew<TRecFolder>};
extern const TNodClass ClassTTestLongProp = {"TTestLongProp", &ClassTNodProperty,
                                             NodInfoDefault(kKindLong, 0), &NodNew<TTestLongProp>};
extern const TNodClass ClassTTestOtherProp = {"TTestOtherProp", &ClassTNodProperty,
                                              NodInfoDefault(kKindLong, 0), &NodNew<TTestOtherProp>};
extern const TNodClass ClassTLongNode = {"TLongNode", &ClassTNodFolder, NodInfoDefault(kKindLong, 0),
                                         &NodNew<TLongNode>};
extern const TNodClass ClassTCountingFolder = {"TCountingFolder", &ClassTNodFolder, NodInfoDefault(0, 0),
                                               &NodNew<TCountingFolder>};

const TNodClass& TTreeTop::Class() const {
  return ClassTTreeTop;
}
const TNodClass& TTestTop::Class() const {
  return ClassTTestTop;
}
const TNodClass& TRecFolder::Class() const {
  return ClassTRecFolder;
}
const TNodClass& TTestLongProp::Class() const {
  return ClassTTestLongProp;
}
const TNodClass& TTestOtherProp::Class() const {
  return ClassTTestOtherProp;
}
const TNodClass& TLongNode::Class() const {
  return ClassTLongNode;
}
const TNodClass& TCountingFolder::Class() const {
  return ClassTCountingFolder;
}

std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

void TRecFolder::HandleStage(uint8_t stage) {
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
  for (const TOwnedProperty& p : Properties())
    if (p.Id == id) return p.Name;
  return "";
}
