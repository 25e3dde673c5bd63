#include "tree/process/process_root.h"

#include <string_view>

#include "kernel/zod.h"
#include "nodes/class_factory.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "tree/sets/node_sets.h"

// The rich-application folder has no stored class id: the web layer's class when it is linked in.
extern const TNodClass ClassTNodRIAServer __attribute__((weak));
// The synoptic folder has none either: the synoptic layer's class when it is linked in.
extern const TNodClass ClassTNodFolderSynoptique __attribute__((weak));

ORVO_NOD_CLASS_DEFINE(TNodProcess, TNodFolder, NodInfoDefault(0, 12));
ORVO_NOD_CLASS_DEFINE(TNodFolderLink, TNodFolder, NodInfoDefault(0, 0));

namespace {

TNodProcess* TheProcessRoot = nullptr;

constexpr uint32_t kTextZelNet = 914801;      // "ZelNet"
constexpr uint32_t kTextZNProtocol = 914802;  // "ZNProtocol"
constexpr uint32_t kTextZNDorixLF = 914803;   // "ZNDorixLF"
constexpr uint32_t kTextLockKeyBox = 914804;  // "LockKeyBox"

// The class of a fixed child: the class this build has for the listed name, else its placeholder; a
// plain folder for names that are not listed (but the rich-application folder, when built).
const TNodClass& FixedChildClass(const char* name) {
  if (std::string_view(name) == "TNodRIAServer" && &ClassTNodRIAServer != nullptr) return ClassTNodRIAServer;
  if (std::string_view(name) == "TNodFolderSynoptique" && &ClassTNodFolderSynoptique != nullptr)
    return ClassTNodFolderSynoptique;
  const TNodClass* cls = NodListedClassByName(name);
  return cls != nullptr ? *cls : ClassTNodFolder;
}

struct TFixedChild {
  int32_t Id;
  const char* Name;
  const char* ClassName;  // nullptr: a class of this file
  uint8_t Flags;
};

// Declared in this order, before the extra children and "GUI".
constexpr TFixedChild kFixedChildren[] = {
    {kProcessExplore, "Explore", "TNodFolderExplore", 0xB7},
    {kProcessLINK, "LINK", nullptr, 0x87},
    {kProcessEKey, "EKey", "TNodEKeyFolder", 0xB7},
    {kProcessJRNL, "JRNL", "TNodJrnlRAM", 0xB7},
    {kProcessGRAPH, "GRAPH", "TNodGraphFolder", 0x87},
    {kProcessRIA, "RIA", "TNodRIAServer", 0xB7},
    {kProcessRESS, "RESS", "TNodFolderRessource", 0xB7},
    {kProcessSet, "Set", "TNodFolderSet", 0xB7},
    {kProcessSYN, "SYN", "TNodFolderSynoptique", 0xB7},
    {kProcessDashboard, "Dashboard", "TNodDashboard", 0xB7},
    {kProcessZOPExport, "ZOPExport", "TNodZOPExport", 0xB7},
    {kProcessZOPImport, "ZOPImport", "TNodZOPImport", 0xB7},
    {kProcessTelegestion, "Telegestion", "TNodFolderTelegestion", 0xB7},
    {kProcessLIB, "LIB", "TNodFolder", 0xB7},
    {kProcessZEPServer, "ZEPServer", "TNodZDC_ZEPFrontal", 0xB7},
    {kProcessZDCServer, "ZDCServer", "TNodZDC_Server", 0xB7},
};

}  // namespace

TNodProcess* ProcessRoot() {
  return TheProcessRoot;
}

bool ZelNetOn() {
  return TheProcessRoot != nullptr && TheProcessRoot->ZelNet();
}

TNodInfo TNodProcess::GetInfo() const {
  return NodInfoDefault(0, 12);
}

void TNodProcess::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  if (stage == kNodStageCreate) {
    TheProcessRoot = this;
    zel_net_ = zn_protocol_ = zn_dorix_lf_ = lock_key_box_ = false;
    DeclareProperty(kProcessZelNet, ClassTNodPropVirtualBoolean, 0xB7, kTextZelNet);
    DeclareProperty(kProcessZNProtocol, ClassTNodPropVirtualBoolean, 0xB7, kTextZNProtocol);
    DeclareProperty(kProcessZNDorixLF, ClassTNodPropVirtualBoolean, 0xB7, kTextZNDorixLF);
    DeclareProperty(kProcessLockKeyBox, ClassTNodPropVirtualBoolean, 0xB7, kTextLockKeyBox);
    for (const TFixedChild& c : kFixedChildren) {
      const TNodClass& cls = c.ClassName == nullptr                          ? ClassTNodFolderLink
                             : std::string_view(c.ClassName) == "TNodFolder" ? ClassTNodFolder
                             : std::string_view(c.ClassName) == "TNodFolderSet"
                                 ? ClassTNodFolderSet
                                 : FixedChildClass(c.ClassName);
      TNod* child = DeclareNamedChild(c.Id, cls, c.Flags, c.Name);
      if (c.Id == kProcessLINK) link_folder_ = child;
      if (c.Id == kProcessJRNL) journal_ = child;
      if (c.Id == kProcessLIB) library_ = child;
    }
    CreateExtraChildren();
    DeclareNamedChild(kProcessGUI, FixedChildClass("TNodGUI"), 0xB7, "GUI");
  } else if (stage == kNodStageStop || stage == kNodStageFree) {
    // Also at the free stage: a process root freed without having been stopped (a refused load, an imported
    // copy) must not stay the one the system finds.
    if (TheProcessRoot == this) TheProcessRoot = nullptr;
  }
}

bool TNodProcess::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kProcessZelNet:
      ValueFromBool(value, zel_net_);
      return true;
    case kProcessZNProtocol:
      ValueFromBool(value, zn_protocol_);
      return true;
    case kProcessZNDorixLF:
      ValueFromBool(value, zn_dorix_lf_);
      return true;
    case kProcessLockKeyBox:
      ValueFromBool(value, lock_key_box_);
      return true;
    default:
      return TNodFolder::GetChildValue(id, value);
  }
}

bool TNodProcess::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kProcessZelNet:
      StoreChildBoolean(*this, id, value, zel_net_);
      return true;
    case kProcessZNProtocol:
      StoreChildBoolean(*this, id, value, zn_protocol_);
      return true;
    case kProcessZNDorixLF:
      StoreChildBoolean(*this, id, value, zn_dorix_lf_);
      return true;
    case kProcessLockKeyBox:
      StoreChildBoolean(*this, id, value, lock_key_box_);
      return true;
    default:
      return TNodFolder::SetChildValue(id, value);
  }
}

TNodProcess* CreateProcessRoot(TNod& root) {
  for (TNod* child = root.FirstChild(); child != nullptr;) {
    TNod* next = child->NextSibling();
    if (child->IsOfClass(ClassTNodProcess)) child->Destroy();
    child = next;
  }
  TNod* made = root.DeclareNamedChild(kRootProcess, ClassTNodProcess, 0x87, "orvo");
  auto* process = dynamic_cast<TNodProcess*>(made);
  if (process == nullptr) return nullptr;
  if (root.State() >= kNodStateStarting && root.State() <= kNodStateRunning &&
      process->State() < kNodStateStarting)
    process->RunStage(kNodStageStart);
  return process;
}
