// The bus networks on a serial port, against modules of our own (tests/fieldbus/halvobus/module_sim.py) on
// the far end of a socat pseudo-terminal pair: the identification of an empty bus, a module found,
// acknowledged, polled and lost, the time broadcast, a second master, the controller as a slave module, and
// a Modbus master and a GSM modem driver running on the serial ports of modules, a valve module and a
// pilot-wire module driven by their regulation points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fieldbus/gateway/channel_points.h"
#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/io_modules.h"
#include "fieldbus/gateway/meter_modules.h"
#include "fieldbus/gateway/power.h"
#include "fieldbus/gateway/serial_modules.h"
#include "fieldbus/gateway/texts.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/gsm_site.h"
#include "fieldbus/halvobus/module_port.h"
#include "fieldbus/halvobus/network.h"
#include "fieldbus/halvobus/regulation_points.h"
#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/texts.h"
#include "fieldbus/mbus/site.h"
#include "fieldbus/meters/site.h"
#include "fieldbus/modbus/points.h"
#include "fieldbus/modbus/site.h"
#include "fieldbus/murex/energy_node.h"
#include "host/event_loop.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/host/com_network.h"
#include "net/host/host_sockets.h"
#include "net/tcpip/ip_node.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "resources/resource_pages.h"
#include "services/access/key_box.h"
#include "services/access/key_folder.h"
#include "services/access/key_reader.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"

namespace halvobus_live_test {

const std::string SimScript = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/halvobus/module_sim.py";

class HalvoBusLive : public ::testing::Test, public TLoopClient {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    MakeTraceRing.Install(&MakeNetMonitor);
    SetNetMonitor(true);
    ASSERT_TRUE(loop_.Open(this));
    SetHostSocketLoop(&loop_);
    char dir[] = "/tmp/orvo-hlb-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    control_ = dir_ + "/control";
    ASSERT_EQ(::mkfifo(control_.c_str(), 0600), 0);
    CurrentIdentity().Id = 0x00050003;
  }
  void TearDown() override {
    if (net_ != nullptr) net_->Destroy();
    if (hard_ != nullptr) hard_->Destroy();
    SetNetMonitor(false);
    SetHostSocketLoop(nullptr);
    loop_.Close();
    ::unlink(control_.c_str());
    ::rmdir(dir_.c_str());
  }
  void LoopTick() override { rig_.RunMs(10); }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

  // The simulator on the far end with the modules given ("KIND:ZID").
  bool StartModules(TPtyPair& pair, const std::vector<std::string>& modules) {
    std::vector<std::string> args = {"/usr/bin/python3", SimScript, pair.Far(), "--control", control_};
    args.insert(args.end(), modules.begin(), modules.end());
    return sim_.Start(args) && sim_.WaitFor("READY");
  }
  void Command(const std::string& line) {
    const int fd = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string text = line + "\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  // The bus network of the class on the near end of the pair, switched on once it runs: so it is not
  // restarted as a bus that is on when it starts is (HalvoBusRestart), and the tests begin at once.
  TNodNetHlB* Network(TPtyPair& pair, const TNodClass& cls, bool multi_master = false) {
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    hard_->Settings["SERIAL.COM1"] = pair.Near();
    rig_.RunSeconds(4);
    net_ = static_cast<TNodNetHlB*>(rig_.Add(cls, "HLB", &rig_.Root()));
    net_->SetChildValue(kNetMonitor, Bool(true));
    net_->SetChildValue(kHlbNetFormat, Str("COM1|96000"));
    net_->SetChildValue(kHlbNetMultiM, Bool(multi_master));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    EXPECT_FALSE(net_->RestartPending());
    return net_;
  }
  // What is carried through a module (a port's frames, the measures of a sensor module) rides on the
  // master's polls, which follow real time: a GSM modem's set-up takes about 13 s of them on a quiet machine.
  // The waits for it are generous, for a loaded machine; a wait ends as soon as what it awaits is there.
  static constexpr int kCarriedMs = 60000;
  // A code read by the reader module (its bytes in frame order), judged by the reader to the status given.
  bool Judged(TNodRessEBKeyReader& reader, const std::string& bytes, const std::string& status) {
    const int32_t run = reader.KeyCountRun();
    return Carried("READERCODE 0x00200001 0 " + bytes) &&
           RunUntil([&] { return reader.KeyCountRun() > run && reader.GetStateText() == status; });
  }
  // The reader's rules on codes its module reads: the confirmation code, entry and exit anti-passback,
  // duplication and deletion keys, self-learning started from the New keys tab.
  void JudgeCodesOfTheModule(TNodRessEBKeyReader& reader, webtest::TWebClient& client, const std::string& tab,
                             TEKeyRec& door_key);
  // Turns the loop until done or ms of real time passed. The master's init broadcasts await no answer: the
  // gaps between them pass on the manual clock.
  bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(2);
      while (Broadcasting() && !done()) LoopTick();
    }
    return true;
  }
  bool Broadcasting() const {
    const auto* master = dynamic_cast<const TNodNetHlBMaster*>(net_);
    return master != nullptr && master->Phase() == kHlbPhaseInitIdent;
  }
  // Real-time loop turns for the given milliseconds.
  void Turn(int ms) {
    RunUntil([] { return false; }, ms);
  }
  std::string Ring() {
    TZODValue v;
    net_->GetChildValue(kNetMonitorExport, v);
    TBuffer* b = ValueAsBuffer(v);
    return b != nullptr ? std::string(b->View()) : std::string();
  }
  // The request lines the simulator received, in order.
  std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    (void)sim_.WaitFor("\x01", 0.002);  // reads what the simulator wrote so far
    const std::string& out = sim_.Output();
    for (size_t at = out.find("REQ "); at != std::string::npos; at = out.find("REQ ", at + 1))
      lines.push_back(out.substr(at + 4, out.find('\n', at) - at - 4));
    return lines;
  }
  // The command lines a modem behind a module port received.
  std::string AtLines() {
    (void)Requests();
    std::string lines;
    const std::string& out = sim_.Output();
    for (size_t at = out.find("AT "); at != std::string::npos; at = out.find("AT ", at + 1))
      if (at == 0 || out[at - 1] == '\n') lines += out.substr(at, out.find('\n', at) - at + 1);
    return lines;
  }
  bool Said(const char* text) {
    (void)sim_.WaitFor("\x01", 0.002);
    return sim_.Output().find(text) != std::string::npos;
  }
  // Sends the command and waits until the simulator carried it out (its "OK" line), the loop standing still.
  bool Carried(const std::string& line) {
    const std::string ok = "OK " + line.substr(0, line.find(' ')) + "\n";
    const auto count = [&] {
      size_t n = 0;
      const std::string& out = sim_.Output();
      for (size_t at = out.find(ok); at != std::string::npos; at = out.find(ok, at + 1)) ++n;
      return n;
    };
    const size_t before = count();
    Command(line);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < end;) {
      (void)sim_.WaitFor("\x01", 0.05);
      if (count() > before) return true;
    }
    return false;
  }
  // Waits until bytes wait on the network's line, without reading them.
  static bool LineWaits(const TNodNetHlB& net) {
    if (net.Link() == nullptr) return false;
    pollfd line{net.Link()->Fd(), POLLIN, 0};
    return ::poll(&line, 1, 20000) == 1;
  }
  // A Modbus master (RTU) on the port's network and a Modbus site reading `count` words from address 0 of
  // slave 1 through it: the port is switched on, and once its network opened the port, the connection.
  TNodRessIEModBusAddRange* ModbusThroughPort(TNodHalvoBUS_COM& port, int count) {
    auto* net = static_cast<TNodNetCom*>(port.Network());
    auto* cnx = static_cast<TNodConnexion*>(net->ChildById(kNetComCnx));
    if (cnx == nullptr) return nullptr;
    cnx->SetChildValue(kCnxProtocol, Long(kProtocolModbusMaster));
    cnx->SetChildValue(kCnxLogOn, Str("RTU"));
    cnx->SetChildValue(kCnxWaitDelay, Long(1));
    SetAsBoolean(port, true);
    if (!RunUntil([&] { return port.Serial() != nullptr; })) return nullptr;
    cnx->SetValue(Bool(true));
    cnx->SetStatus(kCnxOpening);
    auto* plc = static_cast<TNodRessIESiteModBus*>(rig_.Add(ClassTNodRessIESiteModBus, "PLC"));
    plc->SetChildValue(kMBSiteAddress, Long(1));
    static_cast<TNodAlias*>(plc->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    auto* words = static_cast<TNodRessIEModBusAddRange*>(rig_.Add(ClassTNodRessIEModBusAddRange, "W", plc));
    words->SetChildValue(kMBRangeAddress, Str("0000"));
    words->SetChildValue(kMBRangeKind, Long(2));
    words->SetChildValue(kMBRangeCount, Long(count));
    return words;
  }
  static double Imported(TNodRessIEModBusAddRange& words, int n) {
    return static_cast<TNodRessIEAnalog_*>(words.Variable(n))->Import();
  }
  // The polls to the module (its ZID in hex) that carried the bytes as data of port 1 (control byte 0x21 or
  // 0x61) right after the given head (the ZID, or the ZID and a flags byte).
  size_t CarriedPolls(const std::string& zid, const std::string& data) {
    size_t carried = 0;
    for (const std::string& r : Requests())
      if (r.rfind("04 ", 0) == 0 && r.find(zid) != std::string::npos &&
          (r.find(" 21 " + data) != std::string::npos || r.find(" 61 " + data) != std::string::npos))
        ++carried;
    return carried;
  }
  size_t CountRequests(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& r : Requests()) n += r.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  TResourceRig rig_;
  TEventLoop loop_;
  TMemHard* hard_ = nullptr;
  TNodNetHlB* net_ = nullptr;
  TProcess sim_;
  std::string dir_;
  std::string control_;
};

