// The AT-command modem driver against the AT-modem simulator of tests/net/modem/at_modem_sim.py on a
// pseudo-terminal pair, on the manual clock: reset and init to idle (PIN or not), a refused PIN, dialling
// (CONNECT hands the line to PPP; BUSY and NO CARRIER), an answered ring, refused numbers, SMS sending
// (the PDU, four errors), SMS reading into SMS script resources and their reception time in the site's time,
// module-busy errors and their storms.
#include "net/modem/hayes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/tele.h"
#include "net/modem/sms_script.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tests/net/modem/modem_net.h"

namespace modem_test {

using loopback::ClassTUpNet;
using loopback::TUpNet;
ORVO_NOD_CLASS_DEFINE(TModemTestNet, TUpNet, NodInfoDefault(1, 0));

namespace {

// "How are you?" from +31641600986, and "hello" from 0612.
constexpr const char* kPduHow =
    "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";
constexpr const char* kPduHello =
    "000404A16021000020806291731408"
    "05E8329BFD06";

class Hayes : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    control_ = std::filesystem::temp_directory_path() / ("modem-sim-" + std::to_string(getpid()));
    std::filesystem::create_directories(control_);
  }
  void TearDown() override {
    sim_.Stop(5);
    std::filesystem::remove_all(control_);
  }
  // The network of the given kind with its driver, on the near end of the pair; the simulator on the far end.
  void Start(std::vector<std::string> options = {}, const std::string& pin = "") {
    ASSERT_TRUE(pair_.Ready());
    std::vector<std::string> args = {"/usr/bin/python3",
                                     ORVO_TEST_SOURCE_DIR "/tests/net/modem/at_modem_sim.py", pair_.Far(),
                                     control_.string()};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(sim_.Start(args));
    ASSERT_TRUE(sim_.WaitFor("ready")) << Said();
    net_ = static_cast<TModemTestNet*>(rig_.Add(ClassTModemTestNet, "Modem"));
    net_->SetChildValue(kNetMonitor, Bool(true));
    net_->Pin = pin;
    driver_ = static_cast<TNodProtocolHayes*>(rig_.Add(ClassTNodProtocolHayes, "Hayes", net_));
    ASSERT_EQ(net_->Driver(), driver_);
    ASSERT_TRUE(net_->OpenLine(pair_.Near()));
    net_->BeginLink();
  }
  template <class F>
  bool Until(F done, int seconds = 120) {
    return RunUntil(
        *net_, rig_, done, [&] { return InjectionPending(control_); }, seconds);
  }
  bool Idle() {
    return Until([&] { return driver_->IsModemIdle(); });
  }
  void Inject(const std::string& bytes) {
    const auto tmp = control_ / "inject.tmp";
    std::ofstream(tmp, std::ios::binary) << bytes;
    std::filesystem::rename(tmp, control_ / "inject");
  }
  // The simulator's report holds the text (it is read while the network runs).
  bool SimSaid(const std::string& text, int seconds = 60) {
    return Until([&] { return sim_.WaitFor(text, 0.001); }, seconds);
  }
  // All the simulator reported so far.
  std::string Said() {
    sim_.WaitFor("\x01", 0.2);
    return sim_.Output();
  }
  std::string Traces() const {
    std::string all;
    for (const auto& t : net_->Traces) all += t + "\n";
    return all;
  }

  TResourceRig rig_;
  TPtyPair pair_;
  TProcess sim_;
  std::filesystem::path control_;
  TModemTestNet* net_ = nullptr;
  TNodProtocolHayes* driver_ = nullptr;
};

