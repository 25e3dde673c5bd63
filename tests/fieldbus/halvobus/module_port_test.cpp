// Module serial ports in the resource rig: the network each port carries, the port's poll section (data
// window of 120 bytes, the alternating bit, the not-ready bit, configuration requests) and its reply
// section, the gateway slot framing, and the GSM module sites the modem side reports to.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/gsm_site.h"
#include "fieldbus/halvobus/module_port.h"
#include "fieldbus/halvobus/site.h"
#include "net/core/connection.h"
#include "net/core/line_host.h"
#include "net/core/protocols.h"
#include "net/dialup/modem_network.h"
#include "net/host/com_network.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace halvobus_module_port_test {

using namespace halvobus;

class HalvoBusPort : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    folder_ = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
  }
  // A module site kept out of service: the test builds the port's sections itself.
  TNodRessHalvoBusSite* Site(int kind, uint32_t zid = 0x00030001) {
    TNodRessHalvoBusSite* site = folder_->AddOrUpdateSite(DescriptorFromKind(kind, zid));
    site->SetValue(Bool(false));
    return site;
  }
  static TNodHalvoBUS_COM* Port(TNodRessHalvoBusSite* site, int n) {
    return dynamic_cast<TNodHalvoBUS_COM*>(site->FindChildByName("COM" + std::to_string(n)));
  }
  // The port and its network switched on (the network opens the module's port object).
  void Enable(TNodHalvoBUS_COM* port) {
    SetAsBoolean(*port, true);
    rig_.RunMs(200);
  }
  // The port's poll section alone.
  static std::vector<uint8_t> Section(TNodHalvoBUS_COM* port, uint8_t* command = nullptr) {
    TBusBytes r;
    BuildBusFrame(r, kCmdPoll, 0x00030001, {});
    port->AppendPoll(r);
    if (command != nullptr) *command = r.Bytes[0];
    return std::vector<uint8_t>(r.View().begin() + 6, r.View().end());
  }
  // A reply section for the port: its status byte and the received bytes.
  static void Answer(TNodHalvoBUS_COM* port, std::vector<uint8_t> section) {
    size_t position = 0;
    port->TakeReply(section, section.size(), position);
  }
  static void Queue(TNodHalvoBUS_COM* port, size_t n) {
    for (size_t i = 0; i < n; ++i) port->Serial()->PutByte(static_cast<uint8_t>(i));
  }

  TResourceRig rig_;
  TNodRessHalvoBusFolder* folder_ = nullptr;
};

TEST_F(HalvoBusPort, EachPortCarriesTheNetworkOfItsModule) {
  TNodRessHalvoBusSite* two = Site(kKind2Com);
  ASSERT_NE(Port(two, 1), nullptr);
  ASSERT_NE(Port(two, 2), nullptr);
  EXPECT_EQ(Port(two, 2)->PortNumber(), 2);
  EXPECT_EQ(&Port(two, 1)->Network()->Class(), &ClassTNodNetCom);
  EXPECT_NE(Port(two, 1)->ChildById(kHlbComRs485), nullptr);
  EXPECT_EQ(GetChildText(*Port(two, 1)->Network(), kNetComPortSettings),
            "9600 Bauds|None|8 Data Bits|1 Stop Bit");
  // A GSM module's second port: a GSM modem network; its site is a GSM site.
  TNodRessHalvoBusSite* gsm = Site(32, 0x00030002);
  EXPECT_EQ(&gsm->Class(), &ClassTNodRessHalvoBusGSM);
  EXPECT_EQ(&Port(gsm, 2)->Network()->Class(), &ClassTNodNetModemGSM);
  EXPECT_EQ(&Port(gsm, 1)->Network()->Class(), &ClassTNodNetCom);
  EXPECT_EQ(&Site(41, 0x00030003)->Class(), &ClassTNodRessHalvoBusGSMTorq);
  // The radio bridge's port runs the radio protocol.
  TNodHalvoBUS_COM* bridge = Port(Site(kKindRadioBridge, 0x00030004), 1);
  ASSERT_NE(bridge->Connection(), nullptr);
  EXPECT_EQ(bridge->Connection()->CnxProtocol(), kProtocolEnOcean);
  // The network opens the module's port, not a host port; switching the port switches the network.
  TNodHalvoBUS_COM* port = Port(two, 1);
  Enable(port);
  EXPECT_TRUE(port->Network()->Value());
  ASSERT_NE(port->Serial(), nullptr);
  EXPECT_EQ(static_cast<TNodNetCom*>(port->Network())->HostPort(), nullptr);
  SetAsBoolean(*port->Network(), false);
  rig_.RunMs(100);
  EXPECT_FALSE(port->Value());
  EXPECT_EQ(port->Serial(), nullptr);
}

