// A fixture for the tests of alarm calls over a modem: the alarm rig on its manual clock, the AT-modem
// simulator (tests/net/modem/at_modem_sim.py) on the far end of a socat pseudo-terminal pair, and a GSM modem
// network of the hardware node on COM9, the pair's near end, with the IP layer node it belongs to.
//
//   class MyCalls : public TModemCallFixture {
//     void SetUp() override {
//       TModemCallFixture::SetUp();
//       ... resources, users, other networks (AlsoRun) ...
//       rig_.RunSeconds(4);  // the resource cycle starts at 3 s
//     }
//   };
//   TEST_F(MyCalls, X) {
//     StartSimulator({"--silent-after-connect"});
//     MakeModem({});
//     ASSERT_TRUE(RunUntil([&] { return ...; })) << Said();
//   }
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/clock.h"
#include "kernel/hard.h"
#include "net/core/connection.h"
#include "net/core/modem_link.h"
#include "net/core/network.h"
#include "net/dialup/modem_network.h"
#include "net/host/com_network.h"
#include "net/tcpip/ip_node.h"
#include "nodes/attrib_set.h"
#include "nodes/hard_node.h"
#include "nodes/journal_event.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/journal/journal_ram.h"
#include "testing/alarms.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/values.h"

// What the modem network runs after a connected call, and what it does besides. With neither the
// auto-configuration nor PPP a connected call lasts until its line is closed: it holds the modem for as long
// as a test needs.
struct TModemCallOptions {
  bool AutoConf = false;
  bool Ppp = false;
  bool SmsTx = false;    // SMSTxEnabled
  bool Monitor = false;  // the network's trace ring
};

