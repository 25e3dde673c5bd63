// The DALI module behind a bus gateway on a serial line, against the DALI mode of our module simulator
// (tests/fieldbus/halvobus/dali_sim.py, gear answering as IEC 62386-102 gear does) on the far end of a socat
// pseudo-terminal pair: the search creates the records, the ballasts answer their status polls and join the
// sector's group, a set point goes out once as group arc power, a lamp failure shows on the ballast, and a
// short circuit stops the items.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fieldbus/gateway/dali.h"
#include "fieldbus/gateway/gateway.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/network.h"
#include "host/event_loop.h"
#include "kernel/identity.h"
#include "net/core/network.h"
#include "net/host/host_sockets.h"
#include "nodes/values.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace dali_live_test {

const std::string SimScript = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/halvobus/module_sim.py";
constexpr const char* kGateway = "0x00520001";

class DaliLive : public ::testing::Test, public TLoopClient {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.Open(this));
    SetHostSocketLoop(&loop_);
    char dir[] = "/tmp/orvo-dali-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    control_ = dir_ + "/control";
    ASSERT_EQ(::mkfifo(control_.c_str(), 0600), 0);
    saved_identity_ = CurrentIdentity().Id;
    CurrentIdentity().Id = 0x00050003;
  }
  void TearDown() override {
    if (net_ != nullptr) net_->Destroy();
    if (hard_ != nullptr) hard_->Destroy();
    CurrentIdentity().Id = saved_identity_;
    SetHostSocketLoop(nullptr);
    loop_.Close();
    ::unlink(control_.c_str());
    ::rmdir(dir_.c_str());
  }
  void LoopTick() override { rig_.RunMs(10); }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

  bool StartGateway(TPtyPair& pair) {
    return sim_.Start({"/usr/bin/python3", SimScript, pair.Far(), "--quiet", "--control", control_,
                       std::string("52:") + kGateway}) &&
           sim_.WaitFor("READY");
  }
  // Sends the command and waits until the simulator carried it out (its "OK" line).
  bool Carried(const std::string& line) {
    const std::string ok = "OK " + line.substr(0, line.find(' ')) + "\n";
    const size_t before = Occurrences(ok);
    const int fd = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    const std::string text = line + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written && RunUntil([&] { return Occurrences(ok) > before; });
  }
  size_t Occurrences(const std::string& text) {
    (void)sim_.WaitFor("\x01", 0.002);  // reads what the simulator wrote so far
    size_t n = 0;
    const std::string& out = sim_.Output();
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
  TNodNetHlB* Network(TPtyPair& pair) {
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    hard_->Settings["SERIAL.COM1"] = pair.Near();
    rig_.RunSeconds(4);
    net_ = static_cast<TNodNetHlB*>(rig_.Add(ClassTNodNetHlBMaster, "HLB", &rig_.Root()));
    net_->SetChildValue(kHlbNetFormat, Str("COM1|96000"));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    return net_;
  }
  // Turns the loop (one 10 ms tick of the manual clock per turn) until done or 60 s of real time passed.
  // The master's init broadcasts await no answer: the gaps between them pass on the manual clock. With
  // idle_ticks, so do up to that many ticks a turn while the master scans with no answer awaited (no
  // module due yet): the module's own timers (its status polls every 18 s) then come without waiting
  // them out in real time.
  bool RunUntil(const std::function<bool()>& done, int idle_ticks = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(2);
      const auto* master = dynamic_cast<const TNodNetHlBMaster*>(net_);
      for (int idle = 0; master != nullptr && !done();) {
        if (master->Phase() == kHlbPhaseInitIdent) {
          LoopTick();
        } else if (master->Phase() == kHlbPhaseScan && idle < idle_ticks) {
          LoopTick();
          ++idle;
        } else {
          break;
        }
      }
    }
    return true;
  }
  static constexpr int kIdleTicks = 100;

  TResourceRig rig_;
  TEventLoop loop_;
  TMemHard* hard_ = nullptr;
  TNodNetHlB* net_ = nullptr;
  TProcess sim_;
  std::string dir_;
  std::string control_;
  uint32_t saved_identity_ = 0;
};

