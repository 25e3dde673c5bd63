// The sites that a modem line's peer auto-configuration finds, makes and binds, on the manual clock: the
// AT-modem simulator on a socat pseudo-terminal pair rings, and the test plays the station that answers the
// auto-configuration's questions. An appointment station (kind "2E") unknown to the tree gets a Morla site
// bound to the dial connection, a ZOP peer (kind "2C", application 20) finds its ZOP site whatever the case
// of its identity and takes the dial connection from the site that had it; in mode 0 nothing is made.
#include <gtest/gtest.h>

#include <string>

#include "net/core/connection.h"
#include "net/core/modem_link.h"
#include "net/core/protocols.h"
#include "net/dialup/modem_network.h"
#include "net/modem/autoconf.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "services/alarms/morla_site.h"
#include "services/zop/zop_site.h"
#include "testing/modem_call_fixture.h"
#include "testing/values.h"
#include "tree/process/process_root.h"

namespace autoconf_sites_test {
namespace {

class AutoConfSites : public TModemCallFixture {
 protected:
  void SetUp() override {
    TModemCallFixture::SetUp();
    rig_.RunSeconds(4);
    StartSimulator();
  }

  // The GSM modem whose auto-configuration runs in the mode given; no PPP.
  void MakeModem(int mode) {
    TModemCallFixture::MakeModem({.AutoConf = true});
    auto_ = dynamic_cast<TNodProtocolAutoConf*>(net_->ChildById(kModemNetAutoConf));
    ASSERT_NE(auto_, nullptr);
    SetChildLong(*auto_, TNodProtocolAutoConf::kAutoCreateSite, mode);
    ASSERT_TRUE(RunUntil([&] { return net_->IsModemReady(); })) << sim_.Output();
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

  TNodProtocolAutoConf* auto_ = nullptr;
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
