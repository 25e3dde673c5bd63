// The hardware node: the folder of the tree that stands for the machine (child 1 "Net" of the root). It holds
// the flash disk, the IP stack node, the LAN and the serial net on COM1, and answers the platform questions
// other nodes ask (kind of product, platform name, modem lines, side picture of the system pages).
//
// TNodHard_Win is the PC's node (flash disk and nets) on the platform-neutral base TNodHard, TNodHardOrvoIO
// the edition's node that adds the process root.
//
// The pages of the node (net grid, "Add a Network" panel) belong to the web layer; WritePage keeps the
// node's default until that layer provides them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/hook.h"
#include "nodes/hard_node.h"

class THostFiles;

// Child ids of the PC hardware node, beside those of every hardware node (kHardNextID...).
enum : int32_t { kHardFlashDisk = 5, kHardTCPIP = 6, kHardLAN = 7, kHardBusNet = 8 };

// NOLINTNEXTLINE(readability-identifier-naming): the platform's own class name
class TNodHard_Win : public TNodHard {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void BuildBusNet() override;
  std::string GetPlatformName() override { return "PC Windows"; }
  virtual void AddDefaultConnexions();
  bool SetHttpPort(uint16_t port) override;
  // The address the LAN's web server listens on (dotted IPv4).
  bool SetHttpListenAddress(const std::string& address);
  // The port and address the LAN's server of another protocol listens on.
  bool SetServerPort(uint8_t protocol, uint16_t port);
  bool SetServerListenAddress(uint8_t protocol, const std::string& address);
};

class TNodHardOrvoIO : public TNodHard_Win {
 public:
  const TNodClass& Class() const override;
  int8_t GetReadLevel() const override { return 3; }
  uint32_t GetSidePicture() override { return 3745796; }
  void AddProcessNode(TNod* root) override;
};

ORVO_NOD_CLASS(TNodHard_Win);
ORVO_NOD_CLASS(TNodHardOrvoIO);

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
extern THook<THostFiles*()> FlashImageFilesHook;
