// The update-service client against an update service of our own (tests/services/zas/zas_fake.py) over
// loopback TCP: a page call installs what the service sends (a flash-disk file, a valid package) and
// refuses the rest, a relayed panel request comes back with its answer, and bad answers are logged.
#include "services/zas/zas.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>
#include <memory>
#include <string>

#include "kernel/clock.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/paths.h"
#include "testing/clock.h"
#include "testing/hard.h"
#include "testing/live_client.h"
#include "testing/live_lan.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace zas_test {

std::string FileText(TMemHard& hard, const std::string& name) {
  auto it = hard.Files.find(name);
  return it == hard.Files.end() ? std::string("(none)") : std::string(it->second.begin(), it->second.end());
}

class ZasClient : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    saved_id_ = CurrentIdentity().Id;
    CurrentIdentity().Id = 4321;
    ASSERT_EQ(Hard(), nullptr);
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    lan_ = std::make_unique<TLiveLan>("Top");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    zas_ = static_cast<TNodZAS*>(TNod::Create(ClassTNodZAS, "ZAS", lan_->Top));
    lan_->Top->RunStage(kNodStageStart);
    cnx_ = static_cast<TNodConnexion*>(zas_->ChildById(kZasConnexion));
    const std::string net = GetRelativePath(cnx_->ChildById(kCnxNet), lan_->Net);
    cnx_->Configure(false, 0, "", net, "", kProtocolHttpCustomer, kCnxKindCustomer);
    cnx_->SetValue(Bool(true));
    SetTestUptime(100);
    zas_->Step();  // out of its start state
    ASSERT_EQ(zas_->State(), kZasStateIdle) << GetUptime();
  }
  void TearDown() override {
    if (service_.Pid() > 0) {
      service_.Signal(SIGTERM);
      service_.Wait(20);
    }
    lan_.reset();
    hard_->Destroy();
    CurrentIdentity().Id = saved_id_;
  }
  // The service in a mode; the client points to it.
  void StartService(const std::string& mode) {
    ASSERT_TRUE(service_.Start({"/usr/bin/python3",
                                std::string(ORVO_TEST_SOURCE_DIR) + "/tests/services/zas/zas_fake.py",
                                "--mode", mode}));
    const uint16_t port = service_.WaitListeningPort(20, SOCK_STREAM);
    ASSERT_NE(port, 0) << service_.Output();
    zas_->ChildById(kZasAddIP)->SetValue(Str("127.0.0.1"));
    zas_->ChildById(kZasPort)->SetValue(Long(port));
  }
  // Runs the connection and the client's cycle until the condition holds.
  bool RunUntil(const std::function<bool()>& done) {
    return lan_->RunUntil(
        [&] {
          cnx_->RunStage(kNodStageRun);
          zas_->Step();
          return done();
        },
        20000);
  }
  bool Logged(uint16_t code, const std::string& text = "") const {
    for (const TZasLogEntry& e : zas_->LogNewestFirst())
      if (e.Code == code && e.Text == text) return true;
    return false;
  }
  std::string LogText() const {
    std::string out = std::string(cnx_->FindNet() ? "net " : "nonet ") + (cnx_->Value() ? "on " : "off ") +
                      "state " + std::to_string(zas_->State()) + " cnx " + std::to_string(cnx_->Status()) +
                      "/" + std::to_string(cnx_->Error()) + ":";
    for (const TZasLogEntry& e : zas_->LogNewestFirst())
      if (e.Code != 0) out += " " + std::to_string(e.Code) + "[" + e.Text + "]";
    return out;
  }
  bool CallEnded() const { return !zas_->IsBusy() && cnx_->Status() == kCnxClosed; }

  int32_t saved_id_ = 0;
  TMemHard* hard_ = nullptr;
  std::unique_ptr<TLiveLan> lan_;
  TNodZAS* zas_ = nullptr;
  TNodConnexion* cnx_ = nullptr;
  TProcess service_;
};

TEST_F(ZasClient, APageCallInstallsTheFileAndThePackageAndRefusesTheRest) {
  StartService("items");
  zas_->RequestCall(kZasReasonPage);
  ASSERT_TRUE(RunUntil([&] { return Logged(kZasLogApplication, "new.Q7APP"); }))
      << service_.Output() << LogText();
  ASSERT_TRUE(service_.WaitFor("REQUEST GET /ZAS/BP REASON=7 ZAC=", 5)) << service_.Output();
  EXPECT_NE(service_.Output().find("ZID=4321"), std::string::npos);
  EXPECT_EQ(FileText(*hard_, "hello.txt"), "hello");
  EXPECT_TRUE(Logged(kZasLogSynchronised));
  EXPECT_TRUE(Logged(kZasLogFile, "hello.txt"));
  EXPECT_TRUE(Logged(kZasLogBiosSkipped, GetText(kTextZasSkipped)));
  // Refused: names outside the disk or over the settings, the system block, a package that fails its
  // check, and an item whose SIZE runs past the data.
  for (const char* name : {"../x", "x", "Config.ini", "bios.bin", "broken.Q7APP", "tail.txt"})
    EXPECT_EQ(FileText(*hard_, name), "(none)") << name;
  ASSERT_EQ(hard_->Files.count("new.Q7APP"), 1u);
  EXPECT_EQ(hard_->Files["new.Q7APP"].size(), 400u);
  EXPECT_TRUE(zas_->UpdateInstalled());
  // The package is reported with a second call of reason 8.
  ASSERT_TRUE(RunUntil([&] { return service_.WaitFor("REASON=8", 0.01); })) << service_.Output();
  ASSERT_TRUE(RunUntil([&] { return CallEnded(); }));
}