TEST_F(HalvoBusLive, AnEmptyBusIsIdentifiedThenScanned) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  ASSERT_NE(master->Link(), nullptr) << Ring();
  const int64_t opened = rig_.UptimeMs();
  ASSERT_TRUE(RunUntil([&] { return master->Phase() == kHlbPhaseScan; })) << Ring();
  // Three init broadcasts and three identify broadcasts, 500 ms apart.
  EXPECT_GE(rig_.UptimeMs() - opened, 2500);
  ASSERT_TRUE(RunUntil([&] { return Requests().size() >= 7; })) << sim_.Output();
  const std::vector<std::string> r = Requests();
  EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 6),
            (std::vector<std::string>{"20 00", "20 00", "20 00", "21 00", "21 00", "21 00"}));
  EXPECT_EQ(r[6].substr(0, 8), "2E 0E 01");
  // The monitor shows the same bytes.
  EXPECT_NE(Ring().find("HLB: 20 00"), std::string::npos) << Ring();
  EXPECT_NE(Ring().find("HLB: 21 00"), std::string::npos) << Ring();
}

// The tick reads the line itself only where its decision may hang on bytes that came after the loop woke:
// a reply waiting on the line (the loop not turned since it came) stays there through the ticks of an
// identify gap, is read by the tick whose gap runs out before that tick sends the next broadcast, is read by
// the loop as soon as the loop turns, and is read by a tick of Wait-Answer before its time-out is judged.
TEST_F(HalvoBusLive, ARepliedFrameOnTheLineIsReadBeforeATickDecidesOnIt) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  ASSERT_NE(master->Link(), nullptr) << Ring();
  const halvobus::THalvoBusStats& stats = master->Link()->Link.LinkStats;
  const auto bytes_wait = [&] {
    pollfd line{master->Link()->Fd(), POLLIN, 0};
    return ::poll(&line, 1, 0) == 1;
  };
  const std::string status = "SEND 43 05 00 07 00 01 01";
  // Ticks by hand (the loop stands still) up to the first identify broadcast: its gap of 500 ms starts.
  for (int i = 0; i < 400 && master->Phase() != kHlbPhaseGetIdent; ++i) LoopTick();
  ASSERT_EQ(master->Phase(), kHlbPhaseGetIdent) << Ring();
  uint32_t sent = stats.TxFrames;
  for (int i = 0; i < 100 && stats.TxFrames == sent; ++i) LoopTick();
  ASSERT_GT(stats.TxFrames, sent) << Ring();

  ASSERT_TRUE(Carried(status)) << sim_.Output();
  ASSERT_TRUE(LineWaits(*master));
  sent = stats.TxFrames;
  uint32_t received = stats.RxFrames;
  int gap_ticks = 0;
  for (; gap_ticks < 100 && stats.TxFrames == sent; ++gap_ticks) {
    ASSERT_EQ(stats.RxFrames, received) << "read by tick " << gap_ticks << " of the gap";
    ASSERT_TRUE(bytes_wait()) << "read by tick " << gap_ticks << " of the gap";
    LoopTick();
  }
  EXPECT_GE(gap_ticks, 40);
  EXPECT_EQ(stats.TxFrames, sent + 1) << Ring();
  EXPECT_EQ(stats.RxFrames, received + 1) << "the tick that sent the next broadcast did not read first";
  EXPECT_FALSE(bytes_wait());

  ASSERT_TRUE(Carried(status)) << sim_.Output();
  ASSERT_TRUE(LineWaits(*master));
  received = stats.RxFrames;
  for (int i = 0; i < 1000 && stats.RxFrames == received; ++i) loop_.RunOnce(2);
  EXPECT_EQ(stats.RxFrames, received + 1) << "the loop did not read the line it reported readable";

  // The scan after the last broadcast sends the time broadcast and waits 10 ms for an answer.
  for (int i = 0; i < 400 && master->Phase() != kHlbPhaseWaitAnswer; ++i) LoopTick();
  ASSERT_EQ(master->Phase(), kHlbPhaseWaitAnswer) << Ring();
  ASSERT_TRUE(Carried(status)) << sim_.Output();
  ASSERT_TRUE(LineWaits(*master));
  received = stats.RxFrames;
  LoopTick();
  EXPECT_EQ(stats.RxFrames, received + 1) << "Wait-Answer judged its time-out with the answer unread";
  EXPECT_FALSE(bytes_wait());
}

