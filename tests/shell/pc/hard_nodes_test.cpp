/*
 * Exercises the PC hardware node inside a real node tree: its children, the bus net it swaps on a
 * setting, the process-wide pointer to it and the platform name it shows, plus the reading of DNS
 * servers from a resolver file. Each fixture test gets a new root with the hardware node as child
 * 1, already through the start stage. The tests then read and write the node's children by id and
 * compare the tree with what the node's own methods report. The DNS test needs no tree and works
 * on a temporary file.
 */
#include "shell/pc/hard_nodes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <vector>

#include "kernel/identity.h"
#include "net/core/network.h"
#include "nodes/class_factory.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "shell/pc/flash_disk.h"
#include "testing/pc.h"
#include "testing/process_state.h"

namespace {

class HardNodeTest : public ::testing::Test {
 protected:
  // A hardware node sets the monitor switch, a system node the local-time rule: they come back after the
  // test.
  TKeptProcessState kept_;
  void SetUp() override {
    // The flash settings change before the tree is made, so the node starts with them; TearDown
    // restores them only after the tree is gone.
    pc_.UseMemoryFlash();
    pc_.UseSmallFlash();
    root_ = CreateNodRoot();
    hard_ = dynamic_cast<TNodHard*>(root_->DeclareNamedChild(1, ClassTNodHardOrvoIO, 0x87, "Net"));
    ASSERT_NE(hard_, nullptr);
    root_->RunStage(kNodStageStart);
  }
  void TearDown() override {
    // Null when a test has already destroyed the tree itself.
    if (root_ != nullptr) root_->Destroy();
    pc_.Restore();
  }
  // A failed read marks the test as failed but still returns the default value, so the checks
  // after it go on running.
  TZODValue Get(int32_t id) {
    TZODValue v;
    EXPECT_TRUE(hard_->GetChildValue(id, v));
    return v;
  }
  void Put(int32_t id, const TZODValue& v) { EXPECT_TRUE(hard_->SetChildValue(id, v)); }

  TPcSettings pc_;
  TNodRoot* root_ = nullptr;
  TNodHard* hard_ = nullptr;
};

}  // namespace

TEST_F(HardNodeTest, AFreshTreeHasTheMachineChildren) {
  std::vector<std::string> names;
  // The whole list is compared in sibling order, so an added, missing or moved child fails here.
  for (TNod* c = hard_->FirstChild(); c != nullptr; c = c->NextSibling()) names.push_back(c->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"NextID", "Monitor", "ZAS", "FlashDisk", "TCPIP", "LAN",
                                             "COM1Std", "HalvoBUS"}));
  EXPECT_EQ(GlobalHardNode(), hard_);
  EXPECT_TRUE(NetMonitorOn());
  EXPECT_TRUE(ValueAsBool(Get(2)));
  EXPECT_EQ(hard_->AppFileName(), "Structure.ZQ7");
  ASSERT_NE(hard_->FlashDisk(), nullptr);
  EXPECT_EQ(hard_->FlashDisk()->DiskState(), kDiskIdle);
  EXPECT_EQ(NodClassIdOf(hard_->BusNet()->Class()), 97u);  // extension-bus master
  // The bus is on when the tree starts: it is restarted once, as a bus loaded on is.
  ASSERT_NE(dynamic_cast<TNodNet*>(hard_->BusNet()), nullptr);
  EXPECT_TRUE(GetAsBoolean(*hard_->BusNet()));
  EXPECT_TRUE(static_cast<TNodNet*>(hard_->BusNet())->RestartPending());
  EXPECT_EQ(NodClassIdOf(hard_->LAN()->Class()), 513u);
  EXPECT_EQ(hard_->GetPlatformName(), "PC Windows");
  EXPECT_EQ(hard_->GetHardVersion(), "2C");
  EXPECT_EQ(hard_->GetSidePicture(), 3745796u);
  EXPECT_EQ(hard_->GetReadLevel(), 3);
  EXPECT_FALSE(hard_->ModemRing() || hard_->ModemCarrier() || hard_->ResetModem(1));
  // The process root is the root's child 4 "orvo".
  hard_->AddProcessNode(root_);
  TNod* process = root_->FindChildByName("orvo");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->Id(), 4);
  // A second call must find the existing child, not add another: the loop below counts exactly one
  // "orvo".
  hard_->AddProcessNode(root_);
  int count = 0;
  for (TNod* c = root_->FirstChild(); c != nullptr; c = c->NextSibling()) count += c->GetName() == "orvo";
  EXPECT_EQ(count, 1);
}