TEST_F(Hayes, ResetsInitialisesAndWaitsIdleWithAReadySim) {
  Start();
  ASSERT_TRUE(Idle()) << Traces() << Said();
  const std::string said = Said();
  for (const char* cmd : {"escape", "cmd ATH", "cmd ATZ", "cmd ATE0", "cmd ATV1", "cmd AT+CMEE=1",
                          "cmd AT+CPIN?", "cmd AT&D0", "cmd AT+GMM", "cmd ATI3", "cmd ATS0=2",
                          "cmd AT+CMGF=0", "cmd AT+CGCLASS?", "cmd AT+WIMEI?", "cmd AT+CGREG?"})
    EXPECT_NE(said.find(cmd), std::string::npos) << cmd;
  EXPECT_EQ(said.find("AT+CPIN="), std::string::npos);  // READY: no PIN sent
  EXPECT_EQ(said.find("AT+CGSN"), std::string::npos);   // +WIMEI answered
  EXPECT_EQ(driver_->Model(), "SIM-GSM 1");
  EXPECT_EQ(driver_->Revision(), "REV 4.2");
  EXPECT_EQ(driver_->GprsClass(), "B");
  EXPECT_EQ(driver_->Imei(), "351234567890123");
  EXPECT_EQ(driver_->ResultCode, kResultEnd);
  EXPECT_GE(net_->Reopens, 1);
  // The idle polls: signal and store.
  ASSERT_TRUE(Until([&] { return net_->Radio != 0; })) << Said();
  EXPECT_EQ(net_->Radio, 64);  // rssi 20
  EXPECT_EQ(driver_->GetStatusLetters(), "V.");
}

TEST_F(Hayes, EntersThePinWithoutTracingIt) {
  Start({"--pin", "4711"}, "4711");
  ASSERT_TRUE(Idle()) << Traces() << Said();
  EXPECT_NE(Said().find("cmd AT+CPIN=4711"), std::string::npos);
  EXPECT_NE(Traces().find("AT+CPIN=****"), std::string::npos);
  EXPECT_EQ(Traces().find("4711"), std::string::npos) << Traces();
}

TEST_F(Hayes, ARefusedPinEndsWith19AndDisablesTheNetwork) {
  Start({"--pin", "4711"}, "1234");
  ASSERT_TRUE(Until([&] { return net_->Closed >= 0; })) << Traces() << Said();
  EXPECT_EQ(net_->Closed, kResultPinError);
  EXPECT_FALSE(GetAsBoolean(*net_));
  EXPECT_EQ(driver_->State(), TNodProtocolHayes::kNil);
  EXPECT_EQ(Traces().find("1234"), std::string::npos);
}

TEST_F(Hayes, ThreeCharacterPinIsNotSent) {
  Start({"--pin", "4711"}, "471");
  // No +CPIN= goes out: the sequence goes on with &D0 (the SIM stays locked, the modem answers anyway).
  ASSERT_TRUE(SimSaid("cmd AT&D0")) << Said();
  EXPECT_EQ(Said().find("AT+CPIN="), std::string::npos);
}

TEST_F(Hayes, DialConnectHandsTheLineToPpp) {
  Start();
  ASSERT_TRUE(Idle()) << Said();
  ASSERT_TRUE(driver_->Dial("0123"));
  EXPECT_FALSE(driver_->Dial("0124"));  // one number at a time
  ASSERT_TRUE(Until([&] { return net_->PppRunning; })) << Traces() << Said();
  EXPECT_NE(Said().find("cmd ATD0123"), std::string::npos);
  EXPECT_TRUE(driver_->IsConnected() || !driver_->Running());
  // What the peer sends after CONNECT reaches PPP, and PPP's bytes reach the peer.
  ASSERT_TRUE(Until([&] { return net_->PppBytes.find("\x7E\xFF\x7D\x23\xC0") != std::string::npos; }))
      << net_->PppBytes.size();
  net_->Port()->PutString("\x7E\xFF\x03\xC0\x21\x7E");
  EXPECT_TRUE(SimSaid("ppp-rx 7EFF03C0217E")) << Said();
}

