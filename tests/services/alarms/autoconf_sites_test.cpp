// The sites that a modem line's peer auto-configuration finds, makes and binds, on the manual clock: the
// AT-modem simulator on a socat pseudo-terminal pair rings, and the test plays the station that answers the
// auto-configuration's questions. An appointment station (kind "2E") unknown to the tree gets a Morla site
// bound to the dial connection, a ZOP peer (kind "2C", application 20) finds its ZOP site whatever the case
// of its identity and takes the dial connection from the site that had it; in mode 0 nothing is made.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/hard.h"
#include "net/core/connection.h"
#include "net/core/modem_link.h"
#include "net/core/protocols.h"
#include "net/dialup/modem_network.h"
#include "net/modem/autoconf.h"
#include "net/tcpip/ip_node.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "services/alarms/morla_site.h"
#include "services/zop/zop_site.h"
#include "testing/alarms.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/values.h"
#include "tree/process/process_root.h"

namespace autoconf_sites_test {
namespace {

class AutoConfSites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready());
    static_cast<TMemHard*>(Hard())->Settings["SERIAL.COM9"] = pair_.Near();
    control_ = std::filesystem::temp_directory_path() / ("autoconf-sites-" + std::to_string(getpid()));
    std::filesystem::create_directories(control_);
    if (GlobalHardNode() == nullptr) hard_node_ = rig_.Root().FindOrCreateChild(&ClassTNodHard, "Hard", true);
    ip_ = rig_.Root().FindOrCreateChild(&ClassTNodTCPIP, "TCPIP", true);
    rig_.RunSeconds(4);
    ASSERT_TRUE(sim_.Start({"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/net/modem/at_modem_sim.py",
                            pair_.Far(), control_.string()}));
    ASSERT_TRUE(sim_.WaitFor("ready", 10));
  }
  void TearDown() override {
    sim_.Stop(5);
    for (TNod* n : {static_cast<TNod*>(net_), hard_node_, ip_})
      if (n != nullptr) n->Destroy();
    std::filesystem::remove_all(control_);
  }

  // A GSM modem of the hardware node on COM9 whose auto-configuration runs in the mode given; no PPP.
  void MakeModem(int mode) {
    net_ = static_cast<TNodNetU*>(GlobalHardNode()->FindOrCreateChild(&ClassTNodNetModemGSM, "Modem", true));
    SetChildText(*net_, kModemNetFormat, "COM9|9600|N|8|1");
    SetAsBoolean(*net_->ChildById(kModemNetPpp), false);
    auto_ = dynamic_cast<TNodProtocolAutoConf*>(net_->ChildById(kModemNetAutoConf));
    ASSERT_NE(auto_, nullptr);
    SetChildLong(*auto_, TNodProtocolAutoConf::kAutoCreateSite, mode);
    net_->SetValue(Bool(true));
    ASSERT_TRUE(RunUntil([&] { return net_->IsModemReady(); })) << sim_.Output();
  }
  void Tick() {
    rig_.RunMs(10);
    ip_->RunStage(kNodStageRun);
    net_->RunStage(kNodStageRun);
    for (TNod* c = net_->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
  }
  // Turns until done: 10 ms a turn while the line is busy, 100 ms while it is quiet.
  template <class F>
  bool RunUntil(F done, int seconds = 60) {
    for (int64_t quiet = 0; quiet < seconds * 10;) {
      Tick();
      if (done()) return true;
      auto* device = dynamic_cast<TSerialDevice*>(net_->Port());
      pollfd p{device != nullptr ? device->Fd() : -1, POLLIN, 0};
      if (device == nullptr || poll(&p, 1, 5) <= 0) {
        rig_.RunMs(90);
        ++quiet;
      }
    }
    return false;
  }
  // The simulator writes the bytes to the line ("ring": a call comes in and is connected).
  void Inject(const std::string& bytes) {
    const auto tmp = control_ / "inject.tmp";
    std::ofstream(tmp, std::ios::binary) << bytes;
    std::filesystem::rename(tmp, control_ / "inject");
    for (int i = 0; i < 500 && std::filesystem::exists(control_ / "inject"); ++i) sim_.WaitFor("\x01", 0.01);
  }
  // A call comes in; the station answers the kind question, then the identity question (and the
  // application question when one is given).
  void Answer(const std::string& kind, const std::string& identity, const std::string& application) {
    Inject("ring");
    ASSERT_TRUE(RunUntil([&] {
      return auto_->State() == TNodProtocolAutoConf::kIdentifying && auto_->Tries() > 0;
    })) << sim_.Output();
    Inject("\x01" + kind + "\x04");
    ASSERT_TRUE(RunUntil([&] { return auto_->PeerKind() != 0 && auto_->Tries() > 1; })) << sim_.Output();
    Inject("\x01" + identity + "\x04");
    if (!application.empty()) {
      ASSERT_TRUE(RunUntil([&] { return !auto_->PeerIdentity().empty() && auto_->Tries() > 2; }))
          << sim_.Output();
      Inject("\x1Bw" + application);
    }
  }
  TNodFolderRessource& Registry() { return *ResourceRegistry(); }

  TAlarmRig rig_;
  TPtyPair pair_;
  TProcess sim_;
  std::filesystem::path control_;
  TNodNetU* net_ = nullptr;
  TNodProtocolAutoConf* auto_ = nullptr;
  TNod* hard_node_ = nullptr;
  TNod* ip_ = nullptr;
};