TEST_F(HardNodeTest, Com1StdSwitchesTheBusNet) {
  TZODValue on, off;
  ValueFromBool(on, true);
  ValueFromBool(off, false);
  // Writing child 4 replaces the bus net at once: class 97 "HalvoBUS" gives way to class 96
  // "COM1", already running, and the old child is gone by name. BusNet() is therefore asked again
  // after each write instead of keeping its earlier result.
  Put(4, on);
  EXPECT_TRUE(hard_->COM1Std());
  ASSERT_NE(hard_->BusNet(), nullptr);
  EXPECT_EQ(hard_->BusNet()->GetName(), "COM1");
  EXPECT_EQ(NodClassIdOf(hard_->BusNet()->Class()), 96u);
  EXPECT_EQ(hard_->BusNet()->State(), kNodStateRunning);
  EXPECT_EQ(root_->FindChildByName("Net")->FindChildByName("HalvoBUS"), nullptr);
  Put(4, off);
  EXPECT_EQ(hard_->BusNet()->GetName(), "HalvoBUS");
  // Made on and started in the running tree: restarted too.
  EXPECT_TRUE(static_cast<TNodNet*>(hard_->BusNet())->RestartPending());
  EXPECT_EQ(hard_->FindChildByName("COM1"), nullptr);
}

TEST_F(HardNodeTest, NextIdIsClampedAndTheSecondHardwareNodeIsNotGlobal) {
  TZODValue v;
  // A negative id is stored as 0, so -5 reads back as 0 while 1234 is kept unchanged.
  ValueFromLong(v, -5);
  Put(1, v);
  EXPECT_EQ(ValueAsLong(Get(1)), 0);
  ValueFromLong(v, 1234);
  Put(1, v);
  EXPECT_EQ(ValueAsLong(Get(1)), 1234);
  // The first hardware node keeps the global place: neither making a second one nor deleting it
  // may change the pointer. Only the end of the first node, here with its whole tree, clears it.
  TNod* second = root_->DeclareNamedChild(9, ClassTNodHard, 0x87, "Other");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GlobalHardNode(), hard_);
  root_->DeleteChild(second);
  EXPECT_EQ(GlobalHardNode(), hard_);
  root_->Destroy();
  // Keeps TearDown from destroying the same tree twice.
  root_ = nullptr;
  EXPECT_EQ(GlobalHardNode(), nullptr);
  EXPECT_EQ(HardKind(), 0);
}

TEST_F(HardNodeTest, TheSystemNodesHardChildShowsThePlatformAndRefusesWrites) {
  TNod* system = root_->DeclareNamedChild(2, ClassTNodFolder, 0xB7, "System");
  TNod* hard = system->DeclareNamedChild(1, hard_->GetSystemNodeClass(), 0xB7, "Hard");
  ASSERT_NE(hard, nullptr);
  hard->RunStage(kNodStageStart);
  EXPECT_EQ(hard->Flags() & kNodValuePersistent, 0);
  TZODValue v;
  ASSERT_TRUE(hard->GetValue(v));
  EXPECT_EQ(ValueAsStr(v), "PC Windows");
  ValueFromStr(v, "Other");
  EXPECT_FALSE(hard->SetValue(v));
}

// The host's DNS servers and host name; a resolver file that cannot be read is an error that leaves the
// record as it was.
TEST(ReadDnsServersTest, ServersFromTheResolverFileAndTheHostName) {
  // The process id in the name keeps test runs going on at the same time off each other's file.
  const std::string path = "/tmp/orvo-resolv-" + std::to_string(::getpid());
  {
    // The inner block closes the stream, so the text is on disk before it is read.
    std::ofstream out(path);
    out << "# comment\nsearch example.org\nnameserver 192.0.2.53\nnameserver 2001:db8::1\n"
           "nameserver   198.51.100.7  # second\nnameserver bogus\n";
  }
  TDnsServers record;
  ASSERT_EQ(ReadDnsServers(record, path.c_str()), 0u);
  // Of four nameserver lines two count: the IPv6 address and "bogus" are skipped, while extra
  // blanks and a trailing "# second" do no harm.
  EXPECT_EQ(record.Count, 2u);
  EXPECT_EQ(record.Servers, (std::vector<std::string>{"192.0.2.53", "198.51.100.7"}));
  // One byte is held back so that a cut host name still ends in a zero.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(record.HostName, std::string(host).substr(0, 131));
  std::remove(path.c_str());
  TDnsServers kept = record;
  EXPECT_NE(ReadDnsServers(record, path.c_str()), 0u);
  EXPECT_EQ(record.Servers, kept.Servers);
  EXPECT_EQ(record.Count, kept.Count);
}
