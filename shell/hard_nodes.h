// The hardware node: the folder of the tree that stands for the machine (child 1 "Net" of the root). It holds
// the flash disk, the IP stack node, the LAN and the serial net on COM1, and answers the platform questions
// other nodes ask (kind of product, platform name, modem lines, side picture of the system pages).
//
// TNodHard is the platform-neutral base, TNodHard_Win the PC's node (flash disk and nets), TNodHardOrvoIO the
// edition's node that adds the process root. One hardware node exists per tree; the process-wide reference
// to it (GlobalHardNode) is what the hardware object uses to reach the flash disk and the application file.
//
// The pages of the node (net grid, "Add a Network" panel) belong to the web layer; WritePage keeps the
// node's default until that layer provides them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodes/named.h"
#include "nodes/properties.h"

class TNodFlashDisk;
class THostFiles;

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
  // Hands the port to the LAN's HTTP server; false without a LAN.
  bool SetHttpPort(uint16_t port);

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

class TNodHard_Win : public TNodHard {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void BuildBusNet() override;
  std::string GetPlatformName() override { return "PC Windows"; }
  virtual void AddDefaultConnexions();
};

class TNodHardOrvoIO : public TNodHard_Win {
 public:
  const TNodClass& Class() const override;
  int8_t GetReadLevel() const override { return 3; }
  uint32_t GetSidePicture() override { return 3745796; }
  void AddProcessNode(TNod* root) override;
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
ORVO_NOD_CLASS(TNodHard_Win);
ORVO_NOD_CLASS(TNodHardOrvoIO);
ORVO_NOD_CLASS(TNodHardSystem);

// The hardware node of the running tree (the first one created); nil when there is none.
TNodHard* GlobalHardNode();
// GetHardKind of the global hardware node; 0 without one.
uint8_t HardKind();
// Master switch of communication tracing; set every time a hardware node is created.
bool NetMonitorOn();
void SetNetMonitor(bool on);

// The host's network parameters that the DNS client asks for: its DNS servers (IPv4 addresses as dotted
// texts, in the order the host lists them) and its host name (at most 131 characters).
struct TDnsServers {
  uint32_t Count = 0;
  std::vector<std::string> Servers;
  std::string HostName;
};
// Reads them from the host (gethostname and the "nameserver" lines of the resolver file); 0 on success, else
// the host's error code, with the record left untouched.
uint32_t ReadDnsServers(TDnsServers& record, const char* resolver_file = "/etc/resolv.conf");

// Where the PC hardware node keeps its flash image: the application folder of the hardware object (nil:
// memory only). Tests point it at their own folder.
extern THostFiles* (*FlashImageFilesHook)();
