#include "shell/pc/hard_nodes.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "kernel/fields.h"
#include "kernel/identity.h"
#include "kernel/net_text.h"
#include "kit/menu_entries.h"
#include "net/core/ip_network.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/tcpip/ip_node.h"
#include "nodes/class_factory.h"
#include "shell/pc/application_file.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/hard_win.h"
#include "tree/process/process_root.h"

namespace {

constexpr int32_t kTextMenuNetwork = 962012;

constexpr uint32_t kIconHard = 2825;

// The host's DNS servers for the own IP stack.
bool HostDnsServerList(std::vector<std::string>& servers) {
  TDnsServers record;
  if (ReadDnsServers(record) != 0) return false;
  servers = record.Servers;
  return true;
}

THostFiles* DefaultFlashFiles() {
  THard_Win* hard = HardWin();
  return hard != nullptr && hard->FilesReady() ? &hard->Files() : nullptr;
}

// Class ids of the nets and nodes the hardware node declares (their classes come from the factory: the real
// class once it is built, else the placeholder that keeps the stored data).
constexpr uint32_t kIdTCPIP = 101;
constexpr uint32_t kIdNetTCPEthernet = 513;
constexpr uint32_t kIdNetCom = 96;
constexpr uint32_t kIdNetHlBMaster = 97;
constexpr uint32_t kIdNetHlBSlave = 98;

}  // namespace

THook<THostFiles*()> FlashImageFilesHook{&DefaultFlashFiles};

ORVO_NOD_CLASS_DEFINE(TNodHard_Win, TNodHard, NodInfo(kKindLong, 7, kIconHard, kTextHardNetwork));
ORVO_NOD_CLASS_DEFINE(TNodHardOrvoIO, TNodHard_Win, NodInfo(kKindLong, 7, kIconHard, kTextHardNetwork));

// ---------------------------------------------------------------------------------------------------------
// TNodHard_Win

void TNodHard_Win::HandleStage(uint8_t stage) {
  TNodHard::HandleStage(stage);
  if (stage == kNodStageCreate) {
    const TIdentityRecord& id = CurrentIdentity();
    // The image file read for the settings before the tree existed is not read again.
    THard_DM250* dm = HardDM250();
    std::unique_ptr<TFlashImageRead> read = dm != nullptr ? dm->TakeImageRead() : nullptr;
    flash_disk_ =
        CreateFlashDisk(this, kHardFlashDisk, "FlashDisk", static_cast<uint16_t>(id.FlashSectorCount),
                        id.FlashSectorSize, FlashImageFilesHook(), read.get());
    // The identity the unit was given (its number above all, set at the console) comes back from the
    // image's system block, so that it holds from one start to the next.
    RecallDiskIdentity(flash_disk_);
    HostDnsServersHook.Install(&HostDnsServerList);
    DeclareNamedChild(kHardTCPIP, NodClassById(kIdTCPIP), kNodDeclared, "TCPIP");
    lan_ = DeclareNamedChild(kHardLAN, NodClassById(kIdNetTCPEthernet), kNodDeclared, "LAN");
    if (lan_ != nullptr) {
      AddDefaultConnexions();
      TZODValue on;
      ValueFromBool(on, true);
      lan_->SetValue(on);
    }
    DeclareProperty(kHardCOM1Std, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    BuildBusNet();
    AfterBuildHook();
  } else if (stage == kNodStageStart) {
    AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupConfiguration, 3, 0, 0, kTextMenuNetwork));
  } else if (stage == kNodStageStop) {
    RemoveMenuEntriesOf(this);
    lan_ = nullptr;
  }
}

bool TNodHard_Win::SetHttpPort(uint16_t port) {
  // The LAN's HTTP server connection takes the port; a LAN whose class is not built (a placeholder) has no
  // server to hand it to.
  if (lan_ == nullptr || dynamic_cast<TNodNet*>(lan_) == nullptr) return false;
  return ::SetHttpPort(lan_, port);
}

