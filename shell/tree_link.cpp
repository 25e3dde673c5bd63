#include "shell/tree_link.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "host/log.h"
#include "host/options.h"
#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/host/host_sockets.h"
#include "nodes/class_factory.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/journal/journal_ram.h"
#include "services/users/user_folder.h"
#include "shell/app_file_conversion.h"
#include "shell/pc/application_file.h"
#include "shell/pc/hard_nodes.h"
#include "web/service/web_service.h"

namespace {

// Class ids of the root's fixed children that the factory gives (the built class, or its placeholder).
constexpr uint32_t kIdSystem = 80;
constexpr uint32_t kIdFolderWEB = 8;

// Says where the tree came from: the application file, its backup, or nothing (a new tree).
void LogTreeOrigin(const TNodRoot& root, bool loaded) {
  TNodHard* node = GlobalHardNode();
  THard_DM250* hard = HardDM250();
  std::string name = node != nullptr ? node->AppFileName() : std::string("the application file");
  std::string nodes = std::to_string(root.LiveNodeCount) + " nodes";
  if (loaded && hard != nullptr && hard->LoadedFrom() == THard_DM250::TLoadedFrom::kBackup) {
    ShellLog("tree: loaded from the backup " + THard_DM250::BackupName(name) + " (" + nodes + ")");
  } else if (loaded) {
    ShellLog("tree: loaded from the application file " + name + " (" + nodes + ")");
  } else if (AppFileRefused(&root)) {
    ShellLog("tree: created new (" + nodes + "): " + name +
             " was refused; saving stays refused so that the file is kept");
  } else {
    ShellLog("tree: created new (" + nodes + "): no usable application file " + name);
  }
}

// Gives Admin its password: the one of the command line, or on a first start (no application file) a random
// one written to the data folder. The log names the file, never the password.
void SetUpUsers(TNodRoot& root) {
  // The data folder belongs to the hardware object: a tree built without one (tools, tests) has none.
  TNodFolderUser* users = GlobalUserFolder();
  if (users == nullptr || Hard() == nullptr) return;
  const bool first_start = root.AppFileSize == 0 && !AppFileRefused(&root);
  const TProgramOptions& options = ProgramOptions();
  const std::string note = SetUpAdminPassword(*users, options.AdminPassword, first_start,
                                              options.DataDir + "/initial-admin-password");
  if (!note.empty()) ShellLog("users: " + note);
}

}  // namespace

TTreeKernelLink::~TTreeKernelLink() {
  FreeRootTree();
}

bool TTreeKernelLink::BuildRootTree() {
  // Files of older versions are converted while they load.
  TNodRoot* root = CreateNodRoot(&ConvertOldAppFile);
  if (!root) return false;
  root_ = root;
  root->DeclareNamedChild(kRootNet, ClassTNodHardOrvoIO, 0x87, "Net");
  root->DeclareNamedChild(kRootSystem, NodClassById(kIdSystem), 0xB7, "System");
  if (TNod* web = root->DeclareNamedChild(kRootWEB, NodClassById(kIdFolderWEB), 0x87, "WEB")) {
    // The web service folder has no stored class id of its own: it is stored as a folder (the factory's
    // class for a node without a value) and answers the exchange requests.
    web->FindOrCreateChild(&ClassTNodWebService, "WebService", false);
    if (TNod* activex = web->FindOrCreateChild(&ClassTNodFolder, "ActiveX", false))
      activex->FindOrCreateChild(&ClassTNodFolder, "Param", false);
  }
  if (auto* hard = dynamic_cast<TNodHard*>(root->ChildById(kRootNet))) hard->AddProcessNode(root);
  root->RunStage(2);
  const bool loaded = LoadConfiguration(root);
  root->StampLoadedTree();
  LogTreeOrigin(*root, loaded);
  SetUpUsers(*root);
  return true;
}

