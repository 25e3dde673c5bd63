#include "shell/tree_link.h"

#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "nodes/class_factory.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "services/journal/journal_ram.h"
#include "services/users/user_folder.h"
#include "shell/host/log.h"
#include "shell/host/options.h"
#include "shell/pc/hard_nodes.h"

namespace {

// Class ids of the root's fixed children that the factory gives (the built class, or its placeholder).
constexpr uint32_t kIdSystem = 80;
constexpr uint32_t kIdFolderWEB = 8;

// Gives Admin its password: the one of the command line, or on a first start (no application file) a random
// one written to the data folder. The log names the file, never the password.
void SetUpUsers(TNodRoot& root) {
  // The data folder belongs to the hardware object: a tree built without one (tools, tests) has none.
  TNodFolderUser* users = GlobalUserFolder();
  if (users == nullptr || Hard() == nullptr) return;
  const bool first_start = root.AppFileSize == 0 && !AppFileRefused(&root);
  const TProgramOptions& options = ProgramOptions();
  const std::string note = SetUpAdminPassword(*users, options.AdminPassword, first_start,
                                              options.DataDir + "/initial-admin-password");
  if (!note.empty()) ShellLog("users: " + note);
}

}  // namespace

TTreeKernelLink::~TTreeKernelLink() {
  FreeRootTree();
}

bool TTreeKernelLink::BuildRootTree() {
  TNodRoot* root = CreateNodRoot();
  if (!root) return false;
  root_ = root;
  root->DeclareNamedChild(kRootNet, ClassTNodHardOrvoIO, 0x87, "Net");
  root->DeclareNamedChild(kRootSystem, NodClassById(kIdSystem), 0xB7, "System");
  if (TNod* web = root->DeclareNamedChild(kRootWEB, NodClassById(kIdFolderWEB), 0x87, "WEB")) {
    // The web service folder has no stored class id of its own: it is a folder (the factory's class for
    // a node without a value).
    web->FindOrCreateChild(&NodClassById(DefaultClassIdByKind(0)), "WebService", false);
    if (TNod* activex = web->FindOrCreateChild(&ClassTNodFolder, "ActiveX", false))
      activex->FindOrCreateChild(&ClassTNodFolder, "Param", false);
  }
  if (auto* hard = dynamic_cast<TNodHard*>(root->ChildById(kRootNet))) hard->AddProcessNode(root);
  root->RunStage(2);
  LoadConfiguration(root);
  SetUpUsers(*root);
  return true;
}

void TTreeKernelLink::FreeRootTree() {
  if (!root_) return;
  // The journal keeps its latest events: they are written while the flash disk still runs (its stop
  // finishes the write before the image is saved).
  if (auto* journal = dynamic_cast<TNodJrnlRAM*>(Jrnl())) journal->SaveNow();
  TNodRoot* root = root_;
  root_ = nullptr;
  root->Destroy();
}

void TTreeKernelLink::RunCycle() {
  if (root_) root_->RunCycle();
}

bool TTreeKernelLink::SaveConfiguration() {
  return root_ != nullptr && ::SaveConfiguration(root_);
}

std::optional<std::string> TTreeKernelLink::RunningNodePath() {
  TNod* node = RunningNode();
  if (!node) return std::nullopt;
  return node->GetPath();
}

bool TTreeKernelLink::WritePending() {
  return Hard() != nullptr && Hard()->WritePending();
}

bool TTreeKernelLink::HasHardwareNode() const {
  return GlobalHardNode() != nullptr;
}

void TTreeKernelLink::SetHttpPort(uint16_t port) {
  if (TNodHard* hard = GlobalHardNode()) hard->SetHttpPort(port);
}

int32_t TTreeKernelLink::ConfigReadInt(const std::string& section, const std::string& key, int32_t def) {
  return Hard() != nullptr ? Hard()->ConfigReadInt(section, key, def)
                           : TKernelLink::ConfigReadInt(section, key, def);
}

void TTreeKernelLink::ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) {
  if (Hard() != nullptr)
    Hard()->ConfigWriteInt(section, key, value);
  else
    TKernelLink::ConfigWriteInt(section, key, value);
}

std::string TTreeKernelLink::IdentityNumberText() {
  return IdToText(CurrentIdentity().Id);
}