TEST_F(Hayes, BusyAndNoCarrierSetTheCallStatusAndEndTheCall) {
  struct Case {
    const char* Number;
    uint8_t Status;
    const char* Letters;
  };
  const Case cases[] = {{"0125", kResultBusy, "V."}, {"0126", kResultNoConnexion, "VX"}};
  Start();
  for (const Case& c : cases) {
    ASSERT_TRUE(Idle()) << Said();
    ASSERT_TRUE(driver_->Dial(c.Number));
    ASSERT_TRUE(Until([&] { return driver_->State() == TNodProtocolHayes::kWDial; }));
    EXPECT_EQ(driver_->GetStatusLetters()[0], 'A');
    ASSERT_TRUE(Until([&] { return driver_->CallStatus() == c.Status; })) << c.Number << Traces();
    EXPECT_EQ(driver_->GetStatusLetters(), std::string("A") + c.Letters[1]);
    // Not connected within 60 s: the link ends with 9 and the network starts the driver again.
    ASSERT_TRUE(Until([&] { return net_->Closed == kResultNoConnexion; })) << Traces();
    net_->Closed = -1;
    net_->BeginLink();
  }
}

TEST_F(Hayes, AnswersARing) {
  Start();
  ASSERT_TRUE(Idle()) << Said();
  Inject("ring");
  ASSERT_TRUE(Until([&] { return net_->PppRunning; })) << Traces() << Said();
  EXPECT_TRUE(net_->IsIncomingCall());
  EXPECT_EQ(Said().find("cmd ATD"), std::string::npos);
}

TEST_F(Hayes, RefusesNumbersWithOtherThanDialCharacters) {
  Start();
  ASSERT_TRUE(Idle()) << Said();
  for (const char* number : {"0123\rATH", "0123;+CFUN=0", "01\"23", "01 23"}) {
    EXPECT_FALSE(driver_->Dial(number)) << number;
    EXPECT_EQ(driver_->LastAnswer(), GetText(kTextHayesBadNumber));
    EXPECT_EQ(driver_->CallStatus(), kResultErrorParam);
  }
  EXPECT_TRUE(driver_->PendingNumber().empty());
  rig_.RunMs(2000);
  EXPECT_FALSE(SimSaid("cmd ATD", 5));
}

TEST_F(Hayes, SendsAnSmsJobAndCountsIt) {
  Start();
  TModemSmsServices& sms = net_->SmsServices();
  sms.SetTxEnabled(true);
  ASSERT_TRUE(Idle()) << Said();
  ASSERT_TRUE(sms.CanQueueSms());
  TSmsRecord job;
  job.SetRecipient("+1234567");
  job.SetText("hello");
  int32_t ticket = sms.QueueSms(job);
  EXPECT_EQ(ticket, 1);
  EXPECT_FALSE(sms.CanQueueSms());
  EXPECT_EQ(sms.QueueSms(job), 0);
  ASSERT_TRUE(SimSaid("pdu 0011000791214365F70000B005E8329BFD06 length 17")) << Said() << Traces();
  ASSERT_TRUE(Until([&] { return sms.GetSmsResult(ticket) == TNodProtocolHayes::kJobSent; }));
  EXPECT_EQ(sms.TxCount(), 1u);
  sms.CancelSms(ticket);
  EXPECT_EQ(ticket, 0);
  EXPECT_TRUE(sms.CanQueueSms());
  int32_t stale = 1;
  EXPECT_EQ(sms.GetSmsResult(stale), TNodProtocolHayes::kJobTimeOut);
  EXPECT_EQ(stale, 0);
}

TEST_F(Hayes, FourErrorsEndTheJobWithFailedAndABadNumberIsNotSent) {
  Start({"--cms-errors", "4"});
  TModemSmsServices& sms = net_->SmsServices();
  sms.SetTxEnabled(true);
  ASSERT_TRUE(Idle()) << Said();
  TSmsRecord job;
  job.SetRecipient("0612");
  job.SetText("x");
  int32_t ticket = sms.QueueSms(job);
  ASSERT_TRUE(Until([&] { return sms.GetSmsResult(ticket) == TNodProtocolHayes::kJobFailed; })) << Traces();
  EXPECT_EQ(sms.TxCount(), 0u);
  size_t sent = 0;
  for (size_t at = 0; (at = Said().find("pdu ", at)) != std::string::npos; ++at) ++sent;
  EXPECT_EQ(sent, 4u);
  sms.CancelSms(ticket);
  // A number with a CR or ';' never reaches the modem: the job fails at once.
  ASSERT_TRUE(Idle());
  job.SetRecipient("0612\r;ATD");
  ticket = sms.QueueSms(job);
  ASSERT_TRUE(Until([&] { return sms.GetSmsResult(ticket) == TNodProtocolHayes::kJobFailed; }));
  EXPECT_EQ(Said().find("AT+CMGF=0;+CMGS=", Said().rfind("pdu ") + 4), std::string::npos);
}

