// The hardware node: the folder of the tree that stands for the machine (child 1 "Net" of the root). It holds
// the flash disk, the IP stack node, the LAN and the serial net on COM1, and answers the platform questions
// other nodes ask (kind of product, platform name, modem lines, side picture of the system pages).
//
// TNodHard_Win is the PC's node (flash disk and nets) on the platform-neutral base TNodHard, TNodHardOrvoIO
// the edition's node that adds the process root.
//
// The page of the PC node (shell/pc/hard_pages.cpp) lists the nets in THTMLGridNet and adds, duplicates
// and deletes nets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/hook.h"
#include "kit/grid.h"
#include "nodes/hard_node.h"

class THostFiles;
class TNodConnexionTCP;

// Child ids of the PC hardware node, beside those of every hardware node (kHardNextID...).
enum : int32_t { kHardFlashDisk = 5, kHardTCPIP = 6, kHardLAN = 7, kHardBusNet = 8 };
// Page codes of the hardware node's page (with ITEM naming the net), and the field of the add-a-network
// selector (control 1 of page code 0: its value is the class id of the new net).
enum : int32_t { kHardPageDuplicate = 1, kHardPageDelete = 2, kHardAddNetField = 1 };
constexpr int32_t kPicAddNetwork = 901040;
// The node's name text ("Réseau" / "Network"), also its page's title.
constexpr uint32_t kTextHardNetwork = 900902;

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
  // The address (empty: unchanged) and port (0: unchanged) of the LAN's server of the protocol, in one
  // reopening (see SetServerEndpoint of the IP networks).
  bool SetServerEndpoint(uint8_t protocol, const std::string& address, uint16_t port);
  // The LAN's server connection of the protocol; nil when none.
  TNodConnexionTCP* ServerConnexion(uint8_t protocol);
  void WritePage() override;
  // The menu panel: the add-a-network selector and the tree of the nets with their connections; "#" when a
  // connection (ITEM) or a new net is selected.
  std::string GetMenuScript() override;
  // The title bar "Add a Network" with its selector (none on a bus slave, kind 1).
  void WriteAddNetworkSelector();
};

// The grid of nets on the hardware node's page: the IP stack node, the nets of the hardware node and the
// nets of the resource folder; the duplicate and delete links for nets that are not built in.
class THTMLGridNet : public THTMLGrid {
 public:
  THTMLGridNet(TNod* hard, int32_t duplicate_code, int32_t delete_code, bool actions);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
  bool IsBuiltIn(const TNod& node) const;

  int32_t DuplicateCode;
  int32_t DeleteCode;
  bool ShowActions;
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
