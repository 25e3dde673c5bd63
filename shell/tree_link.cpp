#include "shell/tree_link.h"

#include "nodes/persistence.h"
#include "nodes/root.h"
#include "shell/hard.h"
#include "shell/hard_nodes.h"

TTreeKernelLink::~TTreeKernelLink() {
  FreeRootTree();
}

bool TTreeKernelLink::BuildRootTree() {
  TNodRoot* root = CreateNodRoot();
  if (!root) return false;
  root_ = root;
  // Child 1 "Net": the hardware node with the flash disk, which holds the settings and application files.
  if (auto* hard = dynamic_cast<TNodHard*>(root->DeclareNamedChild(1, ClassTNodHardOrvoIO, 0x87, "Net")))
    hard->AddProcessNode(root);
  root->RunStage(2);
  LoadConfiguration(root);
  return true;
}

void TTreeKernelLink::FreeRootTree() {
  if (!root_) return;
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
