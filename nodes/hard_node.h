// The hardware node: the folder of the tree that stands for the machine (child 1 "Net" of the root), and
// the system node's "Hard" child that shows the platform's name.
//
// TNodHard is the platform-neutral base: it answers the platform questions other nodes ask (kind of product,
// platform name, modem lines, side picture of the system pages) with neutral answers that a platform's node
// overrides. One hardware node exists per tree; the process-wide reference to it (GlobalHardNode) is what
// the hardware object uses to reach the flash disk and the application file.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hook.h"
#include "nodes/named.h"
#include "nodes/properties.h"

class TNodFlashDisk;

// Child ids of the hardware node (a platform's node declares its own children from 5 up).
enum : int32_t { kHardNextID = 1, kHardMonitor = 2, kHardZAS = 3, kHardCOM1Std = 4 };

class TNodHard : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  virtual void BuildBusNet() {}
  virtual void AfterBuildHook() {}
  virtual uint32_t GetSidePicture() { return 0; }
  virtual void AddProcessNode(TNod* /*root*/) {}
  virtual bool ResetModem(int32_t /*value*/) { return false; }
  virtual bool ModemRing() { return false; }
  virtual bool ModemCarrier() { return false; }
  virtual std::string GetHardVersion() { return "2C"; }
  virtual std::string GetPlatformName() { return "?"; }
  virtual const TNodClass& GetSystemNodeClass();

  // Low byte of the identity record's product kind.
  uint8_t GetHardKind() const;
  // Hands the port to the LAN's HTTP server; false without a LAN (the platform's node has the LAN).
  virtual bool SetHttpPort(uint16_t /*port*/) { return false; }

  const std::string& AppFileName() const { return app_file_name_; }
  void SetAppFileName(const std::string& name);
  TNodFlashDisk* FlashDisk() const { return flash_disk_; }
  bool COM1Std() const { return com1_std_; }
  TNod* BusNet() const { return bus_net_; }
  TNod* LAN() const { return lan_; }
  TNod* ZAS() const { return zas_; }

 protected:
  std::string app_file_name_ = "Structure.ZQ7";
  TNodFlashDisk* flash_disk_ = nullptr;
  bool com1_std_ = false;
  TNod* bus_net_ = nullptr;
  TNod* zas_ = nullptr;
  TNod* lan_ = nullptr;
};

// The system node's "Hard" child: the platform name, read only, never stored.
class TNodHardSystem : public TNodPropVirtualString {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  std::string GetLabel() const override;
};

ORVO_NOD_CLASS(TNodHard);
ORVO_NOD_CLASS(TNodHardSystem);

// The class of the hardware node's child 3, the update-service client, which a later layer supplies; a folder
// while the hook is empty.
extern THook<const TNodClass*()> HardZasClassHook;

// The hardware node of the running tree (the first one created); nil when there is none.
TNodHard* GlobalHardNode();
// GetHardKind of the global hardware node; 0 without one.
uint8_t HardKind();
// Master switch of communication tracing; set every time a hardware node is created.
bool NetMonitorOn();
void SetNetMonitor(bool on);