TEST_F(HalvoBusLive, AModuleIsFoundPolledAndLost) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"6:0x00070001"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessHalvoBusFolder* folder = master->Folder();
  ASSERT_NE(folder, nullptr);
  TNodRessHalvoBusSite* site = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (site = folder->FindSite(0x00070001)) != nullptr; })) << Ring();
  EXPECT_EQ(site->GetName(), "EXT001");
  EXPECT_EQ(GetChildText(*site, kRessTitle), "Expension 2.2.3.1");
  EXPECT_EQ(site->Kind(), 6);
  EXPECT_TRUE(sim_.WaitFor("ACK 00070001", 5)) << sim_.Output();
  // Polled (the first request 3 s after the site's start) with one byte a point, again and again.
  ASSERT_TRUE(RunUntil([&] { return CountRequests("04 0C 00 07 00 01") >= 5; }, 15000)) << sim_.Output();
  ASSERT_TRUE(RunUntil([&] { return folder->Count() == 1 && folder->CountOk() == 1; })) << Ring();
  EXPECT_TRUE(site->Connected());
  EXPECT_EQ(folder->LoopAverage(), 100);
  EXPECT_EQ(folder->GetStateText(), GetText(kTextHlbConnected) + " (1/1)");
  EXPECT_GT(site->Stats().RxFrames, 3u);
  EXPECT_FALSE(site->HasErrors());

  // Silent module: lost 20 s after its last exchange; the folder's alarm is raised.
  Command("SILENT all");
  ASSERT_TRUE(sim_.WaitFor("OK SILENT", 5));
  Turn(100);
  rig_.RunSeconds(21);
  ASSERT_TRUE(RunUntil([&] { return !site->Connected() && folder->CountOk() == 0 && folder->Count() == 1; }))
      << Ring();
  rig_.RunSeconds(1);
  EXPECT_TRUE(folder->RawState());
  EXPECT_EQ(folder->GetStateText(), GetText(kTextHlbConnected) + " (0/1)");
  EXPECT_TRUE(GetChildBoolean(*master, kHlbNetFault));
}

// While no module answers, the master keeps no beat: only its search for modules and the time broadcast go
// on the wire. A module that answers then gets its site and the beat in the same pass, and is polled; its
// site out of service stops the beat and the polls, back in service starts them again.
TEST_F(HalvoBusLive, TheBeatRunsWhileASiteIsToBeServed) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"6:0x00070001"}));
  ASSERT_TRUE(Carried("SILENT all"));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessHalvoBusFolder* folder = master->Folder();
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(master->Link(), nullptr) << Ring();
  bool beat = false;
  // Two rounds of identify broadcasts.
  ASSERT_TRUE(RunUntil(
      [&] {
        beat = beat || master->Beating();
        return CountRequests("21 00") >= 6;
      },
      20000))
      << sim_.Output();
  EXPECT_FALSE(beat);
  for (const std::string& r : Requests())
    EXPECT_TRUE(r == "20 00" || r == "21 00" || r.rfind("2E 0E 01", 0) == 0) << r;

  ASSERT_TRUE(Carried("TALK all"));
  TNodRessHalvoBusSite* site = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (site = folder->FindSite(0x00070001)) != nullptr; })) << Ring();
  EXPECT_TRUE(master->Beating());
  const std::string poll = "04 0C 00 07 00 01";
  ASSERT_TRUE(RunUntil([&] { return CountRequests(poll) >= 3; }, 15000)) << sim_.Output();

  site->SetValue(Bool(false));
  ASSERT_TRUE(RunUntil([&] { return !master->Beating(); })) << Ring();
  const size_t polls = CountRequests(poll);
  Turn(300);
  EXPECT_EQ(CountRequests(poll), polls);
  site->SetValue(Bool(true));
  ASSERT_TRUE(RunUntil([&] { return master->Beating(); })) << Ring();
  ASSERT_TRUE(RunUntil([&] { return CountRequests(poll) > polls; }, 15000)) << sim_.Output();
}

TEST_F(HalvoBusLive, TheTimeIsBroadcastEveryMinute) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"1:0x00000011"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  ASSERT_TRUE(RunUntil([&] { return CountRequests("2E 0E 01") >= 1; })) << sim_.Output() << Ring();
  const size_t first = CountRequests("2E 0E 01");
  rig_.RunSeconds(61);
  ASSERT_TRUE(RunUntil([&] { return CountRequests("2E 0E 01") > first; })) << sim_.Output();
  EXPECT_EQ(master->Phase() >= kHlbPhaseScan, true);
}

TEST_F(HalvoBusLive, AnotherMasterOnTheBusSendsTheMasterBackToInit) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"4:0x00000021"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  ASSERT_TRUE(RunUntil(
      [&] { return master->Folder()->FindSite(0x21) != nullptr && master->Phase() >= kHlbPhaseScan; }));
  const size_t before = CountRequests("21 00");
  // A request of another master: the link holds, the master restarts at Init and identifies again.
  Command("SEND 04 04 00 00 00 99");
  ASSERT_TRUE(RunUntil([&] { return master->Phase() == kHlbPhaseGetIdent; })) << sim_.Output();
  // The module's answer to a poll of before the restart comes late, amid the identify broadcasts (the loop
  // stands still until its bytes wait on the line): the identification goes on all the same, with its three
  // broadcasts, and the polls follow.
  ASSERT_TRUE(Carried("SEND 44 04 00 00 00 21")) << sim_.Output();
  ASSERT_TRUE(LineWaits(*master)) << sim_.Output();
  EXPECT_EQ(master->Phase(), kHlbPhaseGetIdent);
  const size_t polls = CountRequests("04 0C 00 00 00 21");
  ASSERT_TRUE(RunUntil([&] {
    return CountRequests("21 00") >= before + 3 && master->Phase() >= kHlbPhaseScan;
  })) << sim_.Output();
  ASSERT_TRUE(RunUntil([&] { return CountRequests("04 0C 00 00 00 21") > polls; })) << sim_.Output();
}

TEST_F(HalvoBusLive, TheControllerAsASlaveModule) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {}));
  TNodNetHlB* slave = Network(pair, ClassTNodNetHlBSlave);
  ASSERT_NE(slave->Link(), nullptr) << Ring();
  Turn(50);
  // Identify: the controller answers with the type code of a slave controller (135) and two ports.
  Command("SEND 21 00");
  ASSERT_TRUE(RunUntil([&] {
    return (void)sim_.WaitFor("\x01", 0.002),
           sim_.Output().find("REQ 41 0C 00 05 00 03 00 00 00 00 00 02 87 00") != std::string::npos;
  })) << sim_.Output()
      << Ring();
  // Registered: a token is refused while MultiM is off.
  Command("SEND 02 04 00 05 00 03");
  ASSERT_TRUE(RunUntil([&] { return slave->Connected(); }));
  Command("SEND 0C 08 00 05 00 03 00 00 00 42");
  ASSERT_TRUE(RunUntil([&] {
    return (void)sim_.WaitFor("\x01", 0.002),
           sim_.Output().find("REQ 43 05 00 05 00 03 02") != std::string::npos;
  })) << sim_.Output();
  // A frame with a bad CRC is counted.
  Command("RAW 02 04 04 00 05 00 10 83 00 00 03");
  ASSERT_TRUE(RunUntil([&] { return GetChildLong(*slave, kHlbNetErrorRx) == 1; })) << sim_.Output();
  // A request for another module is not answered.
  const size_t before = Requests().size();
  Command("SEND 1B 04 00 05 00 04");
  Command("SEND 1B 04 00 05 00 03");
  ASSERT_TRUE(RunUntil([&] { return Requests().size() > before; }));
  Turn(100);
  const std::vector<std::string> r = Requests();
  EXPECT_EQ(r.size(), before + 1);
  EXPECT_EQ(r.back(), "43 05 00 05 00 03 01");
}

