// The kernel link of the running program: the base link's kernel tick and run state, plus the node tree and
// the hardware object.
//
// BuildRootTree creates the root with its fixed children: 1 "Net" (the hardware node with the flash disk,
// the IP stack, the LAN and the serial net on COM1), 2 "System", 3 "WEB" with its "WebService" and
// "ActiveX"/"Param" folders, and the process root that the hardware node adds; then it starts the tree and
// loads the application file. Classes not built yet come from the class-id factory as placeholders that
// keep what the application file stores.
//
// The settings, the pending writes and the hardware node go to the hardware object of the running program
// (the flash disk's "Config.ini"); without one the base link's in-memory settings answer.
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
  // The hardware object's pending flash writes, the hardware node and the settings file.
  bool WritePending() override;
  bool HasHardwareNode() const override;
  void SetHttpPort(uint16_t port) override;
  int32_t ConfigReadInt(const std::string& section, const std::string& key, int32_t def) override;
  void ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) override;
  // The identity number of the device identity record as text.
  std::string IdentityNumberText() override;

  TNodRoot* Root() const { return root_; }

 private:
  TNodRoot* root_ = nullptr;
};