TEST_F(HalvoBusPort, DataTravelsInWindowsOf120Bytes) {
  TNodHalvoBUS_COM* port = Port(Site(kKind2Com), 1);
  Enable(port);
  // Configured first (command 9), then a data section; nothing flows before the module says it is ready.
  uint8_t command = 0;
  EXPECT_EQ(Section(port, &command), (std::vector<uint8_t>{0x20, 0xBB, 0x04, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(command, kCmdPortConfig);
  Queue(port, 200);
  EXPECT_EQ(Section(port), (std::vector<uint8_t>{0x21}));
  // Not ready (bit 3): still nothing taken from the ring.
  Answer(port, {0x08});
  EXPECT_EQ(Section(port), (std::vector<uint8_t>{0x21}));
  EXPECT_EQ(port->Serial()->TxPending(), 200u);
  // Ready: 120 bytes with bit 5 cleared (more than 120 and fewer than 256 wait).
  Answer(port, {0x00});
  std::vector<uint8_t> s = Section(port);
  ASSERT_EQ(s.size(), 121u);
  EXPECT_EQ(s[0], 0x01);
  EXPECT_EQ(s[120], 119);
  // Not acknowledged (bit 6 unchanged): the same bytes again (80 more wait now: bit 5 set).
  Answer(port, {0x00});
  std::vector<uint8_t> again = Section(port);
  EXPECT_EQ(again[0], 0x21);
  EXPECT_EQ(std::vector<uint8_t>(again.begin() + 1, again.end()),
            std::vector<uint8_t>(s.begin() + 1, s.end()));
  // Acknowledged: the remaining 80 with bit 5 set and the alternating bit.
  Answer(port, {0x40});
  s = Section(port);
  ASSERT_EQ(s.size(), 81u);
  EXPECT_EQ(s[0], 0x61);
  EXPECT_EQ(s[1], 120);
  // 300 bytes waiting: bit 5 stays set.
  Answer(port, {0x00});
  Queue(port, 300);
  EXPECT_EQ(Section(port)[0], 0x21);
  // The module asks for a configuration (bit 4): the next poll is one.
  Answer(port, {0x10});
  Section(port, &command);
  EXPECT_EQ(command, kCmdPortConfig);
}

TEST_F(HalvoBusPort, ReceivedBytesReachTheNetwork) {
  TNodHalvoBUS_COM* port = Port(Site(kKind2Com), 2);
  Enable(port);
  (void)Section(port);
  // Port 2, alternating bit set, nothing to send: the single control byte 0xE1.
  Answer(port, {0xC0});
  EXPECT_EQ(Section(port), (std::vector<uint8_t>{0xE1}));
  // Without a circuit the network drops what arrives; the reply is taken to its end.
  const std::vector<uint8_t> reply = {0x00, 0x44, 0xC0, 1, 2, 3};
  size_t position = 2;
  EXPECT_TRUE(port->TakeReply(reply, reply.size(), position));
  EXPECT_EQ(position, reply.size());
  EXPECT_EQ(port->Serial()->RxCount(), 0u);
}

TEST_F(HalvoBusPort, ConfigurationCodes) {
  TNodHalvoBUS_COM* port = Port(Site(kKind2Com), 1);
  struct Case {
    const char* format;
    bool rs485;
    std::vector<uint8_t> codes;
    bool downgraded;
  };
  const Case cases[] = {
      {"9600|E|7|2", false, {0xBB, 0x42, 0x00, 0}, false},
      {"38400|N|8|1", false, {0xBB, 0x04, 0x00, 0}, true},
      {"19200|O|8|1", true, {0xCC, 0x01, 0x08, 0}, false},
      {"1200|M|7|1", false, {0x66, 0x09, 0x00, 0}, false},
      {"14400|S|8|1", false, {0xBB, 0x05, 0x00, 0}, true},
  };
  for (const Case& c : cases) {
    SetChildText(*port->Network(), kNetComPortSettings, c.format);
    SetAsBoolean(*port->ChildById(kHlbComRs485), c.rs485);
    const auto codes = port->ConfigurationCodes();
    EXPECT_EQ(std::vector<uint8_t>(codes.begin(), codes.end()), c.codes) << c.format;
    EXPECT_EQ(port->SpeedDowngraded(), c.downgraded) << c.format;
  }
  // Modbus master in RTU on RS485: flags 0x38 and byte 5 = 3.
  SetChildText(*port->Network(), kNetComPortSettings, "9600|N|8|1");
  TNodConnexion* cnx = port->Connection();
  ASSERT_NE(cnx, nullptr);
  cnx->SetProtocol(kProtocolModbusMaster);
  cnx->SetLogOn("RTU");
  SetAsBoolean(*port->ChildById(kHlbComRs485), true);
  const auto codes = port->ConfigurationCodes();
  EXPECT_EQ(std::vector<uint8_t>(codes.begin(), codes.end()), (std::vector<uint8_t>{0xBB, 0x04, 0x38, 3}));
  // A settings change asks for a configuration again.
  Enable(port);
  (void)Section(port);
  EXPECT_FALSE(port->ConfigurationNeeded());
  SetChildText(*port->Network(), kNetComPortSettings, "v_2400");
  EXPECT_TRUE(port->ConfigurationNeeded());
}

TEST_F(HalvoBusPort, GatewaySlotFraming) {
  TNodHalvoBUS_COM* port = Port(Site(kKind2Com), 1);
  SetChildText(*port->Network(), kNetComPortSettings, "2400|E|8|1");
  Enable(port);
  TBusBytes r;
  port->AppendSlotRequest(r, 100);
  EXPECT_EQ(std::vector<uint8_t>(r.View().begin(), r.View().end()), (std::vector<uint8_t>{5, 8, 5, 4, 5}));
  Queue(port, 10);
  port->AppendSlotRequest(r, 100);
  ASSERT_EQ(r.Size, 13);
  EXPECT_EQ(std::vector<uint8_t>(r.View().begin(), r.View().begin() + 3),
            (std::vector<uint8_t>{13, 8, 0x02}));
  // Empty requests go every second time only.
  int sent = 0;
  for (int i = 0; i < 6; ++i) {
    port->AppendSlotRequest(r, 100);
    sent += r.Empty() ? 0 : 1;
  }
  EXPECT_EQ(sent, 2);
  // Answers: 4 bytes record the bit; a repetition is refused; a new one with data is taken.
  EXPECT_TRUE(port->TakeSlotReply(std::vector<uint8_t>{4, 8, 0, 0x04}));
  EXPECT_FALSE(port->TakeSlotReply(std::vector<uint8_t>{6, 8, 0, 0x04, 1, 2}));
  EXPECT_TRUE(port->TakeSlotReply(std::vector<uint8_t>{6, 8, 0, 0x00, 1, 2}));
}

TEST_F(HalvoBusPort, GsmSitesShowWhatTheModemReports) {
  auto* site = static_cast<TNodRessHalvoBusGSM*>(Site(32));
  TNodHalvoBUS_COM* port = Port(site, 2);
  // The modem network below the port reports through the line hooks.
  TNod& net = *port->Network();
  LineHostHooks.RadioLevel(net, 100);
  EXPECT_EQ(site->RadioLevel(), 100);
  EXPECT_DOUBLE_EQ(GetChildDouble(*site, kHlbGsmRadioLevel), 100);
  LineHostHooks.LinkAddress(net, "10.64.12.7");
  EXPECT_EQ(GetChildText(*site, kHlbGsmHostIp), "10.64.12.7");
  LineHostHooks.LinkAddress(net, "");
  EXPECT_EQ(GetChildText(*site, kHlbGsmHostIp), "");
  // The modem network's own level reaches the site.
  static_cast<TNodNetU&>(net).SetRadioLevel(32);
  EXPECT_EQ(site->RadioLevel(), 32);
  // A network elsewhere reports to nobody.
  EXPECT_FALSE(LineHostHooks.CarriesLine(*folder_));
}

}  // namespace halvobus_module_port_test
