// Tree tops and small node fixtures for tests: tops that keep tree-wide state, a node class that records its
// stages and the notifications it hears, nodes and properties that hold a Long value, a folder that counts
// the changes below it, and an owner that declares its built-in properties from a table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nodes/named.h"

// A bare folder as the top of a stand-alone tree, keeping tree-wide state (counters, serial numbers, the
// loading flag). It answers the folder class, as a folder made by the program does.
class TFolderTop : public TNodFolder, public TNodTreeState {
 public:
  TNodTreeState* Tree() override { return this; }
};

// Top of a stand-alone tree keeping tree-wide state, with a class of its own.
class TTreeTop : public TFolderTop {
 public:
  const TNodClass& Class() const override;
};

// A tree top that also records the scheduler's task list and the posted changes.
class TTestTop : public TTreeTop {
 public:
  const TNodClass& Class() const override;
  void AddTask(TNod& node) override { Tasks.push_back(&node); }
  void RemoveTask(TNod& node) override { Removed.push_back(&node); }
  void PostChange(TNod& node) override { Posted.push_back(&node); }

  std::vector<TNod*> Tasks;
  std::vector<TNod*> Removed;
  std::vector<TNod*> Posted;
};

// Everything the recorder nodes and listeners see, in order.
std::vector<std::string>& Journal();

// A folder that writes its stages and NodeChanged calls into the journal.
class TRecFolder : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void NodeChanged(TNod* node) override;
};

// A listener object that writes what it hears into the journal.
struct TRecListener {
  std::string Tag;
  void Hear(TNod* node, int kind);
  TNodListener Method() { return TNodListener::Bind<&TRecListener::Hear>(this); }
};

// A property holding a Long value; writes notify when the value differs.
class TTestLongProp : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int32_t Value = 0;
};

// Same storage, another class.
class TTestOtherProp : public TTestLongProp {
 public:
  const TNodClass& Class() const override;
};

// A Long value kept by the node itself (a folder of the Long kind); writes store without notifying.
class TLongNode : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int32_t Value = 0;
};

// Counts the changes of the nodes below it.
class TCountingFolder : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void NodeChanged(TNod* node) override {
    if (node != this) ++Changes;
  }
  int64_t Changes = 0;
};

// One built-in property of an owner: its id, class, flags and name.
struct TOwnedProperty {
  int32_t Id;
  const TNodClass* Cls;
  uint8_t Flags;
  const char* Name;
};

// An owner with built-in properties, as the system's nodes have: it declares them from its table when it
// is created, in the table's order, and names them from it. A derived class gives the table.
class TPropertyOwner : public TNodFolder {
 public:
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;

 protected:
  virtual std::span<const TOwnedProperty> Properties() const = 0;
};

ORVO_NOD_CLASS(TFolderTop);
ORVO_NOD_CLASS(TTreeTop);
ORVO_NOD_CLASS(TTestTop);
ORVO_NOD_CLASS(TRecFolder);
ORVO_NOD_CLASS(TTestLongProp);
ORVO_NOD_CLASS(TTestOtherProp);
ORVO_NOD_CLASS(TLongNode);
ORVO_NOD_CLASS(TCountingFolder);