TEST_F(DaliLive, SearchSupervisionGroupSetPointLampFailureAndShortCircuit) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartGateway(pair));
  const std::string slot = std::string(kGateway) + " 1";
  ASSERT_TRUE(Carried("SLOT " + slot + " 22"));
  // Gear at 0, 1 and 5; the one at 5 still in group 3 from an earlier installation.
  ASSERT_TRUE(Carried("DALIGEAR " + slot + " 0"));
  ASSERT_TRUE(Carried("DALIGEAR " + slot + " 1"));
  ASSERT_TRUE(Carried("DALIGEAR " + slot + " 5 0008"));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair));
  TNodRessKEDA507* gw = nullptr;
  TNodRessKEDADali* dali = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    gw = dynamic_cast<TNodRessKEDA507*>(master->Folder()->FindSite(0x00520001));
    dali = gw != nullptr ? dynamic_cast<TNodRessKEDADali*>(gw->SlotModule(1)) : nullptr;
    return dali != nullptr && dali->Present();
  })) << sim_.Output().substr(0, 3000);
  TNodRessSecteurDali* sector = dali->FirstSector();
  ASSERT_NE(sector, nullptr);
  EXPECT_EQ(sector->Group(), 0);

  // The search: acknowledged, then its result makes B01..B03 in the first sector.
  dali->StartSearch();
  ASSERT_TRUE(RunUntil([&] { return !dali->SearchRunning(); })) << sim_.Output().substr(0, 3000);
  EXPECT_EQ(Occurrences("DALISEARCH 1 1\n"), 1u);
  std::vector<std::string> records;
  for (TNodBallastDali* b : dali->Ballasts())
    records.push_back(b->GetName() + "@" + std::to_string(b->Address()) +
                      (b->SectorTarget() == sector ? "" : "?"));
  EXPECT_EQ(records, (std::vector<std::string>{"B01@0", "B02@1", "B03@5"}));

  // Status polls answered: the ballasts answer, get their settings and join group 0 (B03 leaves group 3).
  ASSERT_TRUE(RunUntil([&] { return GetChildLong(*sector, kSectCountOk) == 3; }, kIdleTicks))
      << sim_.Output().substr(0, 3000);
  ASSERT_TRUE(RunUntil([&] {
    return Occurrences("DALI 1 0B:73\n") == 1 && Occurrences("DALI 1 0B:60\n") == 1;
  })) << sim_.Output().substr(0, 3000);
  // DTR = 254 (max level 100 %) before its store command, for each ballast.
  EXPECT_TRUE(RunUntil([&] { return Occurrences("DALI 1 A3:FE\n") == 3; })) << sim_.Output().substr(0, 3000);

  // A set point of 50 % goes out once, to the group.
  SetChildLong(*sector, kSectSetPoint, 50);
  ASSERT_TRUE(RunUntil([&] { return Occurrences("DALI 1 80:E5\n") == 1; })) << sim_.Output().substr(0, 3000);
  ASSERT_TRUE(Carried("DALILEVEL " + slot + " 5"));
  EXPECT_EQ(Occurrences("DALILEVEL 1 5 229 0001\n"), 1u);
  EXPECT_EQ(Occurrences("DALI 1 00:E5\n") + Occurrences("DALI 1 0A:E5\n"), 0u);

  // A lamp failure reported by QUERY STATUS.
  TNodBallastDali* b3 = dali->Ballasts()[2];
  ASSERT_TRUE(Carried("DALIGEAR " + slot + " 5 0001 02"));
  ASSERT_TRUE(RunUntil([&] { return b3->FaultId() == 2; }, kIdleTicks)) << sim_.Output().substr(0, 3000);
  EXPECT_NE(b3->StatusText().find("D\xE9"
                                  "faut lampe"),
            std::string::npos)
      << b3->StatusText();

  // A short circuit: no item goes out any more and the module says so.
  ASSERT_TRUE(Carried("DALISTATUS " + slot + " 14"));
  ASSERT_TRUE(RunUntil([&] { return dali->DetectedCC(); }));
  const size_t items = Occurrences("DALI 1 ");
  SetChildLong(*sector, kSectSetPoint, 80);
  ASSERT_TRUE(RunUntil([&] { return !b3->Connected(); }));
  // A few hundred more turns of the loop: the gateway keeps polling, and the module sends nothing.
  int turns = 0;
  ASSERT_TRUE(RunUntil([&] { return ++turns > 300; }));
  EXPECT_EQ(Occurrences("DALI 1 "), items);
  EXPECT_NE(dali->GetStateText().find("(Bus en court-circuit)"), std::string::npos) << dali->GetStateText();
}

}  // namespace dali_live_test