TEST_F(Hayes, ReadsMessagesIntoTheSmsScriptResourceOneAtATime) {
  Start({"--sms", kPduHow, "--sms", kPduHello});
  auto* r = static_cast<TNodRessScriptSMS*>(rig_.AddResource("S", nullptr, ClassTNodRessScriptSMS));
  static_cast<TNodAlias*>(r->ChildById(TNodRessScriptSMS::kNet))->SetPath(net_->GetPath());
  ASSERT_EQ(r->Network(), net_);
  ASSERT_TRUE(Until([&] { return r->MessageWaiting(); })) << Traces() << Said();
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxAdd), "+31641600986");
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxInfo), "How are you?");
  EXPECT_EQ(GetChildLong(*r, TNodRessScriptSMS::kRxCount), 1);
  EXPECT_FALSE(GetChildText(*r, TNodRessScriptSMS::kRxDate).empty());
  ASSERT_TRUE(SimSaid("deleted 1")) << Said();
  EXPECT_EQ(net_->SmsServices().RxCount(), 1u);
  // The second waits on the SIM while the first is not acknowledged.
  rig_.RunMs(30000);
  EXPECT_EQ(Said().find("CMGR=2"), std::string::npos);
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxInfo), "How are you?");
  SetChildBoolean(*r, TNodRessScriptSMS::kRxAck, true);
  EXPECT_FALSE(r->MessageWaiting());
  ASSERT_TRUE(Until([&] { return r->MessageWaiting(); })) << Said();
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxAdd), "0612");
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxInfo), "hello");
  EXPECT_TRUE(SimSaid("deleted 2"));
}

// The reception time is kept in UTC and shown in the site's time: 10:00 UTC in July is 12:00 in zone 1 with
// summer time; a date written to RxDate is read as the site's time too.
TEST_F(Hayes, TheReceptionTimeIsShownInTheSitesTime) {
  const TLocalZone zone(1, true);
  rig_.Clock().SetUtcSecs(EncodeDateTime(2026, 7, 1, 10, 0, 0));
  Start({"--sms", kPduHow});
  auto* r = static_cast<TNodRessScriptSMS*>(rig_.AddResource("S", nullptr, ClassTNodRessScriptSMS));
  static_cast<TNodAlias*>(r->ChildById(TNodRessScriptSMS::kNet))->SetPath(net_->GetPath());
  ASSERT_TRUE(Until([&] { return r->MessageWaiting(); })) << Traces() << Said();
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxDate).substr(0, 10), "2026070112");
  SetChildText(*r, TNodRessScriptSMS::kRxDate, "20261224183000");
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxDate), "20261224183000");
}

TEST_F(Hayes, ModuleBusyOnResetRetriesTheResetAndAStormEndsInAFullReset) {
  Start({"--cme515", "2"});
  ASSERT_TRUE(Idle()) << Traces() << Said();
  size_t resets = 0;
  for (size_t at = 0; (at = Said().find("cmd ATZ\n", at)) != std::string::npos; ++at) ++resets;
  EXPECT_EQ(resets, 3u);  // twice busy, then OK
  // 60 busy errors in a row while idle: a full reset (AT+CFUN=1) after the sixteenth, and the trace keeps one
  // line of the storm a second.
  std::string storm;
  for (int i = 0; i < 60; ++i) storm += "\r\n+CME ERROR: 515\r\n";
  Inject(storm);
  ASSERT_TRUE(SimSaid("cmd AT+CFUN=1")) << Traces();
  size_t traced = 0;
  for (const auto& t : net_->Traces) traced += t.find("+CME ERROR: 515") != std::string::npos;
  EXPECT_LT(traced, 10u);
  EXPECT_TRUE(Idle()) << Traces();
}

}  // namespace
}  // namespace modem_test
