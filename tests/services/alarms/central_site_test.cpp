// The TCP/IP alarm agent against a central site of our own (tests/services/alarms/central_site.py) on
// loopback TCP, on the alarm rig's manual clock: the agent's action opens its connection with the action's
// id in the record; the DORIX server session on it finds the action and serves the site's questions
// (IDENT?, ACCES, EVEN? and EVEN! until no event is left), and the action reads the verdict on its first
// step flag. A main connection to a port where nothing listens fails; the retry goes to the secondary one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/event_loop.h"
#include "kernel/clock.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/host/host_sockets.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/tcpip_agent.h"
#include "services/users/user.h"
#include "testing/alarms.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/values.h"

namespace central_site_test {

// A loopback port bound and held without listening: a connection to it is refused, and no other test can
// take it meanwhile (a port merely looked up free could be bound by another test before the agent tries it).
class TRefusingPort {
 public:
  TRefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) == 0)
      port_ = ntohs(at.sin_port);
  }
  ~TRefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

constexpr const char* kBobPassword = "Central-Pw-1";

// An event id as the EVEN= answer writes it: 4 digits.
std::string Four(int32_t id) {
  std::string text = std::to_string(id);
  return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

class CentralSite : public ::testing::Test, public TLoopClient {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.Open(this));
    SetHostSocketLoop(&loop_);
    lan_ = static_cast<TNodNetIPWindows*>(TNod::Create(ClassTNodNetIPWindows, "LAN", &rig_.Root()));
    lan_->SetValue(Bool(true));
    ASSERT_TRUE(
        site_.Start({"/usr/bin/python3", "-u", ORVO_TEST_SOURCE_DIR "/tests/services/alarms/central_site.py",
                     "--tcp", "0", "--credentials", std::string("Bob:") + kBobPassword}));
    ASSERT_TRUE(site_.WaitFor("LISTENING ", 15)) << site_.Output();
    const std::string& out = site_.Output();
    site_port_ = static_cast<uint16_t>(std::stoi(out.substr(out.find("LISTENING ") + 10)));
    bob_ = rig_.AddUser("Bob", "");
    ASSERT_TRUE(bob_->SetPassword(kBobPassword));
    agent_ = dynamic_cast<TNodATTCPIP*>(rig_.Folder().CreateAgent(TNodATTCPIP::kClassId));
    ASSERT_NE(agent_, nullptr);
    SetChildLong(*agent_, TNodAgentTelegestion::kDelayTenta, 10);
    SetAsBoolean(*agent_, true);
    rig_.Link(*bob_, *agent_, "");
  }
  void TearDown() override {
    site_.Stop(5);
    lan_->Destroy();
    SetHostSocketLoop(nullptr);
    loop_.Close();
  }
  void LoopTick() override {}
  void LoopSignal(int) override {}
  void LoopFault(const char*) override {}

  // A DORIX connection of the LAN to the port that serves the calls (ProtocolMode 2: this system answers).
  TNodConnexionTCP* Connexion(const char* name, uint16_t port, uint8_t protocol = kProtocolDorix) {
    TNodConnexionTCP* cnx = CreateTcpConnexion(lan_, protocol, name, true, port, 0, kCnxKindCustomer);
    SetAsText(*cnx->ChildById(kCnxDestIP), "127.0.0.1");
    SetChildLong(*cnx, kCnxProtocolMode, 2);
    return cnx;
  }
  void Use(int32_t child, TNod* cnx) {
    static_cast<TNodAlias*>(agent_->ChildById(child))->SetPath(cnx->GetPath());
  }
  // One turn: the sockets' events, a scheduler pass of 10 ms, the network and its connections. While the
  // site may speak, a turn serves the sockets for 10 ms of real time before the clock moves 10 ms: the site
  // answers in real time, and a clock that ran ahead of it (a turn used to end at the first socket event)
  // reached the session's time-outs and the test's bounds before a site slowed down by a loaded machine had
  // answered. While the action only waits for its next attempt, the clock moves 100 ms a turn at once.
  void Turn() {
    TATActionTCPIP* action = Action();
    if (action != nullptr && action->Phase == kActionRetryWait) {
      loop_.RunOnce(0);
      rig_.RunMs(100);
    } else {
      for (const double due = Now() + 0.01; Now() < due;)
        loop_.RunOnce(static_cast<int>((due - Now()) * 1000) + 1);
      rig_.RunMs(10);
    }
    lan_->RunStage(kNodStageRun);
    for (TNod* c = lan_->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
  }
  // Turns until done, for `seconds` of the clock at most (scaled by the test time factor: a bound on the
  // site's answers).
  template <class F>
  bool RunUntil(F done, int seconds) {
    for (int i = 0; i < static_cast<int>(Scaled(seconds) * 100); ++i) {
      if (done()) return true;
      Turn();
    }
    return done();
  }
  TATActionTCPIP* Action() {
    for (TATAction* a = rig_.Folder().FirstAction(); a != nullptr; a = static_cast<TATAction*>(a->Next()))
      if (a->Agent == agent_) return dynamic_cast<TATActionTCPIP*>(a);
    return nullptr;
  }
  bool SiteSaid(const std::string& text) { return site_.WaitFor(text, 0.001); }

  TAlarmRig rig_;
  TEventLoop loop_;
  TNodNetIPWindows* lan_ = nullptr;
  TProcess site_;
  uint16_t site_port_ = 0;
  TNodUser* bob_ = nullptr;
  TNodATTCPIP* agent_ = nullptr;
};