class TModemCallFixture : public ::testing::Test {
 protected:
  // The pair, the simulator's control folder, the hardware node (unless the tree has one) and the IP layer
  // node. The clock stands: a test's own SetUp adds what it needs, then runs the rig past its start.
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready());
    static_cast<TMemHard*>(Hard())->Settings["SERIAL.COM9"] = pair_.Near();
    control_ = std::filesystem::temp_directory_path() /
               ("modem-call-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(control_);
    if (GlobalHardNode() == nullptr) hard_node_ = rig_.Root().FindOrCreateChild(&ClassTNodHard, "Hard", true);
    ip_ = rig_.Root().FindOrCreateChild(&ClassTNodTCPIP, "TCPIP", true);
  }
  void TearDown() override {
    sim_.Stop(5);
    for (TNod* n : {static_cast<TNod*>(net_), hard_node_, ip_})
      if (n != nullptr) n->Destroy();
    for (TNod* n : other_networks_) n->Destroy();
    std::filesystem::remove_all(control_);
  }

  // Starts the simulator with the options (at_modem_sim.py lists them) and waits until it is ready.
  void StartSimulator(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     ORVO_TEST_SOURCE_DIR "/tests/net/modem/at_modem_sim.py", pair_.Far(),
                                     control_.string()};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(sim_.Start(args));
    ASSERT_TRUE(sim_.WaitFor("ready"));
  }
  // The GSM modem network "Modem" of the hardware node on COM9, switched on.
  TNodNetU* MakeModem(const TModemCallOptions& options) {
    net_ = static_cast<TNodNetU*>(GlobalHardNode()->FindOrCreateChild(&ClassTNodNetModemGSM, "Modem", true));
    SetChildText(*net_, kModemNetFormat, "COM9|9600|N|8|1");
    if (options.SmsTx) SetAsBoolean(*net_->ChildById(kModemNetSmsTxEnabled), true);
    if (!options.AutoConf) SetAsBoolean(*net_->ChildById(kModemNetAutoConf), false);
    if (!options.Ppp) SetAsBoolean(*net_->ChildById(kModemNetPpp), false);
    if (options.Monitor) net_->SetChildValue(kNetMonitor, Bool(true));
    net_->SetValue(Bool(true));
    return net_;
  }
  // A new agent of the class, switched on; nullptr when the class is no agent of the kind T.
  template <class T>
  T* AddAgent(uint32_t class_id) {
    auto* agent = dynamic_cast<T*>(rig_.Folder().CreateAgent(class_id));
    if (agent != nullptr) SetAsBoolean(*agent, true);
    return agent;
  }
  // The agent's first action in the queue, when it is of the kind T.
  template <class T>
  T* ActionOf(TNod* agent) {
    for (TATAction* a = rig_.Folder().FirstAction(); a != nullptr; a = static_cast<TATAction*>(a->Next()))
      if (a->Agent == agent) return dynamic_cast<T*>(a);
    return nullptr;
  }
  // An apparition event of the source in group 0, to be diffused: its id in the journal.
  int32_t PostApparition(TNodRess& source, const std::string& caption, const std::string& state) {
    TJrnlEvent event;
    event.Kind = kJrnlApparition;
    event.State.Set(state);
    event.Caption.Set(caption);
    event.Diffusion = 1;
    AttribSetInclude(event.Groups, 0, true);
    event.DateOrg = NowLocal();
    return rig_.Journal().RecordEvent(&source, event);
  }

  // Another network that every turn runs with its connections; the fixture destroys it at the end.
  void AlsoRun(TNod* network) { other_networks_.push_back(network); }

  // Whether a peer of ours is busy: the simulator (or the peer it handed the call to) or the pair's socat
  // runs or waits to run, rather than sleeping until input comes. The peers keep real time; the program
  // runs on the manual clock, which moves no faster than real time while a peer is busy, so that no wait
  // of the program runs out before the peer has had its turn, however loaded the machine.
  bool PeersBusy() const { return ProcessBusy(sim_.Pid()) || ProcessBusy(pair_.Pid()); }
  // One 10 ms turn: the scheduler, then the cycles of the networks and their connections.
  void Tick() {
    rig_.RunMs(10);
    ip_->RunStage(kNodStageRun);
    if (net_ != nullptr) RunNetwork(*net_);
    for (TNod* n : other_networks_) RunNetwork(*n);
  }
  // Turns until done: 10 ms a turn while a line is busy, quiet_ms_ more while the lines are quiet and the
  // peers wait for input. While a peer is busy a turn waits 10 ms of real time for the lines and the clock
  // moves no more. While an answer may be on its way (TAnswerWatch: from a write to a line until bytes come
  // back), while an injection waits for the simulator, or while quiet_ms_ is 0, a quiet turn first waits up
  // to 5 ms for the lines (bytes that come end the wait); otherwise no peer has anything to answer and the
  // clock moves on at once. `seconds` counts the quiet turns (a tenth of a second each with the default
  // quiet_ms_); the turns of a busy peer do not count, up to kPeerSeconds of real time.
  template <class F>
  bool RunUntil(F done, int seconds = 120) {
    const double end = Deadline(kPeerSeconds);
    for (int64_t quiet = 0; quiet < seconds * 10 && Now() < end;) {
      const bool waiting = LineBytesWaiting();
      Tick();
      if (done()) return true;
      const bool busy = PeersBusy();
      const bool awaited =
          answer_.Awaited(LineBytes(&TSerial::TransmittedCount), LineBytes(&TSerial::ReceivedCount),
                          waiting || LineBytesWaiting()) ||
          quiet_ms_ == 0 || InjectionPending();
      if (!WaitForLines(busy ? 10 : awaited ? 5 : 0) && !busy) {
        rig_.RunMs(quiet_ms_);
        ++quiet;
      }
    }
    return false;
  }
  // The longest real time a RunUntil waits for busy peers (a loaded machine may hold a peer for seconds).
  static constexpr double kPeerSeconds = 300;

  // What the simulator (and the peer it hands a call to) printed, after a short wait for more.
  std::string Said() {
    sim_.WaitFor("\x01", 0.2);
    return sim_.Output();
  }
  // The same without waiting.
  std::string SaidNow() {
    sim_.WaitFor("\x01", 0.001);
    return sim_.Output();
  }
  // Whether the simulator printed the text yet (no wait).
  bool SimSaid(const std::string& text) { return sim_.WaitFor(text, 0.001); }
  // Writes bytes (or a word the simulator knows, as "ring") to the simulator's line.
  void Inject(const std::string& bytes) {
    const std::filesystem::path part = control_ / "inject.part";
    FILE* f = fopen(part.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::filesystem::rename(part, control_ / "inject");
  }

  // What the clock moves (beyond the turn's 10 ms) while the line is quiet: set it to 0 while a peer of ours
  // speaks on a call, so that its answers, in real time, keep pace with the call's timers.
  int64_t quiet_ms_ = 90;
  TAlarmRig rig_;
  TPtyPair pair_;
  TProcess sim_;
  std::filesystem::path control_;
  TNodNetU* net_ = nullptr;
  TNod* hard_node_ = nullptr;
  TNod* ip_ = nullptr;

 private:
  // The serial ports of the modem network and of the other networks (a COM network's line).
  std::vector<TSerial*> Lines() const {
    std::vector<TSerial*> lines;
    if (net_ != nullptr && net_->Port() != nullptr) lines.push_back(net_->Port());
    for (TNod* n : other_networks_) {
      TSerial* port = nullptr;
      if (auto* modem = dynamic_cast<TNodNetU*>(n)) port = modem->Port();
      if (auto* com = dynamic_cast<TNodNetCom*>(n)) port = com->Port();
      if (port != nullptr) lines.push_back(port);
    }
    return lines;
  }
  // The sum of a count of the lines: the bytes queued to them or received from them so far.
  int64_t LineBytes(int32_t (TSerial::*count)() const) const {
    int64_t sum = 0;
    for (TSerial* line : Lines()) sum += (line->*count)();
    return sum;
  }
  // Whether bytes wait in a line's queue, to be written in a coming turn.
  bool LineBytesWaiting() const {
    for (TSerial* line : Lines())
      if (line->TxPending() > 0) return true;
    return false;
  }
  // Waits up to `ms` for bytes on a line: whether some came.
  bool WaitForLines(int ms) const {
    std::vector<pollfd> fds;
    for (TSerial* line : Lines())
      if (auto* device = dynamic_cast<TSerialDevice*>(line); device != nullptr && device->Fd() >= 0)
        fds.push_back({device->Fd(), POLLIN, 0});
    return poll(fds.data(), fds.size(), ms) > 0;
  }
  // Whether bytes given to Inject wait for the simulator to take them.
  bool InjectionPending() const { return std::filesystem::exists(control_ / "inject"); }

  static void RunNetwork(TNod& network) {
    network.RunStage(kNodStageRun);
    for (TNod* c = network.FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
  }

  std::vector<TNod*> other_networks_;
  TAnswerWatch answer_;
};