// The sensor module (kind 57): its site reads the module's configuration back (the module's stamp is later),
// builds the energy node of the three-phase sector and feeds it; a change here is written to the module.
TEST_F(HalvoBusLive, TheSensorModuleIsReadBackMeasuredAndWritten) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"57:0x00390001"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessHalvoBusSite* site = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (site = master->Folder()->FindSite(0x00390001)) != nullptr; })) << Ring();
  EXPECT_EQ(site->Class().Info.ClassId, kClassIdHlbSensorModule);
  TNodRessNEM* node = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        node = dynamic_cast<TNodRessNEM*>(site->FindChildByName("NEMTri1"));
        return node != nullptr && node->LastMeasure(4) > 6000;
      },
      kCarriedMs))
      << sim_.Output();
  EXPECT_EQ(GetChildText(*site, kRessTitle), "MUREX");
  EXPECT_EQ(CountRequests("0A 0B 00 39 00 01 80"), 1u);
  EXPECT_EQ(sim_.Output().find("MXWRITE"), std::string::npos);  // the read-back raised no write
  // Sector 2 made single-phase here: the configuration goes to the module.
  site->SetChildValue(50 + 1, Long(2));
  ASSERT_TRUE(RunUntil([&] {
    (void)Requests();
    return sim_.Output().find("MXWRITE 80") != std::string::npos;
  })) << sim_.Output();
  ASSERT_TRUE(RunUntil([&] { return site->FindChildByName("NEM4") != nullptr; }));
}

// A Modbus master on the sensor module's own serial port: its frames ride behind the flags byte of the
// sector and rest polls, the answers behind the fixed fields and measures of the replies, while the
// measures still reach the energy node.
TEST_F(HalvoBusLive, AModbusMasterReadsThroughTheSensorModulePort) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"57:0x00390002"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessHalvoBusSite* site = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (site = master->Folder()->FindSite(0x00390002)) != nullptr; })) << Ring();
  TNodHalvoBUS_COM* port = nullptr;
  ASSERT_TRUE(
      RunUntil([&] { return (port = dynamic_cast<TNodHalvoBUS_COM*>(site->FindChildByName("COM1"))); }));
  TNodRessIEModBusAddRange* words = ModbusThroughPort(*port, 2);
  ASSERT_NE(words, nullptr);
  EXPECT_TRUE(RunUntil([&] { return Said("CFG 1 "); })) << sim_.Output().substr(0, 3000);
  ASSERT_TRUE(RunUntil([&] { return Imported(*words, 2) == 101; }, kCarriedMs))
      << sim_.Output().substr(0, 3000);
  EXPECT_EQ(Imported(*words, 1), 100);
  EXPECT_GT(CarriedPolls("00 39 00 02 ", "01 03 00 00 00 02"), 0u) << sim_.Output().substr(0, 3000);
  // The measures still reach the energy node.
  auto* node = dynamic_cast<TNodRessNEM*>(site->FindChildByName("NEMTri1"));
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(RunUntil([&] { return node->LastMeasure(4) > 6000; }));
}

// A Modbus master on COM1 of a two-port module: its frames ride in the port sections of the polls, the
// module's Modbus slave answers through the reply sections, and the values reach the resources.
TEST_F(HalvoBusLive, AModbusMasterReadsThroughAModulePort) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"30:0x00070005"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessHalvoBusSite* site = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (site = master->Folder()->FindSite(0x00070005)) != nullptr; })) << Ring();
  auto* port = dynamic_cast<TNodHalvoBUS_COM*>(site->FindChildByName("COM1"));
  ASSERT_NE(port, nullptr);
  TNodRessIEModBusAddRange* words = ModbusThroughPort(*port, 4);
  ASSERT_NE(words, nullptr);
  // The port is configured first: 9600 bauds 8N1, Modbus in RTU (flags 0x30, byte 5 = 3).
  EXPECT_TRUE(RunUntil([&] { return Said("CFG 1 BB 04 30 00 03 00 00"); })) << sim_.Output().substr(0, 3000);
  ASSERT_TRUE(RunUntil([&] { return Imported(*words, 4) == 103; }, kCarriedMs))
      << "ready " << port->ModuleReady() << " tx "
      << (port->Serial() != nullptr ? port->Serial()->TxPending() : 0) << "\n"
      << sim_.Output().substr(0, 3000);
  EXPECT_EQ(Imported(*words, 1), 100);
  // The master's request went as data of port 1 (control byte 0x21 or 0x61).
  EXPECT_TRUE(Said("MODBUS 01 03 00 00 00 04")) << sim_.Output().substr(0, 3000);
  EXPECT_GT(CarriedPolls("00 07 00 05", "01 03 00 00 00 04"), 0u) << sim_.Output().substr(0, 3000);
}

// A GSM module: the modem driver runs on the module's second port and the site shows the radio level it
// reads.
TEST_F(HalvoBusLive, AGsmModuleReportsItsRadioLevel) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"32:0x00070006"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  // The modem network runs on the system's own IP stack.
  rig_.Add(ClassTNodTCPIP, "TCPIP", &rig_.Root());
  TNodRessHalvoBusSite* site = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (site = master->Folder()->FindSite(0x00070006)) != nullptr; })) << Ring();
  auto* gsm = dynamic_cast<TNodRessHalvoBusGSM*>(site);
  ASSERT_NE(gsm, nullptr);
  auto* port = dynamic_cast<TNodHalvoBUS_COM*>(site->FindChildByName("COM2"));
  ASSERT_NE(port, nullptr);
  SetAsBoolean(*port, true);
  // The driver initialises the modem, then asks for the signal quality when it idles: the idle wait runs on
  // the manual clock, a second at a time with loop turns between for the exchanges. Once the modem was asked,
  // the clock stays until the answer came back over the bus (generously: a loaded machine is slow to carry
  // it).
  ASSERT_TRUE(RunUntil([&] { return AtLines().find("AT+CPMS?") != std::string::npos; }, kCarriedMs))
      << AtLines();
  const auto quality_asked = [&] {
    const std::string lines = AtLines();
    size_t count = 0;
    for (size_t at = lines.find("AT+CSQ"); at != std::string::npos; at = lines.find("AT+CSQ", at + 1))
      ++count;
    return count;
  };
  bool reported = false;
  for (int i = 0; i < 30 && !reported; ++i) {
    const size_t asked = quality_asked();
    rig_.RunSeconds(1);
    RunUntil([&] { return gsm->RadioLevel() == 100 || quality_asked() > asked; }, 150);
    reported = RunUntil([&] { return gsm->RadioLevel() == 100; }, quality_asked() > asked ? kCarriedMs : 0);
  }
  (void)Requests();
  EXPECT_TRUE(reported) << "level " << int(gsm->RadioLevel()) << " serial " << (port->Serial() != nullptr)
                        << " net " << port->Network()->Value() << " err " << int(port->Network()->NetError())
                        << "\n"
                        << AtLines();
  EXPECT_DOUBLE_EQ(GetChildDouble(*gsm, kHlbGsmRadioLevel), 100);
}