TEST_F(CentralSite, AClosedMainConnectionGivesWayToTheSecondWhoseSiteConfirmsEveryEvent) {
  const TRefusingPort closed;
  ASSERT_NE(closed.Port(), 0);
  Use(TNodATTCPIP::kCnx1, Connexion("Main", closed.Port()));  // nothing listens there
  Use(TNodATTCPIP::kCnx2, Connexion("Second", site_port_));
  const int32_t first = rig_.Post("Pump fault", 70);
  const int32_t second = rig_.Post("Fan fault", 65);
  TATActionTCPIP* action = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (action = Action()) != nullptr; }, 2));
  // The first attempt takes the main connection, which cannot be opened: 9, retried after DelayTenta.
  ASSERT_TRUE(RunUntil([&] { return action->Phase == kActionRetryWait; }, 5)) << action->GetStatusText();
  EXPECT_EQ(action->Attempts, 1);
  EXPECT_EQ(action->ConnexionChoice, 0);
  EXPECT_FALSE(SiteSaid("CONNECTED"));
  // The retry goes to the secondary connection: the site reads both events, acknowledges each, and is told
  // that none is left; the session reports the transfer on the action's first flag.
  ASSERT_TRUE(RunUntil([&] { return action->Phase == kActionConfirmed; }, 30))
      << action->GetStatusText() << "\n"
      << site_.Output();
  EXPECT_EQ(action->ConnexionChoice, 1);
  EXPECT_EQ(action->StepFlags[0], kStepDone);
  EXPECT_EQ(action->Result, kResultOk);
  EXPECT_GE(bob_->LastEventIdTx(), second);
  ASSERT_TRUE(RunUntil([&] { return SiteSaid("CLOSED"); }, 10)) << site_.Output();
  const std::string& said = site_.Output();
  const std::vector<std::string> order = {"CONNECTED",
                                          "ANSWER IDENT=",
                                          "ANSWER STATUT|000|Ok",
                                          "EVENT " + Four(first),
                                          "ACKED",
                                          "EVENT " + Four(second),
                                          "ACKED",
                                          "ANSWER STATUT|001|End",
                                          "DONE",
                                          "CLOSED"};
  size_t at = 0;
  for (const std::string& step : order) {
    const size_t found = said.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << said;
    at = found + step.size();
  }
  // Each event as the site reads it: its id, origin date, source code, type (A apparition) and label.
  EXPECT_NE(said.find("EVENT " + Four(first) + "|"), std::string::npos) << said;
  EXPECT_NE(said.find("|000|A|Pump\n"), std::string::npos) << said;  // the rig posts for "Pump"
  // The connection is given back, closed.
  EXPECT_EQ(action->Connexion(), nullptr);
}

TEST_F(CentralSite, ASiteThatRefusesTheLoginGetsNothingAndTheAttemptIsRetried) {
  ASSERT_TRUE(bob_->SetPassword("Another-Pw-9"));
  Use(TNodATTCPIP::kCnx1, Connexion("Main", site_port_, kProtocolDorixPlus));
  const int32_t id = rig_.Post("Pump fault", 61);
  TATActionTCPIP* action = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (action = Action()) != nullptr; }, 2));
  ASSERT_TRUE(RunUntil([&] { return SiteSaid("ANSWER STATUT|132|Err.Acces"); }, 20)) << site_.Output();
  // The site gives up and hangs up: nothing was confirmed, so the attempt failed and waits for its retry.
  ASSERT_TRUE(RunUntil([&] { return action->Phase == kActionRetryWait; }, 40))
      << action->GetStatusText() << "\n"
      << site_.Output();
  EXPECT_EQ(action->Attempts, 1);
  EXPECT_LT(bob_->LastEventIdTx(), id);
  EXPECT_EQ(site_.Output().find("EVENT "), std::string::npos);
}

TEST_F(CentralSite, AnEventIsHandedOverOnlyOnceItIsMoreThanAMinuteOld) {
  rig_.Post("Pump fault", 30);
  rig_.RunSeconds(1);
  EXPECT_EQ(Action(), nullptr);
  rig_.RunSeconds(29);  // 60 s old: not yet
  EXPECT_EQ(Action(), nullptr);
  rig_.RunSeconds(1.5);
  EXPECT_NE(Action(), nullptr);
}

}  // namespace central_site_test
