// The Modbus TCP master over the system's own IP stack: two IP networks of the one IP layer joined back to
// back in the process; the master's connection on one polls and writes the slave's connection on the other,
// each frame carried by the own TCP.
#include <gtest/gtest.h>

#include <string>

#include "fieldbus/modbus/points.h"
#include "fieldbus/modbus/site.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/tcpip/ip_node.h"
#include "net/tcpip/own_network.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "testing/ip_links.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace modbus_own_stack_test {

constexpr uint32_t kMask = 0xFFFFFF00;

class ModbusOwnStack : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(1);
    HostDnsServersHook.Remove();
    ip_ = static_cast<TNodTCPIP*>(rig_.Add(ClassTNodTCPIP, "TCPIP", &rig_.Root()));
    master_net_ = Net("PPPM", 0x0A000001);
    slave_net_ = Net("PPPS", 0x0A000002);
  }
  void TearDown() override {
    master_net_->Destroy();
    slave_net_->Destroy();
    ip_->Destroy();
    SetLanguage(0);
  }
  TNodNetIPZel* Net(const char* name, uint32_t address) {
    auto* net = static_cast<TNodNetIPZel*>(rig_.Add(ClassTNodNetIPZel, name, &rig_.Root()));
    net->Address = address;
    net->Mask = kMask;
    net->SetLinkUp();
    net->SetValue(Bool(true));
    return net;
  }
  // One scheduler pass (the IP layer is cyclic), the networks and their connections, then every frame
  // across.
  void Tick() {
    rig_.RunMs(10);
    for (TNodNetIPZel* net : {master_net_, slave_net_}) {
      net->RunStage(kNodStageRun);
      for (TNod* c = net->FirstChild(); c != nullptr; c = c->NextSibling())
        if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
    }
    frames_ += CrossSlots(ip_->Layer(), master_net_->InterfaceSlot, slave_net_->InterfaceSlot);
  }
  template <class F>
  bool RunUntil(F&& done, int ticks) {
    for (int i = 0; i < ticks; ++i) {
      if (done()) return true;
      Tick();
    }
    return done();
  }
  TNodRessIESiteModBus* Site(TNod* cnx, const char* name) {
    auto* site = static_cast<TNodRessIESiteModBus*>(rig_.Add(ClassTNodRessIESiteModBus, name));
    site->SetChildValue(kMBSiteAddress, Long(1));
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    return site;
  }
  TNodRessIEModBusAddRange* Range(TNod* site, const char* name, const char* address, int count) {
    auto* r = static_cast<TNodRessIEModBusAddRange*>(rig_.Add(ClassTNodRessIEModBusAddRange, name, site));
    r->SetChildValue(kMBRangeAddress, Str(address));
    r->SetChildValue(kMBRangeKind, Long(2));  // holding registers
    r->SetChildValue(kMBRangeCount, Long(count));
    return r;
  }
  static void SetExport(TNodRessImportExport_& v, double value) {
    v.SetChildValue(kIEKind, Long(kIEExportOnly));
    SetAsDouble(*v.ChildById(kIEInLink), value);
  }
  static double ImportOf(TNodRessImportExport_* v) { return static_cast<TNodRessIEAnalog_*>(v)->Import(); }

  TResourceRig rig_;
  TNodTCPIP* ip_ = nullptr;
  TNodNetIPZel* master_net_ = nullptr;
  TNodNetIPZel* slave_net_ = nullptr;
  int frames_ = 0;
};

TEST_F(ModbusOwnStack, TheMasterReadsAndWritesTheSlaveThroughTheOwnTcp) {
  TNodConnexionTCP* slave =
      CreateTcpConnexion(slave_net_, kProtocolModbusTcpSlave, "MBS", true, 0, 502, kCnxKindMultiServer);
  TNodConnexionTCP* master =
      CreateTcpConnexion(master_net_, kProtocolModbusTcpMaster, "MBM", true, 502, 0, kCnxKindCustomer);
  ASSERT_NE(slave, nullptr);
  ASSERT_NE(master, nullptr);
  SetAsText(*master->ChildById(kCnxDestIP), "10.0.0.2");
  master->SetChildValue(kCnxWaitDelay, Long(1));
  master->SetAutoStart(true);
  slave->SetValue(Bool(true));
  master->SetValue(Bool(true));

  auto* slave_site = Site(slave, "PLC");
  auto* served = Range(slave_site, "W", "0000", 4);
  auto* written = Range(slave_site, "IN", "0100", 1);  // the master writes here
  for (int i = 1; i <= 4; ++i) SetExport(*served->Variable(i), i * 100 + 1);
  auto* master_site = Site(master, "RMT");
  auto* read = Range(master_site, "R", "0000", 4);
  auto* write = Range(master_site, "O", "0100", 1);
  SetExport(*write->Variable(1), 4242);

  const bool polled = RunUntil(
      [&] {
        for (int i = 1; i <= 4; ++i)
          if (ImportOf(read->Variable(i)) != i * 100 + 1) return false;
        return true;
      },
      3000);
  ASSERT_TRUE(polled) << "frames " << frames_ << "; " << ip_->GetInfoText();
  EXPECT_EQ(read->Status(), kMBStatusOk);
  EXPECT_GT(frames_, 4);
  // The written register reached the slave's variable.
  EXPECT_TRUE(RunUntil([&] { return ImportOf(written->Variable(1)) == 4242; }, 3000))
      << ImportOf(written->Variable(1));

  // The master's circuit runs on the own stack, connected to the slave's port.
  auto* cv = dynamic_cast<TCvTCPZel*>(master_net_->FirstCv());
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->Endpoints().PeerPort, 502);
  EXPECT_EQ(cv->Endpoints().PeerAddress, 0x0A000002u);
  // The slave's listener handed the master to an agent and keeps listening.
  auto* listener = dynamic_cast<TCvTCPZel*>(slave_net_->FirstCv());
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->Agents().size(), 1u);
  EXPECT_EQ(listener->Socket()->State(), kTcpListen);
}

}  // namespace modbus_own_stack_test
