/*
 * Keeps a process-wide pointer to the first hardware node and answers its child values from live
 * state. At creation the node claims the pointer if it is free, turns tracing on and declares its
 * children; reads and writes then arrive by child id and go to the tree's serial counter, the
 * tracing flag or a member. TNodHardSystem follows the same pointer on each read to get the
 * platform name, and gives an empty text while it is null.
 */
#include "nodes/hard_node.h"

#include "kernel/fields.h"
#include "kernel/identity.h"
#include "nodes/class_factory.h"

namespace {

constexpr uint32_t kTextNetwork = 900902;
constexpr uint32_t kIconHard = 2825;

TNodHard* HardNode = nullptr;
bool TheMonitor = false;

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodHard, TNodFolder, NodInfo(kKindLong, 7, kIconHard, kTextNetwork));
ORVO_NOD_CLASS_DEFINE(TNodHardSystem, TNodPropVirtualString, NodInfoDefault(kKindString, 190));

TNodHard* GlobalHardNode() {
  return HardNode;
}
uint8_t HardKind() {
  return HardNode != nullptr ? HardNode->GetHardKind() : 0;
}
bool NetMonitorOn() {
  return TheMonitor;
}
void SetNetMonitor(bool on) {
  TheMonitor = on;
}

// Constant initialization means that a hook installed by another file's static initializer is not
// overwritten later by this definition.
constinit THook<const TNodClass*()> HardZasClassHook;

// ---------------------------------------------------------------------------------------------------------
// TNodHard

void TNodHard::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  if (stage == kNodStageCreate) {
    app_file_name_ = "Structure.ZQ7";
    if (HardNode == nullptr) HardNode = this;
    TheMonitor = true;
    // A name text of 0 makes DeclareProperty take the name from GetChildName, so these ids must be
    // answered there.
    DeclareProperty(kHardNextID, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kHardMonitor, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    // The class is asked for only here, at creation, so the hook has to be filled before the node
    // is made.
    const TNodClass* zas_class = HardZasClassHook();
    zas_ =
        DeclareNamedChild(kHardZAS, zas_class != nullptr ? *zas_class : ClassTNodFolder, kNodDeclared, "ZAS");
  } else if (stage == kNodStageFree) {
    // A node created while another held the pointer never claimed it, so its end must leave that
    // claim in place.
    if (HardNode == this) HardNode = nullptr;
  }
}

std::string TNodHard::GetChildName(int32_t id) const {
  switch (id) {
    case kHardNextID:
      return "NextID";
    case kHardMonitor:
      return "Monitor";
    case kHardZAS:
      return "ZAS";
    case kHardCOM1Std:
      return "COM1Std";
    default:
      return TNodFolder::GetChildName(id);
  }
}

bool TNodHard::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHardNextID: {
      TNodTreeState* tree = TreeState();
      ValueFromLong(value, tree != nullptr ? tree->NextSerial : 0);
      return true;
    }
    case kHardMonitor:
      ValueFromBool(value, TheMonitor);
      return true;
    case kHardCOM1Std:
      ValueFromBool(value, com1_std_);
      return true;
    default:
      return TNodFolder::GetChildValue(id, value);
  }
}

bool TNodHard::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHardNextID: {
      int32_t n = ValueAsLong(value);
      // With NextSerial at 12, writing -5 stores 0 and reports a change; writing -5 again reports
      // nothing but still succeeds.
      if (n < 0) n = 0;
      TNodTreeState* tree = TreeState();
      if (tree != nullptr && tree->NextSerial != n) {
        tree->NextSerial = n;
        ChildChanged(kHardNextID);
      }
      return true;
    }
    case kHardMonitor: {
      bool on = ValueAsBool(value);
      if (on != TheMonitor) {
        TheMonitor = on;
        ChildChanged(kHardMonitor);
      }
      return true;
    }
    case kHardCOM1Std: {
      bool on = ValueAsBool(value);
      if (on != com1_std_) {
        com1_std_ = on;
        ChildChanged(kHardCOM1Std);
      }
      // Runs even when the value is unchanged, and after com1_std_ is set so that an override sees
      // the new setting.
      BuildBusNet();
      return true;
    }
    default:
      return TNodFolder::SetChildValue(id, value);
  }
}

const TNodClass& TNodHard::GetSystemNodeClass() {
  return ClassTNodHardSystem;
}

uint8_t TNodHard::GetHardKind() const {
  return static_cast<uint8_t>(CurrentIdentity().ProductKind & 0xFF);
}

void TNodHard::SetAppFileName(const std::string& name) {
  app_file_name_ = CutText(name, 127);
}

// ---------------------------------------------------------------------------------------------------------
// TNodHardSystem

void TNodHardSystem::HandleStage(uint8_t stage) {
  TNodPropVirtualString::HandleStage(stage);
  // Cleared at creation and again at start, since a declaring owner sets the flags after creation.
  if (stage == kNodStageCreate || stage == kNodStageStart)
    SetFlags(Flags() & static_cast<uint8_t>(~kNodValuePersistent));
}

bool TNodHardSystem::GetValue(TZODValue& value) {
  ValueFromStr(value, HardNode != nullptr ? HardNode->GetPlatformName() : std::string());
  return true;
}

bool TNodHardSystem::SetValue(const TZODValue&) {
  return false;
}

std::string TNodHardSystem::GetLabel() const {
  return GetPath();
}
