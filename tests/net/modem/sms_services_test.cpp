// The modem network's SMS services without a driver (stack, tickets, letters) and the SMS script resource:
// its sender filter, the refusal of a second message while one waits, and its sending side (TxSend, TxBusy,
// TxAck, TxNak, TxMax) against a network whose driver is the AT-modem simulator.
#include "net/modem/sms_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kernel/version.h"
#include "net/modem/hayes.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tests/net/modem/modem_net.h"

namespace modem_test {
namespace {

// The rig holds a modem network and no protocol node, so nothing can carry a message. CanQueueSms
// is then false, QueueSms hands back 0 where a ticket would be, and asking for a result answers
// kResultFull.
TEST(ModemSmsServices, WithoutDriverOrSendingNothingIsQueued) {
  TResourceRig rig;
  auto* net = static_cast<TModemTestNet*>(rig.Add(ClassTModemTestNet, "Modem"));
  TModemSmsServices& sms = net->SmsServices();
  EXPECT_EQ(sms.GetModemStatusLetters(), "VX");
  TSmsRecord record;
  record.SetRecipient("0612");
  EXPECT_FALSE(sms.CanQueueSms());
  EXPECT_EQ(sms.QueueSms(record), 0);
  // The ticket starts at 5 so that the checks for 0 prove that GetSmsResult, and then CancelSms,
  // write back through their argument.
  int32_t ticket = 5;
  EXPECT_EQ(sms.GetSmsResult(ticket), kResultFull);
  EXPECT_EQ(ticket, 0);
  ticket = 5;
  sms.CancelSms(ticket);
  EXPECT_EQ(ticket, 0);
  // The stack: refused while sending is off; "empty" while off even when it holds messages.
  EXPECT_FALSE(sms.PushSms(record));
  // The stack depends on the sending switch and not on a driver: the same PushSms that was just
  // refused now succeeds.
  sms.SetTxEnabled(true);
  EXPECT_TRUE(sms.PushSms(record));
  EXPECT_FALSE(sms.IsSmsStackEmpty());
  EXPECT_EQ(sms.StackCount(), 1u);
  sms.SetTxEnabled(false);
  EXPECT_TRUE(sms.IsSmsStackEmpty());
  TSmsRecord out;
  EXPECT_FALSE(sms.PopSms(out));
  sms.CountSmsReceived();
  sms.CountSmsSent();
  EXPECT_EQ(sms.RxCount(), 1u);
  EXPECT_EQ(sms.TxCount(), 1u);
  sms.ResetSmsCounters();
  EXPECT_EQ(sms.RxCount() + sms.TxCount(), 0u);
}

TEST(SmsScriptResource, FiltersSendersAndKeepsOneMessageUntilAcknowledged) {
  TResourceRig rig;
  auto* r = static_cast<TNodRessScriptSMS*>(rig.AddResource("S", nullptr, ClassTNodRessScriptSMS));
  // Other checks reach the children by id, so this loop is what pins their names.
  for (const char* name :
       {"Net", "RxFilter", "RxAck", "RxReady", "RxAdd", "RxInfo", "RxDate", "RxCount", "TxAdd", "TxInfo",
        "TxSend", "TxCount", "TxBusy", "TxAck", "TxNak", "TxMax", "Script"})
    EXPECT_NE(r->FindChildByName(name), nullptr) << name;
  SetChildText(*r, TNodRessScriptSMS::kRxFilter, " 1 23 ");
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxFilter), "123");
  struct Case {
    const char* Sender;
    bool Accepted;
  };
  // The spaces of the filter are dropped when it is stored, and a sender passes when its end
  // equals what remains. With "123", "1234" fails because it only begins with it, "23" is too
  // short, and "x123" passes on its last three characters.
  const Case cases[] = {
      {"+33 600 000 123", true}, {"1234", false}, {"23", false}, {"123", true}, {"x123", true}};
  for (const Case& c : cases) EXPECT_EQ(r->SenderMatchesFilter(c.Sender), c.Accepted) << c.Sender;

  TSmsRecord m;
  m.SetRecipient("+33 600 000 123");
  m.SetText("first");
  EXPECT_FALSE(r->ReceiveSMS(m));  // no time: refused
  // The time is the only difference from the record refused just above.
  m.SetField(800000000);
  EXPECT_TRUE(r->ReceiveSMS(m));
  EXPECT_TRUE(GetChildBoolean(*r, TNodRessScriptSMS::kRxReady));
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxAdd), "+33600000123");
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxInfo), "first");
  // RxReady is still true from the first message, so the second is refused and RxInfo must keep
  // the first text.
  m.SetText("second");
  EXPECT_FALSE(r->ReceiveSMS(m));
  EXPECT_EQ(GetChildText(*r, TNodRessScriptSMS::kRxInfo), "first");
  // Raising RxAck lowers RxReady, which makes room for the next message.
  SetChildBoolean(*r, TNodRessScriptSMS::kRxAck, true);
  EXPECT_FALSE(GetChildBoolean(*r, TNodRessScriptSMS::kRxReady));
  EXPECT_TRUE(r->ReceiveSMS(m));
  // Two messages were accepted; the refusals for a missing time and for a waiting message are not
  // counted.
  EXPECT_EQ(GetChildLong(*r, TNodRessScriptSMS::kRxCount), 2);
  m.SetRecipient("4567");
  // Lowering and raising RxAck acknowledges the second message, so the refusal below comes from
  // the filter: "4567" does not end in "123".
  SetChildBoolean(*r, TNodRessScriptSMS::kRxAck, false);
  SetChildBoolean(*r, TNodRessScriptSMS::kRxAck, true);
  EXPECT_FALSE(r->ReceiveSMS(m));  // filtered out
}