// A bus gateway (kind 52) with slot modules behind it: identified, asked for its slots, polled in bus command
// 16 with its own entry first, its silent slot module lost after 20 s; a Modbus master reads the slave on
// its serial port COM1 through the port's turns.
TEST_F(HalvoBusLive, AGatewayCarriesItsSlotModulesAndItsPort) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"52:0x00520001"}));
  // A second-generation supply in slot 1, a 501 with four digital inputs in slot 3, a 508 supply in slot 10.
  ASSERT_TRUE(Carried("SLOT 0x00520001 1 18"));
  ASSERT_TRUE(Carried("SLOT 0x00520001 3 4"));
  ASSERT_TRUE(Carried("SLOT 0x00520001 10 2"));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessKEDA507* gw = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    return (gw = dynamic_cast<TNodRessKEDA507*>(master->Folder()->FindSite(0x00520001))) != nullptr;
  })) << Ring();
  EXPECT_EQ(GetChildText(*gw, kRessTitle), "Expension KEDA507 HalvoBUS/1COM RS232");
  // The configuration poll at identification asks the ten slots.
  ASSERT_TRUE(RunUntil([&] { return Said("ENTRY 10 06 0D 00 00 00 00"); }, 15000))
      << sim_.Output().substr(0, 3000);
  ASSERT_TRUE(RunUntil([&] { return gw->SlotModule(1) != nullptr && gw->SlotModule(10) != nullptr; }))
      << Ring();
  // "Launch KEDA search": a configuration poll again, then normal polls with the own entry first.
  gw->ToggleSearch();
  ASSERT_TRUE(RunUntil(
      [&] {
        return gw->SlotModule(1)->Present() && gw->SlotModule(10)->Present() &&
               !gw->ConfigurationRequested() && CountRequests("10 ") > 4;
      },
      20000))
      << sim_.Output().substr(0, 3000);
  EXPECT_EQ(gw->SlotModule(1)->GetName(), "KEDA01");
  EXPECT_NE(dynamic_cast<TNodRessKEDA522*>(gw->SlotModule(1)), nullptr);
  EXPECT_EQ(gw->SlotModule(10)->GetName(), "KEDA10");
  EXPECT_NE(dynamic_cast<TNodRessKEDA508*>(gw->SlotModule(10)), nullptr);
  auto* inputs = dynamic_cast<TNodRessKEDA501*>(gw->SlotModule(3));
  ASSERT_NE(inputs, nullptr);
  EXPECT_EQ(inputs->GetName(), "KEDA03");
  EXPECT_EQ(GetChildText(*gw, kKeda507Config), "12000400000000000002");
  // The 501's inputs follow the bits of its replies.
  auto* di2 = dynamic_cast<TNodRessKedaDI*>(inputs->FindChildByName("DI2"));
  ASSERT_NE(di2, nullptr);
  SetAsBoolean(*di2, true);
  ASSERT_TRUE(Carried("SLOTREPLY 0x00520001 3 0000000000 0100000000 0000000000 0000000000"));
  ASSERT_TRUE(RunUntil([&] { return di2->Input(); })) << sim_.Output().substr(0, 3000);
  EXPECT_TRUE(inputs->Present());
  EXPECT_EQ(gw->BaseKind(), 4);
  // The 508's default reply: status 0x10, battery 12.5 V.
  ASSERT_TRUE(RunUntil([&] { return GetChildDouble(*gw->SlotModule(10), kKeda508BattVolt) == 12.5; }));
  EXPECT_EQ(GetChildDouble(*gw->SlotModule(10), kKeda508UserPowerOn), 1.0);
  // Every normal poll (command 16, not a configuration poll) begins with the gateway's own entry.
  size_t normal = 0;
  for (const std::string& r : Requests()) {
    if (r.rfind("10 ", 0) != 0 || r.find(" 0D ") != std::string::npos) continue;
    ++normal;
    EXPECT_EQ(r.substr(0, 29), r.substr(0, 6) + "00 52 00 01 00 03 08 06") << r;
  }
  EXPECT_GT(normal, 2u);

  // An entry whose length runs past the end of the reply is not read; it is counted and traced.
  ASSERT_TRUE(Carried("TUNNELTAIL 0x00520001 0A 30 00 02 10"));
  ASSERT_TRUE(RunUntil([&] { return gw->Refusals().PastEnd > 0; })) << sim_.Output().substr(0, 3000);
  EXPECT_TRUE(RunUntil([&] { return Ring().find("EXT001: entry past the frame end") != std::string::npos; }))
      << Ring();

  // Slot 1 silent: 20 s later its module is unconnected and its witness rises; slot 10 stays.
  TNodRessKEDA* one = gw->SlotModule(1);
  ASSERT_TRUE(Carried("SLOTSILENT 0x00520001 1 1"));
  Turn(200);
  rig_.RunSeconds(21);
  ASSERT_TRUE(RunUntil([&] { return !one->Present() && gw->SlotModule(10)->Present(); })) << Ring();
  rig_.RunSeconds(2);
  EXPECT_EQ(one->GetStateText(), GetText(kTextKedaUnconnected));
  EXPECT_TRUE(one->RawState());

  // COM1: a Modbus master on the port's network reads the slave behind the gateway.
  TNodHalvoBUS_COM* port = gw->Port();
  ASSERT_NE(port, nullptr);
  TNodRessIEModBusAddRange* words = ModbusThroughPort(*port, 4);
  ASSERT_NE(words, nullptr);
  EXPECT_TRUE(RunUntil([&] { return Said("CFG 1 "); })) << sim_.Output().substr(0, 3000);
  ASSERT_TRUE(RunUntil([&] { return Imported(*words, 4) == 103; }, kCarriedMs))
      << "ready " << port->ModuleReady() << "\n"
      << sim_.Output().substr(0, 3000);
  EXPECT_EQ(Imported(*words, 1), 100);
  EXPECT_TRUE(Said("MODBUS 01 03 00 00 00 04"));
  EXPECT_GT(CarriedPolls("00 52 00 01", "01 03 00 00 00 04"), 0u);
}

