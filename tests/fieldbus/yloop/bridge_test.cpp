// The ring bridge on a TCP connection of the Terminal protocol to the hub of our own
// (tests/fieldbus/yloop/hub_sim.py) on loopback: the hub identified, a search that finds a sensor in an empty
// slot, the sensor's configuration and measures carried to its energy node, the hub's firmware lines, and
// the slot choices of the page.
#include "fieldbus/yloop/bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fieldbus/murex/energy_node.h"
#include "fieldbus/murex/sensor.h"
#include "host/event_loop.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/host/host_sockets.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "testing/files.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace yloop_bridge_test {

const std::string Hub = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/yloop/hub_sim.py";

class RingBridge : public ::testing::Test, public TLoopClient {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.Open(this));
    SetHostSocketLoop(&loop_);
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    net_ = static_cast<TNodNetIPWindows*>(rig_.Add(ClassTNodNetIPWindows, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    log_ = ::testing::TempDir() + "yloop_hub_" + std::to_string(getpid()) + ".log";
  }
  void TearDown() override {
    hub_.Signal(SIGKILL);
    hub_.Wait(5);
    // The hub's log stays for a test that failed (its requests are what the checks read), and goes otherwise.
    if (HasFailure())
      std::cerr << "The hub's log, kept in " << log_ << ":\n" << FileBytes(log_);
    else
      std::remove(log_.c_str());
    net_->Destroy();
    hard_->Destroy();
    SetHostSocketLoop(nullptr);
    loop_.Close();
  }
  // The tree's time runs four times as fast as the loop's: the hub answers at once on loopback.
  void LoopTick() override {
    rig_.RunMs(40);
    net_->RunStage(kNodStageRun);
    for (TNod* c = net_->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

  // The hub with its options, a connection to it and the bridge on that connection.
  TNodRessJYBridge* Start(std::vector<std::string> options) {
    std::vector<std::string> args{"/usr/bin/python3", Hub, "--log", log_};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_TRUE(hub_.Start(args));
    EXPECT_TRUE(hub_.WaitFor("\n", 10));
    const size_t at = hub_.Output().find("PORT ");
    const int port = at == std::string::npos ? 0 : std::stoi(hub_.Output().substr(at + 5));
    TNodConnexionTCP* cnx = CreateTcpConnexion(net_, kProtocolTerminal, "HUB", true,
                                               static_cast<uint16_t>(port), 0, kCnxKindCustomer);
    if (TNod* dest = cnx->ChildById(kCnxDestIP)) SetAsText(*dest, "127.0.0.1");
    cnx->SetAutoStart(true);
    cnx_ = cnx;
    auto* bridge = static_cast<TNodRessJYBridge*>(rig_.Add(ClassTNodRessJYBridge, "Hub"));
    static_cast<TNodAlias*>(bridge->ChildById(kBridgeConnexion))->SetPath(cnx->GetPath());
    return bridge;
  }
  // Turns the loop until done or ms of real time passed. While the connection to the hub is closed nothing
  // is out to the hub: the time until it opens passes at once, a tick after the other.
  bool RunUntil(const std::function<bool()>& done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(2);
      for (int t = 0; t < 50 && cnx_ != nullptr && cnx_->Status() == kCnxClosed && !done(); ++t) LoopTick();
    }
    return true;
  }
  std::vector<std::string> Lines() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Logged(const std::string& prefix) {
    for (const std::string& l : Lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  TEventLoop loop_;
  TResourceRig rig_;
  TMemHard* hard_ = nullptr;
  TNodNetIPWindows* net_ = nullptr;
  TProcess hub_;
  std::string log_;
  TNodConnexionTCP* cnx_ = nullptr;
};

TEST_F(RingBridge, ASearchFindsTheSensorWhoseMeasuresReachItsEnergyNode) {
  TNodRessJYBridge* bridge = Start({"--short-search", "--sensor", "2:00030001:0330:FFFF4359"});
  ASSERT_TRUE(RunUntil([&] { return bridge->IsConnected(); })) << hub_.Output();
  EXPECT_EQ(Lines().front(), "CPT! 0 65535-65535 0 ");
  EXPECT_EQ(bridge->HubZID(), 0x00070002);
  EXPECT_EQ(bridge->GetStateText(), "Connected");

  bridge->SetSearch(true);
  ASSERT_TRUE(RunUntil([&] { return bridge->Sensor(2) != nullptr; })) << bridge->HubStep();
  TNodRessMurexBasic* sensor = bridge->Sensor(2);
  EXPECT_EQ(sensor->GetName(), "Murex2");
  EXPECT_EQ(GetText(static_cast<int32_t>(sensor->GetInfo().NameText)), "Murex 3x32A");
  EXPECT_EQ(sensor->NumBoucle(), 2);
  EXPECT_TRUE(Logged("CPT! 2 65535-65535 0 "));  // the search's request of slot 2
  bridge->SetSearch(false);

  auto* ring = static_cast<TNodRessJYSensor*>(sensor);
  ASSERT_TRUE(RunUntil([&] { return ring->CountExchange() >= 2; })) << ring->GetStateText();
  EXPECT_TRUE(Logged("CPT! 2 00001-00003 2 "));  // the configuration, to the sensor's identifier
  EXPECT_TRUE(Logged("CPT! 2 00001-00003 4 00"));
  TNod* pin = ring->EnergyNode(1)->FindChildByName("Active_Energy");
  ASSERT_NE(pin, nullptr);
  TZODValue v;
  pin->GetValue(v);
  EXPECT_DOUBLE_EQ(ValueAsDouble(v), 1000);
}

TEST_F(RingBridge, TheHubTakesItsFirmwareLineByLine) {
  TNodRessJYBridge* bridge = Start({"--hub-version", "0110"});
  ASSERT_TRUE(RunUntil([&] { return bridge->IsConnected(); })) << hub_.Output();
  // The head line: the mark, then at characters 72..79 the version 0x0120 least significant byte first.
  std::string head = ":2700000A427269646765";
  head += std::string(71 - head.size(), '0') + "20010000";
  const std::string file = head + "\r\n:10000000AA\r\n:10001000BB\r\n:00000001FF\r\n";
  hard_->Files["HUB.HEX"] = std::vector<uint8_t>(file.begin(), file.end());
  bridge->SetChildValue(kBridgeFileUpd, Str("HUB.HEX"));
  bridge->RequestHubUpdate(true);
  ASSERT_TRUE(RunUntil([&] { return bridge->HubUpdateResult() == 2; })) << bridge->GetStateText();
  EXPECT_NE(bridge->GetStateText().find("(T\xE9l\xE9"
                                        "chargement Ok)"),
            std::string::npos);
  EXPECT_TRUE(Logged("CPT! 0 00002-00007 5 " + head));
  EXPECT_TRUE(Logged("CPT! 0 00002-00007 5 :10001000BB"));
  EXPECT_TRUE(Logged("CPT! 0 00002-00007 5 :00000001FF"));

  // The same version again is up to date; a file of another kind is refused.
  hard_->Files["HUB.HEX"] = std::vector<uint8_t>(head.begin(), head.end());
  head.replace(71, 8, "10010000");
  hard_->Files["SAME.HEX"] = std::vector<uint8_t>(head.begin(), head.end());
  hard_->Files["BAD.HEX"] = {'x', '\n'};
  for (const auto& [name, result] :
       {std::pair{"SAME.HEX", 4}, std::pair{"BAD.HEX", 9}, std::pair{"NONE.HEX", 8}}) {
    bridge->SetChildValue(kBridgeFileUpd, Str(name));
    bridge->RequestHubUpdate(true);
    ASSERT_TRUE(RunUntil([&] { return bridge->HubUpdateResult() == result; })) << name;
  }
}

TEST_F(RingBridge, SlotChoicesMakeAndFreeSensorsButSpareAConnectedOne) {
  TNodRessJYBridge* bridge = Start({"--sensor", "1:00030001:0330:FFFF4359"});
  ASSERT_TRUE(RunUntil([&] { return bridge->IsConnected(); }));
  bridge->SetSlotKind(1, 1);
  bridge->SetSlotKind(3, 2);
  ASSERT_NE(bridge->Sensor(3), nullptr);
  EXPECT_EQ(bridge->Sensor(3)->ExpectedKind(), 2);
  EXPECT_EQ(bridge->SensorCount(), 2);
  bridge->SetSlotKind(3, 0);
  EXPECT_EQ(bridge->Sensor(3), nullptr);
  EXPECT_EQ(bridge->SensorCount(), 1);
  auto* sensor = static_cast<TNodRessJYSensor*>(bridge->Sensor(1));
  ASSERT_TRUE(RunUntil([&] { return sensor->IsConnected(); })) << sensor->GetStateText();
  EXPECT_TRUE(Logged("CPT! 1 65535-65535 0 "));  // a sensor with no identifier yet
  bridge->SetSlotKind(1, 3);                     // a connected sensor stays
  EXPECT_EQ(bridge->Sensor(1), sensor);
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

TEST_F(RingBridge, AHubIdentityOfAnotherSizeIsNoHub) {
  TNodRessJYBridge* bridge = Start({"--hub-short"});
  ASSERT_TRUE(
      RunUntil([&] { return CountLines(Lines(), "CPT! 0 65535-65535 0 ") >= 2; }));  // again after 5 s
  EXPECT_FALSE(bridge->IsConnected());
  EXPECT_EQ(bridge->GetStateText(), "Unconnected");
}

TEST_F(RingBridge, AnAnswerOfAnotherMarkIsNoAnswer) {
  TNodRessJYBridge* bridge = Start({"--wrong-mark", "--sensor", "1:00030001:0330:FFFF4359"});
  ASSERT_TRUE(RunUntil([&] { return bridge->IsConnected(); }));
  bridge->SetSlotKind(1, 1);
  auto* sensor = static_cast<TNodRessJYSensor*>(bridge->Sensor(1));
  ASSERT_TRUE(RunUntil([&] { return CountLines(Lines(), "CPT! 1 65535-65535 0 ") >= 2; }));
  EXPECT_FALSE(sensor->IsConnected());
  EXPECT_TRUE(bridge->IsConnected());
}

TEST(RingBridgeTree, AtStartTheSensorsAreBoundToTheirSlotsByName) {
  TResourceRig rig;
  TNod* bridge = rig.Add(ClassTNodRessJYBridge, "Hub");
  rig.Add(ClassTNodRessJYS_Murex3_32, "Murex1", bridge);
  rig.Add(ClassTNodRessJYS_Murex3_2000, "Murex3", bridge);
  TZOD stream;
  ASSERT_TRUE(rig.Save(stream));
  ASSERT_TRUE(rig.Reload(stream));
  auto* back = dynamic_cast<TNodRessJYBridge*>(rig.Registry().FindChildByName("Hub"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->SensorCount(), 2);
  ASSERT_NE(back->Sensor(3), nullptr);
  EXPECT_EQ(back->Sensor(1)->NumBoucle(), 1);
  EXPECT_EQ(back->Sensor(3)->NumBoucle(), 3);
  EXPECT_EQ(back->Sensor(3)->ExpectedKind(), 4);
  EXPECT_EQ(back->Sensor(2), nullptr);
}

}  // namespace yloop_bridge_test