TEST_F(AutoConfSites, AnUnknownAppointmentStationGetsAMorlaSiteBoundToTheDialConnection) {
  MakeModem(1);
  Answer("2E", "STATION-M", "");
  ASSERT_TRUE(RunUntil([&] { return auto_->State() == TNodProtocolAutoConf::kExchange; })) << sim_.Output();
  EXPECT_EQ(auto_->PeerKind(), 5);
  EXPECT_EQ(auto_->HostProtocol(), kProtocolZop);
  auto* site = dynamic_cast<TNodRessIESiteMorla*>(
      Registry().FindSiteByIdentity("STATION-M", ClassTNodRessIESiteMorla));
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(GetChildLong(*site, TNodRessIESiteTele::kKind), 5);
  EXPECT_EQ(GetChildText(*site, kRessTitle), "STATION-M");
  TNodConnexion* cnx = net_->DialConnexion();
  ASSERT_NE(cnx, nullptr);
  EXPECT_EQ(GetChildText(*site, kIESiteConnexion), cnx->GetPath());
  // The dial connection speaks ZOP with the credentials the station is delivered with.
  EXPECT_EQ(cnx->StoredRecord().Protocol(), kProtocolZop);
  EXPECT_EQ(cnx->StoredRecord().PSW(), std::string(TNodRessIESiteMorla::kDefaultPassword));
  EXPECT_EQ(Registry().CountOfClass(ClassTNodRessIESiteZOP), 0u);
}

TEST_F(AutoConfSites, AKnownZopPeerFindsItsSiteAndTakesTheConnectionFromAnother) {
  MakeModem(1);
  TNodConnexion* cnx = net_->DialConnexion();
  ASSERT_NE(cnx, nullptr);
  TNod* peer = AutoCreateZopSite("PEER-Z", nullptr, nullptr);
  TNod* other = AutoCreateZopSite("OTHER", cnx, nullptr);
  ASSERT_NE(peer, nullptr);
  ASSERT_NE(other, nullptr);
  SetChildText(*peer, TNodRessIESiteTele::kPSW, "peer-secret");
  ASSERT_EQ(GetChildText(*other, kIESiteConnexion), cnx->GetPath());
  // Kind "2C" (9): asked for its application, it names 20 (ZOP); its identity in another case and padded.
  Answer("2C", " peer-z", "20");
  ASSERT_TRUE(RunUntil([&] { return auto_->State() == TNodProtocolAutoConf::kExchange; })) << sim_.Output();
  EXPECT_EQ(auto_->PeerKind(), 9);
  EXPECT_EQ(auto_->HostProtocol(), kProtocolZop);
  EXPECT_EQ(Registry().CountOfClass(ClassTNodRessIESiteZOP), 2u);  // found, not made again
  ASSERT_EQ(net_->DialConnexion(), cnx);
  EXPECT_EQ(GetChildText(*peer, kIESiteConnexion), cnx->GetPath());
  EXPECT_EQ(GetChildText(*other, kIESiteConnexion), "");
  EXPECT_EQ(cnx->StoredRecord().PSW(), "peer-secret");
}

TEST_F(AutoConfSites, InMode0AnUnknownStationGetsNoSiteAndTheLinkEnds) {
  MakeModem(0);
  Answer("2E", "STATION-N", "");
  ASSERT_TRUE(RunUntil([&] { return auto_->State() != TNodProtocolAutoConf::kIdentifying; }))
      << sim_.Output();
  EXPECT_NE(auto_->State(), TNodProtocolAutoConf::kExchange);
  EXPECT_EQ(Registry().CountOfClass(ClassTNodRessIESiteMorla), 0u);
}

}  // namespace
}  // namespace autoconf_sites_test