void TTreeKernelLink::FreeRootTree() {
  if (!root_) return;
  // The journal keeps its latest events: they are written while the flash disk still runs (its stop
  // finishes the write before the image is saved).
  if (auto* journal = dynamic_cast<TNodJrnlRAM*>(Jrnl())) journal->SaveNow();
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

bool TTreeKernelLink::WritePending() {
  return Hard() != nullptr && Hard()->WritePending();
}

void TTreeKernelLink::FinishWrites() {
  if (THard_DM250* hard = HardDM250()) hard->FinishSave();
}

bool TTreeKernelLink::HasHardwareNode() const {
  return GlobalHardNode() != nullptr;
}

uint16_t UnprivilegedPort(uint16_t port) {
  if (port >= 1024) return port;
  if (port >= 10 && port <= 99) return static_cast<uint16_t>(port * 101);
  return static_cast<uint16_t>(port + 8000);
}

namespace {

// Not run as root, a server whose port is not given in the settings and is below 1024 (a new tree's
// standard ports: FTP 21, TELNET 23, HTTP 80, ZOP 81) could never listen: before it first opens, it takes
// UnprivilegedPort instead, and the log says which.
void MoveToUnprivilegedPorts(TNodHard_Win& pc, std::initializer_list<std::pair<uint8_t, bool>> servers) {
  if (::geteuid() == 0) return;
  for (const auto& [protocol, given] : servers) {
    TNodConnexionTCP* cnx = pc.ServerConnexion(protocol);
    if (given || cnx == nullptr) continue;
    const auto port = static_cast<uint16_t>(GetChildLong(*cnx, kCnxHotePort));
    const uint16_t moved = UnprivilegedPort(port);
    if (port == 0 || moved == port) continue;
    ShellLog(cnx->GetName() + ": not run as root: port " + std::to_string(port) + " is taken as " +
             std::to_string(moved));
    SetChildLong(*cnx, kCnxHotePort, moved);
  }
}

}  // namespace

void TTreeKernelLink::SetHttpPort(uint16_t port) {
  TNodHard* hard = GlobalHardNode();
  if (hard == nullptr) return;
  auto* pc = dynamic_cast<TNodHard_Win*>(hard);
  if (pc == nullptr) {
    hard->SetHttpPort(port);
    return;
  }
  // The TELNET console's, the FTP server's and the ZOP server's ports from the settings (COM.TELNETDefPort,
  // COM.FTPDefPort, COM.ZOPDefPort), when given; they listen on the same address as the web server.
  const int32_t telnet = Hard() != nullptr ? Hard()->ConfigReadInt("COM", "TELNETDefPort", 0) : 0;
  const int32_t ftp = Hard() != nullptr ? Hard()->ConfigReadInt("COM", "FTPDefPort", 0) : 0;
  const int32_t zop = Hard() != nullptr ? Hard()->ConfigReadInt("COM", "ZOPDefPort", 0) : 0;
  const bool telnet_given = telnet > 0 && telnet <= 65535;
  const bool ftp_given = ftp > 0 && ftp <= 65535;
  const bool zop_given = zop > 0 && zop <= 65535;
  // The servers have not opened yet (the tree's first cycle opens them): the ports only root may open move
  // first, then each server takes its address and port in one opening.
  MoveToUnprivilegedPorts(*pc, {{kProtocolHttp, port != 0},
                                {kProtocolTelnet, telnet_given},
                                {kProtocolFtp, ftp_given},
                                {kProtocolZop, zop_given}});
  // The listening address of the settings (--listen), when one is given.
  const std::string address = Hard() != nullptr ? Hard()->ConfigReadStr(kListenSection, kListenKey, "") : "";
  if (!pc->SetServerEndpoint(kProtocolHttp, address, port) && !address.empty())
    ShellLog("web server: the listening address " + address + " cannot be set");
  if (telnet_given) pc->SetServerEndpoint(kProtocolTelnet, address, static_cast<uint16_t>(telnet));
  if (ftp_given) pc->SetServerEndpoint(kProtocolFtp, address, static_cast<uint16_t>(ftp));
  if (zop_given)
    pc->SetServerEndpoint(kProtocolZop, address, static_cast<uint16_t>(zop));
  else if (!address.empty())
    pc->SetServerListenAddress(kProtocolZop, address);  // its own port, on the listening address
}

uint8_t TTreeKernelLink::WebServerState(std::string& where) {
  if (root_ == nullptr) return kWebServerWaiting;
  auto* pc = dynamic_cast<TNodHard_Win*>(GlobalHardNode());
  TNodConnexionTCP* cnx = pc != nullptr ? pc->ServerConnexion(kProtocolHttp) : nullptr;
  if (cnx == nullptr || !cnx->Value()) return kWebServerNone;
  const auto port = static_cast<uint16_t>(GetChildLong(*cnx, kCnxHotePort));
  const int outcome = ListenOutcome(port);
  if (outcome == 0) return kWebServerListening;
  if (outcome < 0) return kWebServerWaiting;
  TNod* dest = cnx->ChildById(kCnxDestIP);
  const std::string address = dest != nullptr ? GetAsText(*dest) : std::string();
  where = (address.empty() ? std::string("0.0.0.0") : address) + ":" + std::to_string(port) + " (" +
          std::strerror(outcome) + ")";
  return kWebServerFailed;
}

int32_t TTreeKernelLink::ConfigReadInt(const std::string& section, const std::string& key, int32_t def) {
  return Hard() != nullptr ? Hard()->ConfigReadInt(section, key, def)
                           : TKernelLink::ConfigReadInt(section, key, def);
}

void TTreeKernelLink::ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) {
  if (Hard() != nullptr)
    Hard()->ConfigWriteInt(section, key, value);
  else
    TKernelLink::ConfigWriteInt(section, key, value);
}

std::string TTreeKernelLink::IdentityNumberText() {
  return IdToText(CurrentIdentity().Id);
}
