// Small fixtures for node tests: a tree top that keeps tree-wide state, a node class that records its
// stages and the notifications it hears, and a property that holds a Long value.
#pragma once

#include <string>
#include <vector>

#include "nodes/named.h"

// Top of a stand-alone tree keeping tree-wide state (counters, serial numbers, pending tag).
class TTestTop : public TNodFolder, public TNodTreeState {
 public:
  const TNodClass& Class() const override;
  TNodTreeState* Tree() override { return this; }
  void AddTask(TNod& node) override { Tasks.push_back(&node); }
  void RemoveTask(TNod& node) override { Removed.push_back(&node); }
  void PostChange(TNod& node) override { Posted.push_back(&node); }

  std::vector<TNod*> Tasks;
  std::vector<TNod*> Removed;
  std::vector<TNod*> Posted;
};

// Everything the recorder nodes and listeners see, in order.
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

// A folder that writes its stages and NodeChanged calls into the journal.
class TRecFolder : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodFolder::HandleStage(stage);
    Journal().push_back(GetName() + ":stage" + std::to_string(stage));
  }
  void NodeChanged(TNod* node) override {
    Journal().push_back(GetName() + ":changed(" + node->GetName() + ",id" + std::to_string(node->Id()) + ")");
  }
};

// A property holding a Long value; writes notify when the value differs.
class TTestLongProp : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override {
    ValueFromLong(value, Value);
    return true;
  }
  bool SetValue(const TZODValue& value) override {
    int32_t x = ValueAsLong(value);
    if (x != Value) {
      Value = x;
      Changed();
    }
    return true;
  }
  int32_t Value = 0;
};

// Same storage, another class.
class TTestOtherProp : public TTestLongProp {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TTestTop);
ORVO_NOD_CLASS(TRecFolder);
ORVO_NOD_CLASS(TTestLongProp);
ORVO_NOD_CLASS(TTestOtherProp);

// A listener object that writes what it hears into the journal.
struct TRecListener {
  std::string Tag;
  void Hear(TNod* node, int kind) {
    Journal().push_back(Tag + " hears " + node->GetName() + ":" + std::to_string(kind));
  }
  TNodListener Method() { return TNodListener::Bind<&TRecListener::Hear>(this); }
};