bool TNodHard_Win::SetHttpListenAddress(const std::string& address) {
  if (lan_ == nullptr || dynamic_cast<TNodNet*>(lan_) == nullptr) return false;
  return ::SetHttpListenAddress(lan_, address);
}

bool TNodHard_Win::SetServerPort(uint8_t protocol, uint16_t port) {
  if (lan_ == nullptr || dynamic_cast<TNodNet*>(lan_) == nullptr) return false;
  return ::SetServerPort(lan_, protocol, port);
}

bool TNodHard_Win::SetServerEndpoint(uint8_t protocol, const std::string& address, uint16_t port) {
  if (lan_ == nullptr || dynamic_cast<TNodNet*>(lan_) == nullptr) return false;
  return ::SetServerEndpoint(lan_, protocol, address, port);
}

TNodConnexionTCP* TNodHard_Win::ServerConnexion(uint8_t protocol) {
  if (lan_ == nullptr || dynamic_cast<TNodNet*>(lan_) == nullptr) return nullptr;
  return FindServerConnexion(lan_, protocol);
}

bool TNodHard_Win::SetServerListenAddress(uint8_t protocol, const std::string& address) {
  if (lan_ == nullptr || dynamic_cast<TNodNet*>(lan_) == nullptr) return false;
  return ::SetServerListenAddress(lan_, protocol, address);
}

void TNodHard_Win::AddDefaultConnexions() {
  // TELNET, ZOP, HTTP, SMTP, FTP and DNS, all switched on but the SMTP client. A LAN whose class is not built
  // (a placeholder) gets none.
  auto* net = dynamic_cast<TNodNet*>(lan_);
  if (net == nullptr) return;
  TSet48 create{}, enable{};
  for (int protocol :
       {kProtocolTelnet, kProtocolZop, kProtocolHttp, kProtocolSmtp, kProtocolFtp, kProtocolDns})
    SetAdd(create, protocol);
  for (int protocol : {kProtocolTelnet, kProtocolZop, kProtocolHttp, kProtocolFtp, kProtocolDns})
    SetAdd(enable, protocol);
  CreateDefaultConnexions(net, create, enable);
}

void TNodHard_Win::BuildBusNet() {
  const TNodClass& wanted = NodClassById(com1_std_            ? kIdNetCom
                                         : GetHardKind() == 1 ? kIdNetHlBSlave
                                                              : kIdNetHlBMaster);
  if (bus_net_ != nullptr && !bus_net_->IsOfClass(wanted)) {
    DeleteChild(bus_net_);
    bus_net_ = nullptr;
  }
  if (bus_net_ != nullptr) return;
  bus_net_ = DeclareNamedChild(kHardBusNet, wanted, kNodDeclared, com1_std_ ? "COM1" : "HalvoBUS");
  if (bus_net_ == nullptr) return;
  TZODValue port;
  ValueFromStr(port, com1_std_ ? "COM1|9600|None|8|1" : "COM1|96000");
  bus_net_->SetChildValue(kNetComPortSettings, port);
  TZODValue on;
  ValueFromBool(on, !com1_std_);
  bus_net_->SetValue(on);
  if (State() > kNodStateCreated) bus_net_->RunStage(kNodStageStart);
}

// ---------------------------------------------------------------------------------------------------------
// TNodHardOrvoIO

void TNodHardOrvoIO::AddProcessNode(TNod* root) {
  if (root != nullptr) CreateProcessRoot(*root);
}

// ---------------------------------------------------------------------------------------------------------
// Host network parameters

uint32_t ReadDnsServers(TDnsServers& record, const char* resolver_file) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return static_cast<uint32_t>(errno);
  std::ifstream in(resolver_file);
  if (!in) return static_cast<uint32_t>(errno != 0 ? errno : ENOENT);
  TDnsServers read;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    struct in_addr a;
    if (address.size() > 15 || ::inet_pton(AF_INET, address.c_str(), &a) != 1) continue;  // IPv4 only
    read.Servers.push_back(address);
  }
  read.Count = static_cast<uint32_t>(read.Servers.size());
  read.HostName = host;
  read.HostName = CutText(read.HostName, 131);
  record = std::move(read);
  return 0;
}