TEST_F(ZasClient, ARelayedPanelRequestGetsTheServicesAnswerAndIsRefusedWhileBusy) {
  StartService("items");
  zas_->RequestCall(kZasReasonPage);
  EXPECT_FALSE(zas_->StartRelay(12, "FW?", "")) << "refused while a page call runs";
  ASSERT_TRUE(RunUntil([&] { return CallEnded() && zas_->ReportReason() == 0 && zas_->State() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return !zas_->IsBusy(); }));
  for (auto [number, text] : {std::pair{0, "FW?"}, std::pair{12, ""}})
    EXPECT_FALSE(zas_->StartRelay(number, text, ""));
  ASSERT_TRUE(zas_->StartRelay(12, "FW?", "panel"));
  EXPECT_FALSE(zas_->StartRelay(13, "again", "")) << "one relay at a time";
  std::string answer;
  ASSERT_TRUE(RunUntil([&] { return zas_->TakeRelayAnswer(12, answer); })) << service_.Output();
  EXPECT_EQ(answer, "OK:FW?");
  EXPECT_TRUE(Logged(kZasLogRelayAnswer, "panel"));
  EXPECT_TRUE(service_.WaitFor("REASON=1 RELAY=12 REQUEST=46573F", 5)) << service_.Output();
  EXPECT_FALSE(zas_->TakeRelayAnswer(12, answer)) << "taken once";
}

TEST_F(ZasClient, BadAnswersAndNoAddressAreLoggedAndAnUnansweredRelayFails) {
  struct TCase {
    const char* Mode;
    uint16_t Code;
  } cases[] = {{"garbage", kZasLogCommError}, {"close", kZasLogConnectError}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    if (service_.Pid() > 0) {
      service_.Signal(SIGTERM);
      service_.Wait(20);
    }
    StartService(c.Mode);
    zas_->RequestCall(kZasReasonPage);
    ASSERT_TRUE(RunUntil([&] { return Logged(c.Code) && CallEnded(); })) << service_.Output();
  }
  // A relay the service does not answer is answered "#?#" (closed without an answer).
  ASSERT_TRUE(RunUntil([&] { return !zas_->IsBusy(); }));
  ASSERT_TRUE(zas_->StartRelay(5, "Q", "p"));
  std::string answer;
  ASSERT_TRUE(RunUntil([&] { return zas_->TakeRelayAnswer(5, answer); }));
  EXPECT_EQ(answer, "#?#");
  EXPECT_TRUE(Logged(kZasLogRelayError, "p"));
  // Without an address no call is made.
  zas_->ChildById(kZasAddIP)->SetValue(Str(""));
  zas_->RequestCall(kZasReasonPage);
  zas_->Step();
  EXPECT_TRUE(Logged(kZasLogNoConnection, GetText(kTextZasAddress) + ":0.0.0.0"));
  EXPECT_EQ(cnx_->Status(), kCnxClosed);
}

// The client alone: a relay that cannot be called is answered at once as failed; the ring keeps ten entries.
TEST(ZasClientAlone, ARelayWithoutConnectionFailsAtOnceAndTheLogKeepsTheTenNewest) {
  TResourceRig rig;
  auto* zas = static_cast<TNodZAS*>(rig.Add(ClassTNodZAS, "ZAS", &rig.Root()));
  rig.RunSeconds(5);
  ASSERT_EQ(zas->State(), kZasStateIdle);
  zas->ChildById(kZasAddIP)->SetValue(Str("127.0.0.1"));
  ASSERT_TRUE(zas->StartRelay(9, "Q", ""));
  rig.RunSeconds(2);
  std::string answer;
  ASSERT_TRUE(zas->TakeRelayAnswer(9, answer));
  EXPECT_EQ(answer, "#?#");
  EXPECT_FALSE(zas->RelayPending(9));
  for (int i = 1; i <= 11; ++i) zas->Log(kZasLogFile, "f" + std::to_string(i));
  const auto log = zas->LogNewestFirst();
  EXPECT_EQ(log.front().Text, "f11");
  EXPECT_EQ(log.back().Text, "f2");
  zas->Destroy();
}

}  // namespace zas_test