// Runs a real Hayes driver on the near end of a pseudo-terminal pair while the simulator process
// answers on the far end. A test calls Start first, then Send, and waits with Until.
class SmsScriptLive : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    control_ = std::filesystem::temp_directory_path() / ("sms-sim-" + std::to_string(getpid()));
    std::filesystem::create_directories(control_);
  }
  void TearDown() override {
    // The simulator was given this directory, so it is stopped before the directory is removed.
    sim_.Stop(5);
    std::filesystem::remove_all(control_);
  }
  void Start(std::vector<std::string> options) {
    ASSERT_TRUE(pair_.Ready());
    std::vector<std::string> args = {"/usr/bin/python3",
                                     ORVO_TEST_SOURCE_DIR "/tests/net/modem/at_modem_sim.py", pair_.Far(),
                                     control_.string()};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(sim_.Start(args));
    // The line is opened only after the simulator has reported that it is ready.
    ASSERT_TRUE(sim_.WaitFor("ready"));
    net_ = static_cast<TModemTestNet*>(rig_.Add(ClassTModemTestNet, "Modem"));
    driver_ = static_cast<TNodProtocolHayes*>(rig_.Add(ClassTNodProtocolHayes, "Hayes", net_));
    // With sending off, the SMS services refuse messages.
    net_->SmsServices().SetTxEnabled(true);
    ASSERT_TRUE(net_->OpenLine(pair_.Near()));
    net_->BeginLink();
    r_ = static_cast<TNodRessScriptSMS*>(rig_.AddResource("S", nullptr, ClassTNodRessScriptSMS));
    // The alias ties the script resource to the network that must carry its messages.
    static_cast<TNodAlias*>(r_->ChildById(TNodRessScriptSMS::kNet))->SetPath(net_->GetPath());
    SetChildText(*r_, TNodRessScriptSMS::kTxAdd, "+1234567");
    SetChildText(*r_, TNodRessScriptSMS::kTxInfo, "hello");
    // Waiting for an idle modem keeps the link's opening exchange out of what the test observes.
    ASSERT_TRUE(Until([&] { return driver_->IsModemIdle(); }));
  }
  template <class F>
  bool Until(F done, int seconds = 120) {
    return RunUntil(
        *net_, rig_, done, [&] { return InjectionPending(control_); }, seconds);
  }
  // A request is a change of TxSend from false to true. Writing false first makes a repeated call
  // count even when TxSend is still true.
  void Send() {
    SetChildBoolean(*r_, TNodRessScriptSMS::kTxSend, false);
    SetChildBoolean(*r_, TNodRessScriptSMS::kTxSend, true);
  }

  TResourceRig rig_;
  TPtyPair pair_;
  TProcess sim_;
  std::filesystem::path control_;
  // These point to nodes made through rig_; the fixture does not delete them.
  TModemTestNet* net_ = nullptr;
  TNodProtocolHayes* driver_ = nullptr;
  TNodRessScriptSMS* r_ = nullptr;
};

TEST_F(SmsScriptLive, ARisingTxSendSendsAndAcknowledgesAndTxMaxStopsFurtherSends) {
  Start({});
  SetChildLong(*r_, TNodRessScriptSMS::kTxMax, 1);
  Send();
  // TxBusy is awaited before TxAck to prove that the request passes through the busy state.
  ASSERT_TRUE(Until([&] { return GetChildBoolean(*r_, TNodRessScriptSMS::kTxBusy); }));
  ASSERT_TRUE(Until([&] { return GetChildBoolean(*r_, TNodRessScriptSMS::kTxAck); })) << sim_.Output();
  EXPECT_FALSE(GetChildBoolean(*r_, TNodRessScriptSMS::kTxNak));
  EXPECT_FALSE(GetChildBoolean(*r_, TNodRessScriptSMS::kTxBusy));
  EXPECT_EQ(GetChildLong(*r_, TNodRessScriptSMS::kTxCount), 1);
  EXPECT_TRUE(sim_.WaitFor("pdu 0011000791214365F70000B005E8329BFD06", 1));
  // The maximum is reached: the request is dropped and TxAck stays as it was.
  Send();
  // A dropped request gives no event to wait for, so the rig runs for two seconds before the
  // unchanged state is checked. Ticket 0 means that nothing was queued.
  rig_.RunSeconds(2);
  EXPECT_EQ(r_->Ticket(), 0);
  EXPECT_TRUE(GetChildBoolean(*r_, TNodRessScriptSMS::kTxAck));
  EXPECT_EQ(GetChildLong(*r_, TNodRessScriptSMS::kTxCount), 1);
}

// The simulator is started with an option that makes it answer with errors. The send must end in
// TxNak alone, and TxCount stays 0 because a failed send is not counted.
TEST_F(SmsScriptLive, AFailedSendRaisesTxNak) {
  Start({"--cms-errors", "4"});
  Send();
  ASSERT_TRUE(Until([&] { return GetChildBoolean(*r_, TNodRessScriptSMS::kTxNak); })) << sim_.Output();
  EXPECT_FALSE(GetChildBoolean(*r_, TNodRessScriptSMS::kTxAck));
  EXPECT_EQ(GetChildLong(*r_, TNodRessScriptSMS::kTxCount), 0);
}

}  // namespace
}  // namespace modem_test
