#include "shell/tree_link.h"

#include "nodes/persistence.h"
#include "nodes/root.h"

TTreeKernelLink::~TTreeKernelLink() {
  FreeRootTree();
}

bool TTreeKernelLink::BuildRootTree() {
  TNodRoot* root = CreateNodRoot();
  if (!root) return false;
  root_ = root;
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