// A key reader module: the codes it reads are judged against the key box and the verdict goes back in its
// polls; its 30 fallback keys are read into the reader in command 10, listed on their tab, and a delete
// writes the empty code in command 11, with three refusals leaving the slot in error.
TEST_F(HalvoBusLive, AKeyReaderModuleJudgesCodesAndKeepsItsFallbackKeys) {
  struct TEnglish {
    int Before = CurrentLanguage();
    TEnglish() { SetLanguage(kLangEnglish); }
    ~TEnglish() { SetLanguage(Before); }
  } english;
  rig_.AddAttributeFolders();
  rig_.RunMs(20);
  ASSERT_NE(KeyBoxNode(), nullptr);
  TEKeyBox& box = *KeyBoxNode()->Box();
  const auto add = [&](const char* code, int group) {
    TEKeyRec* key = box.AddKey(code, kKeyKindUndefined, true);
    key->KeyStatus = kKeyEnabled;
    key->KeyApplic = kKeyApplicPassage;
    AttribSetSingle(group, key->Groups);
    return key;
  };
  TEKeyRec* door_key = add("00012", 1);
  add("00013", 2);

  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"20:0x00200001"}));
  // Slot 0 holds the bytes 01..06 as the module sends them, slot 7 the keypad code 12345.
  ASSERT_TRUE(Carried("READERSLOT 0x00200001 0 01 02 03 04 05 06"));
  ASSERT_TRUE(Carried("READERSLOT 0x00200001 7 39 30 00 00 00 00"));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessHalvoBusSite* site = nullptr;
  TNodRessEBKeyReader* reader = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    site = master->Folder()->FindSite(0x00200001);
    reader =
        site != nullptr ? dynamic_cast<TNodRessEBKeyReader*>(site->FindChildByName("KeyReader")) : nullptr;
    return reader != nullptr;
  })) << Ring();
  SetChildSmall(*reader, kReaderKeyEncode, keyreader::kEncode16);
  TAttribSet groups;
  AttribSetSingle(1, groups);
  static_cast<TNodPropAttribSet*>(reader->ChildById(kReaderDoorGroup))->SetSet(groups);

  // The table is read slot by slot after the start, then reading stops.
  ASSERT_TRUE(RunUntil([&] { return Said("READERREAD 29") && !reader->Fallback().ReadingOn; }, kCarriedMs))
      << sim_.Output().substr(0, 3000);
  EXPECT_TRUE(Said("READERREAD 0\n"));
  EXPECT_EQ(reader->Fallback().Slots[0].Code, "\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(reader->Fallback().Slots[0].Status, keyreader::kSlotPresent);
  EXPECT_EQ(reader->Fallback().Slots[7].Status, keyreader::kSlotPresent);
  EXPECT_EQ(reader->Fallback().Slots[3].Status, keyreader::kSlotEmpty);
  webtest::TWebClient client(&rig_.Root());
  const std::string tab = GetUrlPath(reader) + "-";
  const std::string listed = client.Get(tab + std::to_string(kReaderTabFallback), 3).Body;
  EXPECT_NE(listed.find("[12345]"), std::string::npos);
  EXPECT_NE(listed.find("[00513]"), std::string::npos);

  // A key of the door group passes: the verdict rides in the next polls (bit 2), the count goes up.
  ASSERT_TRUE(Carried("READERCODE 0x00200001 0 0C 00"));
  ASSERT_TRUE(RunUntil([&] { return reader->GetStateText() == "Key allowed \"00012\" !"; })) << Ring();
  EXPECT_EQ(reader->KeyCountAck(), 1);
  EXPECT_EQ(door_key->KeyUseCount, 1u);
  ASSERT_TRUE(RunUntil([&] { return Said("READERPOLL 04 "); })) << sim_.Output().substr(0, 3000);
  // A key of another group is refused; 39 30 on the keypad is 12345.
  ASSERT_TRUE(Carried("READERCODE 0x00200001 0 0D 00"));
  ASSERT_TRUE(RunUntil([&] { return reader->GetStateText() == "### Key refused \"00013\" ###"; })) << Ring();
  ASSERT_TRUE(Carried("READERCODE 0x00200001 0 39 30"));
  ASSERT_TRUE(RunUntil([&] { return reader->Value() == "12345"; })) << Ring();
  EXPECT_EQ(reader->KeyCountAck(), 1);
  JudgeCodesOfTheModule(*reader, client, tab, *door_key);
  if (HasFatalFailure()) return;

  // A delete from the page writes the empty code into the module; the acknowledgement empties the slot.
  client.Post(tab + std::to_string(kReaderDeleteFallback) + "?ID=7", "", 3);
  ASSERT_TRUE(RunUntil([&] { return reader->Fallback().Slots[7].Status == keyreader::kSlotEmpty; }))
      << Ring();
  EXPECT_TRUE(Said("READERWRITE 7 00 00 00 00 00 00"));
  // Three refusals leave the slot in error; it stays listed.
  ASSERT_TRUE(Carried("READERREFUSE 0x00200001 3"));
  client.Post(tab + std::to_string(kReaderDeleteFallback) + "?ID=0", "", 3);
  ASSERT_TRUE(RunUntil([&] { return reader->Fallback().Slots[0].Status == keyreader::kSlotFailed; }))
      << sim_.Output().substr(0, 3000);
  EXPECT_TRUE(Said("READERWRITE 0 00 00 00 00 00 00"));
  size_t writes = 0;
  for (size_t at = sim_.Output().find("READERWRITE 0 "); at != std::string::npos;
       at = sim_.Output().find("READERWRITE 0 ", at + 1))
    ++writes;
  EXPECT_EQ(writes, 3u);
  EXPECT_NE(client.Get(tab + std::to_string(kReaderTabFallback), 3).Body.find("Error"), std::string::npos);
}

