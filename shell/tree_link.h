// The kernel link of the running program: the base link's kernel tick and run state, plus the node tree.
//
// BuildRootTree creates the root, starts it and loads the application file. The root's fixed children
// ("Net", "System", "WEB" with its web service folders, the process root) are declared here once their node
// classes exist; until then the tree holds only what the application file brings.
#pragma once

#include "shell/kernel_link.h"

class TNodRoot;

class TTreeKernelLink : public TKernelLink {
 public:
  using TKernelLink::TKernelLink;
  ~TTreeKernelLink() override;

  bool BuildRootTree() override;
  void FreeRootTree() override;
  bool HasRoot() const override { return root_ != nullptr; }
  void RunCycle() override;
  bool SaveConfiguration() override;
  std::optional<std::string> RunningNodePath() override;

  TNodRoot* Root() const { return root_; }

 private:
  TNodRoot* root_ = nullptr;
};
