// What the program shell calls in the kernel, the hardware object and the node tree. The main window reaches
// them only through this interface: the tick, the run state, building and freeing the tree, the scheduler
// pass, saving, the settings and the hardware node. The base class is the stand-in used while those parts are
// not linked in: it keeps the run state and an in-memory settings store (seeded from the command line),
// builds no tree and saves nothing. The program's real link derives from it and overrides what exists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/options.h"
#include "kernel/binding.h"

class TWMonitor;

class TKernelLink {
 public:
  static constexpr uint8_t kStateRestart = kKernelNotRunning;  // not running / restart requested
  static constexpr uint8_t kStateRunning = kKernelRunning;

  explicit TKernelLink(const std::vector<TSettingWrite>& settings = {});
  virtual ~TKernelLink();

  // Clock update, run-state read, hardware tick; answers the state read before the hardware tick.
  virtual uint8_t KernelTick();
  virtual void SetKernelRunning();
  virtual void RequestRestart();
  // Called before every tree build.
  virtual void ResetKernelCounters();

  // Creates the root with its fixed children, starts the tree and loads the application file; false when no
  // root could be created.
  virtual bool BuildRootTree();
  // Frees the root with the whole tree (nothing when there is none).
  virtual void FreeRootTree();
  virtual bool HasRoot() const;
  // One scheduler pass of the root.
  virtual void RunCycle();
  // Saves the tree into the application file; the answer of the save.
  virtual bool SaveConfiguration();
  // True while a write to the storage has not finished.
  virtual bool WritePending();
  // Takes the writes to the storage under way to their end at once: the close, before the tree goes.
  virtual void FinishWrites();

  // True when the hardware folder node ("Net") exists; SetHttpPort hands it the web server's port.
  virtual bool HasHardwareNode() const;
  virtual void SetHttpPort(uint16_t port);
  // True when the TCP/IP layer node exists.
  virtual bool HasTcpIpLayer() const;
  // The host port of the first HTTP server connection on an IP network; empty when there is none.
  virtual std::optional<uint16_t> HttpServerPort();
  // Whether the web server listens: kWebServerWaiting until the tree is built and its first opening
  // answered, kWebServerNone when the program has none (no LAN server connection or switched off),
  // kWebServerFailed when it cannot listen (`where` names the address and port; it keeps trying).
  enum : uint8_t { kWebServerWaiting, kWebServerListening, kWebServerNone, kWebServerFailed };
  virtual uint8_t WebServerState(std::string& where);
  // True when a peer session is open.
  virtual bool IsOnline();
  // The absolute path of the node the scheduler is running; empty when none is running.
  virtual std::optional<std::string> RunningNodePath();
  // The text of the identity number of the device identity record.
  virtual std::string IdentityNumberText();

  // Settings file.
  virtual int32_t ConfigReadInt(const std::string& section, const std::string& key, int32_t def);
  virtual void ConfigWriteInt(const std::string& section, const std::string& key, int32_t value);

  // Trace window: shows it (created and started on the first call); freed when the main window closes.
  virtual void ShowMonitor();
  virtual void FreeMonitor();
  TWMonitor* TraceWindow() const { return monitor_.get(); }

 protected:
  bool root_ = false;

 private:
  std::map<std::string, std::string> settings_;  // "SECTION.KEY" (upper case) -> value
  std::unique_ptr<TWMonitor> monitor_;
};