void HalvoBusLive::JudgeCodesOfTheModule(TNodRessEBKeyReader& reader, webtest::TWebClient& client,
                                         const std::string& tab, TEKeyRec& door_key) {
  TEKeyBox& box = *KeyBoxNode()->Box();
  const auto key_of = [&](const char* code) {
    return box.GetKey(box.FindKey(code, true, kKeyKindUndefined));
  };
  const std::string allowed = "Key allowed \"00012\" !";
  const std::string refused = "### Key refused \"00012\" ###";
  const std::string apb = "### Key refused (Anti-Passback) \"00012\" ###";
  // The confirmation code: the key, then its code on the keypad (1234 is D2 04), right or wrong.
  door_key.KeyPIN.Set("1234");
  SetChildBoolean(reader, kReaderPINActif, true);
  ASSERT_TRUE(Judged(reader, "0C 00", "00012 Attente Code Pin")) << reader.GetStateText();
  ASSERT_TRUE(Judged(reader, "D2 04", allowed)) << reader.GetStateText();
  ASSERT_TRUE(Judged(reader, "0C 00", "00012 Attente Code Pin")) << reader.GetStateText();
  ASSERT_TRUE(Judged(reader, "E1 10", refused)) << reader.GetStateText();
  SetChildBoolean(reader, kReaderPINActif, false);

  // An entry door of zone Z: the key is in Z for DoorTL seconds, refused meanwhile, let in again after.
  TNodAttribZone* zone = ZoneFolder()->CreateZone();
  TNodAttribZone* other = ZoneFolder()->CreateZone();
  rig_.Root().NumberUnnumbered();
  SetChildText(reader, kRessZone, zone->GetPath());
  SetChildSmall(reader, kReaderDoorKind, kDoorEntry);
  SetChildLong(reader, kReaderDoorTL, 2);
  ASSERT_TRUE(Judged(reader, "0C 00", allowed)) << reader.GetStateText();
  EXPECT_EQ(door_key.ZoneSerial, static_cast<uint32_t>(zone->Serial()));
  ASSERT_TRUE(Judged(reader, "0C 00", apb)) << reader.GetStateText();
  ASSERT_TRUE(RunUntil([&] { return NowUtc() > door_key.ZoneDeadline; }));
  SetChildLong(reader, kReaderDoorTL, 0);
  ASSERT_TRUE(Judged(reader, "0C 00", allowed)) << reader.GetStateText();
  // Its exit door: the key in Z goes out (Z has no zone above), a key present in another zone may not.
  SetChildSmall(reader, kReaderDoorKind, kDoorExit);
  ASSERT_TRUE(Judged(reader, "0C 00", allowed)) << reader.GetStateText();
  EXPECT_EQ(door_key.ZoneSerial, 0u);
  KeyBoxNode()->SetKeyZone(&door_key, static_cast<uint32_t>(other->Serial()), kPassagePBIn, 0);
  ASSERT_TRUE(Judged(reader, "0C 00", apb)) << reader.GetStateText();
  SetChildSmall(reader, kReaderDoorKind, kDoorStandard);
  SetChildText(reader, kRessZone, "");

  // A duplication key, then an unknown badge: the badge gets the key's rights; both are refused.
  TEKeyRec* dup = box.AddKey("00050", kKeyKindUndefined, true);
  dup->KeyStatus = kKeyEnabled;
  dup->KeyApplic = kKeyApplicDuplication | kKeyApplicPassage;
  AttribSetSingle(3, dup->Groups);
  ASSERT_TRUE(Judged(reader, "32 00", "### Key refused \"00050\" ###")) << reader.GetStateText();
  ASSERT_TRUE(Judged(reader, "4D 00", "### Key refused \"00077\" ###")) << reader.GetStateText();
  ASSERT_NE(key_of("00077"), nullptr);
  EXPECT_TRUE(AttribSetEqual(key_of("00077")->Groups, dup->Groups));
  // A deletion key, then an enabled key: that key becomes Obsolete and is refused.
  TEKeyRec* del = box.AddKey("00051", kKeyKindUndefined, true);
  del->KeyStatus = kKeyEnabled;
  del->KeyApplic = kKeyApplicDeletion;
  ASSERT_TRUE(Judged(reader, "33 00", "### Key refused \"00051\" ###")) << reader.GetStateText();
  ASSERT_TRUE(Judged(reader, "0C 00", refused)) << reader.GetStateText();
  EXPECT_EQ(door_key.KeyStatus, kKeyObsolete);

  // Self-learning from the New keys tab: the polls say so (bit 3), an unknown badge becomes a New key.
  client.Post(tab + std::to_string(kReaderTabNew), "BP_" + std::to_string(kReaderActionSelfLearning) + "=1",
              3);
  ASSERT_TRUE(reader.SelfLearning());
  ASSERT_TRUE(RunUntil([&] { return Said("READERPOLL 08 "); })) << sim_.Output().substr(0, 3000);
  ASSERT_TRUE(Judged(reader, "41 01", "### Key refused \"00321\" ###")) << reader.GetStateText();
  ASSERT_NE(key_of("00321"), nullptr);
  EXPECT_EQ(key_of("00321")->KeyStatus, kKeyNew);
  EXPECT_EQ(key_of("00321")->Label.Str(), "Self-learning card");
  reader.StartSelfLearning(false);
}

// An M-Bus module in a gateway slot: its port runs the M-Bus master, whose frames go out in the module's data
// entries to a meter behind it; the meter's answer comes back in the replies and fills the meter site bound
// to the port.
TEST_F(HalvoBusLive, AnMBusModuleReadsAMeterThroughTheGateway) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"52:0x00520001"}));
  ASSERT_TRUE(Carried("SLOT 0x00520001 1 20"));
  // Meter 3: volume 12.345 m3, temperature 21.5 °C.
  ASSERT_TRUE(Carried("MBUSMETERS 0x00520001 1 3,12345678,4024,1,7,0C134523010002596608"));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessKEDA524* module = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        auto* gw = dynamic_cast<TNodRessKEDA507*>(master->Folder()->FindSite(0x00520001));
        module = gw != nullptr ? dynamic_cast<TNodRessKEDA524*>(gw->SlotModule(1)) : nullptr;
        return module != nullptr && module->Present();
      },
      20000))
      << sim_.Output().substr(0, 3000);
  TNod* meter = module->AddMeter();
  ASSERT_NE(meter, nullptr);
  meter->SetChildValue(kMBusPrimAddress, Long(3));
  meter->SetChildValue(kMBusTempo, Long(1));
  const auto imported = [&](const char* name) {
    auto* v = dynamic_cast<TNodRessImportExport_*>(meter->FindChildByName(name));
    double x = -1;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedDouble(x, number);
    return x;
  };
  ASSERT_TRUE(RunUntil([&] { return imported("FLOAT002") == 21.5; }, kCarriedMs))
      << sim_.Output().substr(0, 4000);
  EXPECT_DOUBLE_EQ(imported("FLOAT001"), 12.345);
  EXPECT_EQ(static_cast<TNodRessIESiteMBus*>(meter)->SecAddress(), 0x12345678u);
  // The line was set up first (2400 bauds, even parity, 8 bits), then the master's request went out.
  EXPECT_TRUE(Said("MBUSSET 06 08 05 04 05 00"));
  EXPECT_TRUE(Said("MBUSDATA 10 5B 03 5E 16") || Said("MBUSDATA 10 7B 03 7E 16"))
      << sim_.Output().substr(0, 4000);
  EXPECT_FALSE(Said("MBUSREPEAT"));
}

// A meter-interface module in a gateway slot: the meter's tele-information frames fill Compteur_TIC and the
// monitor; in Euridis mode the request for a meter carries its packed address and CRC, and the meter's answer
// fills its import points.
TEST_F(HalvoBusLive, AMeterModuleReadsItsMetersThroughTheGateway) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"52:0x00520001"}));
  ASSERT_TRUE(Carried("SLOT 0x00520001 1 13"));
  ASSERT_TRUE(Carried("METERTIC 0x00520001 1 ADCO=42;ISOUSC=30"));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessKEDA507* gw = nullptr;
  TNodRessKEDA515* module = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        gw = dynamic_cast<TNodRessKEDA507*>(master->Folder()->FindSite(0x00520001));
        module = gw != nullptr ? dynamic_cast<TNodRessKEDA515*>(gw->SlotModule(1)) : nullptr;
        return module != nullptr && module->Present();
      },
      20000))
      << sim_.Output().substr(0, 3000);
  TNodRessIECptEuridisTIC* tic = module->TicMeter();
  ASSERT_NE(tic, nullptr);
  tic->SetChildValue(kMeterEKind, Long(1));
  tic->SetCatalogueVariable(2, false);  // ISOUSC
  const auto imported = [](TNodRessIEEuridisXXX& site, int index) {
    double x = -1;
    uint16_t number = 0;
    if (TNodRessImportExport_* v = site.CatalogueVariable(index)) v->GetImportedDouble(x, number);
    return x;
  };
  ASSERT_TRUE(RunUntil([&] { return imported(*tic, 2) == 30; }, kCarriedMs)) << sim_.Output().substr(0, 3000);
  EXPECT_NE(module->Monitor().find("ISOUSC 30"), std::string::npos) << module->Monitor();

  // Euridis: the tele-information meter goes, a bus meter is read.
  module->SetMode(kKeda515ModeEuridis);
  ASSERT_TRUE(Carried("METEREURIDIS 0x00520001 1 123456789012,0001020304341207080942"));
  TNodRessIECptEuridisBUS* meter = module->AddEuridisMeter();
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(module->TicMeter(), nullptr);
  SetChildText(*meter, kMeterAddress, "123456789012");
  meter->SetCatalogueVariable(5, false);  // offset 5, 2 bytes
  meter->SetCatalogueVariable(9, false);  // offset 10, 1 byte
  ASSERT_TRUE(
      RunUntil([&] { return imported(*meter, 5) == 0x1234 && imported(*meter, 9) == 0x42; }, kCarriedMs))
      << sim_.Output().substr(0, 3000);
  EXPECT_TRUE(Said("EURIDIS 0C 12 90 78 56 34 12 00 01 11 9C E2"));
}

