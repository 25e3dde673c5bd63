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

// The port a server takes instead of a port below 1024 when the program does not run as root (only root may
// open those): two-digit ports repeat their digits (21 -> 2121, 23 -> 2323, 80 -> 8080, 81 -> 8181), the
// others get 8000 added; a port from 1024 stays.
uint16_t UnprivilegedPort(uint16_t port);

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
  // A save of the application file under way is completed (a close that did not wait for it).
  void FinishWrites() override;
  bool HasHardwareNode() const override;
  void SetHttpPort(uint16_t port) override;
  uint8_t WebServerState(std::string& where) override;
  int32_t ConfigReadInt(const std::string& section, const std::string& key, int32_t def) override;
  void ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) override;
  // The identity number of the device identity record as text.
  std::string IdentityNumberText() override;

  TNodRoot* Root() const { return root_; }

 private:
  TNodRoot* root_ = nullptr;
};