// The gateway's firmware update over the bus: the update file on the flash disk goes out in command-31 blocks
// between rounds of normal polls, answer 1 after the last block gives "Téléchargement Ok"; with the gateway
// silent, four sendings of the first block give "Echec de communication".
TEST_F(HalvoBusLive, AGatewayTakesItsFirmwareInBlocks) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"52:0x00520001"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  std::string lines;
  for (int i = 0; i < 12; ++i)
    lines += ":10000000" + std::string(32, static_cast<char>('0' + i % 10)) + "\r\n";
  const std::string text = ":KEDA507.HEX|FE\r\n" + lines;
  hard_->Files["gw.QV31APP"] = std::vector<uint8_t>(text.begin(), text.end());
  TNodRessKEDA507* gw = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        return (gw = dynamic_cast<TNodRessKEDA507*>(master->Folder()->FindSite(0x00520001))) != nullptr &&
               CountRequests("10 ") > 2;
      },
      20000))
      << Ring();
  SetChildText(*gw, kKeda507FileUpd, "gw.QV31APP");
  gw->Firmware().Toggle();
  ASSERT_TRUE(
      RunUntil([&] { return gw->Firmware().State() == kFwStateIdle && !gw->Firmware().Requested(); }, 30000))
      << sim_.Output().substr(0, 3000);
  EXPECT_EQ(gw->Firmware().Status(), kFwStatusDone);
  EXPECT_NE(gw->GetStateText().find("(T\xE9"
                                    "l\xE9"
                                    "chargement Ok)"),
            std::string::npos)
      << gw->GetStateText();
  // The blocks as the gateway received them: the file's lines after the first, in order, none past 202
  // bytes of body before its last line, normal polls between them.
  const auto blocks = [&] {
    std::vector<std::string> out;
    (void)sim_.WaitFor("\x01", 0.002);
    const std::string& o = sim_.Output();
    for (size_t at = o.find("FWBLOCK "); at != std::string::npos; at = o.find("FWBLOCK ", at + 1)) {
      const std::string line = o.substr(at, o.find('\n', at) - at);
      const size_t hex = line.find(' ', 8);
      std::string bytes;
      for (size_t i = hex + 1; i + 1 < line.size(); i += 3)
        bytes.push_back(static_cast<char>(HexToInt(line.substr(i, 2))));
      out.push_back(bytes);
    }
    return out;
  };
  const std::vector<std::string> sent = blocks();
  ASSERT_GE(sent.size(), 3u);
  std::string joined;
  for (const std::string& b : sent) {
    joined += b;
    EXPECT_LE(6 + b.size(), 255u);
  }
  EXPECT_EQ(joined, lines);
  size_t between = 0;
  bool after_block = false;
  for (const std::string& r : Requests()) {
    if (r.rfind("1F ", 0) == 0) {
      after_block = true;
    } else if (after_block && r.rfind("10 ", 0) == 0) {
      ++between;
      after_block = false;
    }
  }
  EXPECT_GE(between, sent.size() - 1) << "a round of normal polls between two blocks";

  // The gateway falls silent to the blocks: four sendings, then the communication failure.
  ASSERT_TRUE(Carried("FWANSWER 0x00520001 -"));
  gw->Firmware().Toggle();
  ASSERT_TRUE(
      RunUntil([&] { return gw->Firmware().State() == kFwStateIdle && !gw->Firmware().Requested(); }, 30000))
      << sim_.Output().substr(0, 3000);
  EXPECT_EQ(gw->Firmware().Status(), kFwStatusCommunication);
  EXPECT_NE(gw->GetStateText().find("Echec de communication"), std::string::npos) << gw->GetStateText();
  const std::vector<std::string> again = blocks();
  ASSERT_EQ(again.size(), sent.size() + 4);
  for (size_t i = sent.size(); i < again.size(); ++i) EXPECT_EQ(again[i], sent[0]);
}

TEST_F(HalvoBusLive, AValveModuleAndAPilotWireModuleFollowTheirPoints) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_TRUE(StartModules(pair, {"14:0x00070014:0x21", "38:0x00070026"}));
  auto* master = static_cast<TNodNetHlBMaster*>(Network(pair, ClassTNodNetHlBMaster));
  TNodRessHalvoBusFolder* folder = master->Folder();
  ASSERT_NE(folder, nullptr);
  TNodRessHalvoBusSite* valves = nullptr;
  TNodRessHalvoBusSite* wires = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    valves = folder->FindSite(0x00070014);
    wires = folder->FindSite(0x00070026);
    return valves != nullptr && wires != nullptr;
  })) << Ring();
  auto* sv = dynamic_cast<TNodRessHalvoBus_PID_SVA*>(valves->FindChildByName("SV1"));
  auto* fp = dynamic_cast<TNodRessHalvoBus_FP*>(wires->FindChildByName("FP3"));
  ASSERT_NE(sv, nullptr);
  ASSERT_NE(fp, nullptr);
  // The valve module's poll: DI 2, the valve 2, AI 3, AO 1; the pilot wires' the fallback order 2 each.
  ASSERT_TRUE(RunUntil([&] { return CountRequests("04 0C 00 07 00 14 00 00 00 00") >= 2; }, 15000))
      << sim_.Output();
  ASSERT_TRUE(RunUntil([&] { return CountRequests("04 08 00 07 00 26 02 02 02 02") >= 2; }, 15000))
      << sim_.Output();
  // The module reports the valve opening (its motion after the other points' bytes).
  ASSERT_TRUE(Carried("PAYLOAD 0x00070014 0000 0000 00000000 0000 0000 0000 0000 002A"));
  ASSERT_TRUE(RunUntil([&] { return sv->ModuleState() == 42; })) << sim_.Output();
  EXPECT_TRUE(sv->Open());
  EXPECT_FALSE(sv->Close());
  // Forced open: the whole stroke (120 s, +1200) goes out once in the valve write.
  SetChildSmall(*sv, kPIDManual, kPIDForcedOpen);
  ASSERT_TRUE(RunUntil([&] { return Said("VALVE 00070014 02 04 B0"); })) << sim_.Output();
  // A pilot wire that runs: Comfort, written to the module that applies Stop.
  fp->SetValue(Bool(true));
  SetAsBoolean(*fp->ChildById(kFPRun), true);
  ASSERT_TRUE(Carried("PAYLOAD 0x00070026 0003 0003 0003 0003"));
  ASSERT_TRUE(
      RunUntil([&] { return CountRequests("08 0C 00 07 00 26 00 03 00 03 00 00 00 03") >= 1; }, 15000))
      << sim_.Output();
}

}  // namespace halvobus_live_test
