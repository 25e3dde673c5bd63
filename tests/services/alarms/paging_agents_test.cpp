// The pager agents on the manual clock against peers of our own on socat pseudo-terminal pairs: the ESPA
// agent's settings and its calls to tests/net/espa/espa_peer.py on a serial connection (the record of
// address 1234 and text ABC byte for byte, accented letters as their base letters, NAKs that end the action
// with 8 without a retry, a silent paging system that ends each attempt with 13 and is tried again after
// DelayTenta); the TAP agent's settings and its calls through the AT-modem simulator to
// tests/net/tap/tap_peer.py (login, two blocks acknowledged, EOT; even parity; blocks refused three times;
// the centre's ESC EOT), the password kept out of pages and traces.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/dialup/modem_network.h"
#include "net/host/com_network.h"
#include "net/tcpip/ip_node.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/espa_agent.h"
#include "services/alarms/paging_texts.h"
#include "services/alarms/tap_agent.h"
#include "services/journal/journal_ram.h"
#include "services/users/user.h"
#include "testing/alarms.h"
#include "testing/hard.h"
#include "testing/modem_call_fixture.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/values.h"
#include "tree/process/process_root.h"

namespace paging_agents_test {
namespace {

using namespace std::string_literals;

class PagingAgents : public TModemCallFixture {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    TModemCallFixture::SetUp();
    TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
    pump_ = static_cast<TNodRess*>(registry->FindOrCreateChild(&ClassTNodRess, "Pump", true));
    SetAsBoolean(*pump_, true);
    user_ = rig_.AddUser("Bob", "");
    rig_.RunSeconds(4);  // the resource cycle starts at 3 s
  }

  // ---- the line

  // A serial network on the near end of the pair with its connection, Customer of protocol 23, closed.
  TNodConnexion* SerialEspa() {
    static_cast<TMemHard*>(Hard())->Settings["SERIAL.COM8"] = pair_.Near();
    com_ = rig_.Root().FindOrCreateChild(&ClassTNodNetCom, "COM", true);
    AlsoRun(com_);
    com_->SetChildValue(kNetMonitor, Bool(true));
    SetChildText(*com_, kNetComPortSettings, "COM8|9600|N|8|1");
    com_->SetValue(Bool(true));
    com_->RunStage(kNodStageRun);
    auto* cnx = static_cast<TNodConnexion*>(com_->ChildById(kNetComCnx));
    SetChildLong(*cnx, kCnxProtocol, kProtocolEspa);
    SetChildLong(*cnx, kCnxKind, kCnxKindCustomer);
    cnx->SetValue(Bool(true));
    return cnx;
  }
  // A GSM modem network of the hardware node on COM9, with the auto-configuration that hands a direct call
  // to its exchange; the simulator hands the line to the TAP peer after CONNECT.
  void StartModem(const std::vector<std::string>& peer_options) {
    std::vector<std::string> options = {"--data-peer", ORVO_TEST_SOURCE_DIR "/tests/net/tap/tap_peer.py",
                                        "--"};
    options.insert(options.end(), peer_options.begin(), peer_options.end());
    StartSimulator(options);
    MakeModem({.AutoConf = true, .Monitor = true});
  }
  // The ESPA paging system of our own on the far end of the pair (the fixture's simulator process).
  void StartEspaPeer(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/net/espa/espa_peer.py",
                                     pair_.Far()};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(sim_.Start(args));
    ASSERT_TRUE(sim_.WaitFor("ready"));
  }

  bool PeerSaid(const std::string& text) { return SimSaid(text); }
  // The trace ring of the line's network as text.
  std::string Ring() {
    TNod* net = net_ != nullptr ? static_cast<TNod*>(net_) : com_;
    TZODValue v;
    if (net == nullptr || !net->GetChildValue(kNetMonitorExport, v)) return {};
    TBuffer* b = ValueAsBuffer(v);
    return b != nullptr ? std::string(b->View()) : std::string();
  }

  // An apparition event of the pump, to be diffused.
  int32_t PostPumpEvent(const std::string& state) { return PostApparition(*pump_, "Pump", state); }
  TNodAgentTAESPA* EspaAgent(TNodConnexion* cnx) {
    auto* agent = AddAgent<TNodAgentTAESPA>(TNodAgentTAESPA::kClassId);
    SetChildText(*agent, TNodAgentTAESPA::kHyperText, "ABC");
    static_cast<TNodAlias*>(agent->ChildById(TNodAgentTAESPA::kCnx))
        ->SetPath(GetPathFrom(cnx, nullptr, false));
    rig_.Link(*user_, *agent, "1234");
    return agent;
  }

  TNod* com_ = nullptr;
  TNodRess* pump_ = nullptr;
  TNodUser* user_ = nullptr;
};

// ---- ESPA

TEST_F(PagingAgents, EspaSettingsHaveTheirDefaultsAndRanges) {
  const int language = CurrentLanguage();
  SetLanguage(kLangEnglish);  // the template takes the table text of the language of creation
  auto* agent = AddAgent<TNodAgentTAESPA>(TNodAgentTAESPA::kClassId);
  SetLanguage(language);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(GetText(agent->Class().Info.NameText), "Media Type -> ESPA 4.4.4");
  EXPECT_EQ(GetChildText(*agent, TNodAgentTAESPA::kHyperText), "^2 <<^8>> Ress: ^4 Status: ^5");
  for (int32_t id : {TNodAgentTAESPA::kInfoBeep, TNodAgentTAESPA::kCall, TNodAgentTAESPA::kSendCount,
                     TNodAgentTAESPA::kPriority})
    EXPECT_EQ(GetChildLong(*agent, id), 1) << id;
  struct {
    int32_t Id;
    int32_t Written;
    int32_t Kept;
  } cases[] = {{TNodAgentTAESPA::kSendCount, 12, 9}, {TNodAgentTAESPA::kSendCount, 0, 1},
               {TNodAgentTAESPA::kCall, -4, 1},      {TNodAgentTAESPA::kCall, 5, 5},
               {TNodAgentTAESPA::kInfoBeep, 10, 10}, {TNodAgentTAESPA::kPriority, 3, 3}};
  for (const auto& c : cases) {
    SetChildLong(*agent, c.Id, c.Written);
    EXPECT_EQ(GetChildLong(*agent, c.Id), c.Kept) << c.Id << " " << c.Written;
  }
  EXPECT_TRUE(agent->NeedsRecipientAddress());
}

TEST_F(PagingAgents, AnEspaCallSendsTheRecordByteForByteAndMarksTheEventSent) {
  TNodConnexion* cnx = SerialEspa();
  StartEspaPeer();
  TNodAgentTAESPA* agent = EspaAgent(cnx);
  const int32_t id = PostPumpEvent("Fault");
  TATActionTAESPA* action = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    action = ActionOf<TATActionTAESPA>(agent);
    return action != nullptr && action->Phase == kActionConfirmed;
  })) << Said()
      << Ring();
  const std::string said = Said();
  EXPECT_NE(said.find("bid\n"), std::string::npos) << said;
  const std::string record =
      "\x01"
      "1\x02"
      "1\x1f"
      "1234\x1e"
      "2\x1f"
      "ABC\x1e"
      "3\x1f"
      "1\x1e"
      "4\x1f"
      "1\x1e"
      "5\x1f"
      "1\x1e"
      "6\x1f"
      "1\x03\x6d"s;
  EXPECT_NE(said.find("record " + StrToHex(record, false)), std::string::npos) << said;
  EXPECT_NE(said.find("bcc ok"), std::string::npos);
  ASSERT_TRUE(RunUntil([&] { return PeerSaid("eot"); }, 10)) << Said();
  EXPECT_EQ(action->EventId(), id);
  EXPECT_GE(user_->LastEventIdTx(), id);
  ASSERT_TRUE(RunUntil([&] { return cnx->Status() == kCnxClosed; }, 10));
}

TEST_F(PagingAgents, ABarInTheEspaTextStaysInTheTextField) {
  TNodConnexion* cnx = SerialEspa();
  StartEspaPeer();
  TNodAgentTAESPA* agent = EspaAgent(cnx);
  SetChildText(*agent, TNodAgentTAESPA::kHyperText, "A|B^RC");
  PostPumpEvent("Fault");
  ASSERT_TRUE(RunUntil([&] { return PeerSaid("bcc ok"); })) << Said();
  const std::string said = Said();
  EXPECT_NE(said.find("field 2=" + StrToHex("A|BC", false)), std::string::npos) << said;
  EXPECT_NE(said.find("field 3=31\nfield 4=31\nfield 5=31\nfield 6=31\n"), std::string::npos) << said;
}

// The link carries the 7-bit code: accented letters go as their base letters, other signs above 0x7F (the
// euro sign here) as a blank, and the paging system takes the record.
TEST_F(PagingAgents, AccentedLettersReachThePagingSystemAsTheirBaseLetters) {
  TNodConnexion* cnx = SerialEspa();
  StartEspaPeer();
  TNodAgentTAESPA* agent = EspaAgent(cnx);
  SetChildText(*agent, TNodAgentTAESPA::kHyperText,
               "\xC9t\xE9: \xC7"
               "a co\xFBte 5\x80 \xE0 No\xEBl");
  TATActionTAESPA* action = nullptr;
  PostPumpEvent("Fault");
  ASSERT_TRUE(RunUntil([&] {
    action = ActionOf<TATActionTAESPA>(agent);
    return action != nullptr && action->Phase == kActionConfirmed;
  })) << Said()
      << Ring();
  const std::string said = Said();
  EXPECT_NE(said.find("field 2=" + StrToHex("Ete: Ca coute 5  a Noel", false) + "\n"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("eight-bit"), std::string::npos) << said;
}

TEST_F(PagingAgents, ThreeNaksEndTheEspaActionWithErrorParamWithoutRetry) {
  TNodConnexion* cnx = SerialEspa();
  StartEspaPeer({"--nak-records", "--reason", "3"});
  TNodAgentTAESPA* agent = EspaAgent(cnx);
  SetChildLong(*agent, TNodAgentTelegestion::kMaxTenta, 3);
  SetChildLong(*agent, TNodAgentTelegestion::kDelayTenta, 10);
  TNodPropUserDiffArg* arg = nullptr;
  for (TNod* n = user_->FirstChild(); n != nullptr && arg == nullptr; n = n->NextSibling())
    arg = dynamic_cast<TNodPropUserDiffArg*>(n);
  PostPumpEvent("Fault");
  TATActionTAESPA* action = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    action = ActionOf<TATActionTAESPA>(agent);
    return action != nullptr && action->Phase == kActionFailed;
  })) << Said()
      << Ring();
  EXPECT_EQ(action->Result, kResultErrorParam);
  EXPECT_EQ(action->StepFlags[0], kStepFailed);
  RunUntil([] { return false; }, 15);       // past DelayTenta
  EXPECT_EQ(action->Phase, kActionFailed);  // not retried
  EXPECT_EQ(action->Result, kResultErrorParam);
  const std::string said = Said();
  size_t records = 0;
  for (size_t at = said.find("record "); at != std::string::npos; at = said.find("record ", at + 1))
    ++records;
  EXPECT_EQ(records, 3u) << said;
  EXPECT_NE(Ring().find("<Nak> Message invalide"), std::string::npos) << Ring();
}

TEST_F(PagingAgents, ASilentPagingSystemEndsEachAttemptWithTimeOutAndIsCalledAgain) {
  TNodConnexion* cnx = SerialEspa();
  StartEspaPeer({"--silent"});
  TNodAgentTAESPA* agent = EspaAgent(cnx);
  SetChildLong(*agent, TNodAgentTelegestion::kMaxTenta, 3);
  SetChildLong(*agent, TNodAgentTelegestion::kDelayTenta, 20);
  PostPumpEvent("Fault");
  TATActionTAESPA* action = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    action = ActionOf<TATActionTAESPA>(agent);
    return action != nullptr && action->Phase == kActionRetryWait;
  })) << Said()
      << Ring();
  EXPECT_EQ(action->Attempts, 1);
  EXPECT_EQ(action->StepFlags[0], kStepFailed);
  const std::string said = Said();
  size_t bids = 0;
  for (size_t at = said.find("bid\n"); at != std::string::npos; at = said.find("bid\n", at + 1)) ++bids;
  EXPECT_EQ(bids, 3u) << said;
  ASSERT_TRUE(RunUntil([&] { return PeerSaid("eot"); }, 5)) << Said();
  const size_t before = Said().size();
  // After DelayTenta the connection is opened again: a fourth bid.
  ASSERT_TRUE(RunUntil([&] { return SaidNow().find("bid\n", before) != std::string::npos; }, 40)) << Said();
  EXPECT_EQ(action->Phase, kActionInitializing);
}

// ---- TAP

TNodATARTCMessTAP* TapAgent(TAlarmRig& rig, TNodUser& user, bool eight_bits, const std::string& text) {
  auto* agent = dynamic_cast<TNodATARTCMessTAP*>(rig.Folder().CreateAgent(TNodATARTCMessTAP::kClassId));
  if (agent == nullptr) return nullptr;
  SetAsBoolean(*agent, true);
  SetChildText(*agent, TNodAgentTARTC::kPhoneNumber, "0123");
  SetChildText(*agent, TNodATARTCMess::kHyperText, text);
  SetChildBoolean(*agent, TNodATARTCMessTAP::kParity, eight_bits);
  SetChildText(*agent, TNodATARTCMessTAP::kPSW, "s3cr3t");
  SetChildLong(*agent, TNodAgentTelegestion::kDelayWDExch, 1);
  rig.Link(user, *agent, "123");
  return agent;
}

TEST_F(PagingAgents, TapSettingsKeepThePasswordOffThePage) {
  auto* agent = TapAgent(rig_, *user_, true, "AB");
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(GetText(agent->Class().Info.NameText), "Media Type -> TAP");
  EXPECT_EQ(agent->ProtocolNumber(), kProtocolTap);
  EXPECT_EQ(agent->Password(), "s3cr3t");
  EXPECT_EQ(GetChildText(*agent, TNodATARTCMessTAP::kPSW), "");  // pages and exports read it blank
  SetChildText(*agent, TNodATARTCMessTAP::kPSW, "");             // a blank post keeps it
  EXPECT_EQ(agent->Password(), "s3cr3t");
  SetChildText(*agent, TNodATARTCMessTAP::kPSW, std::string(40, 'p'));
  EXPECT_EQ(agent->Password(), std::string(31, 'p'));
  EXPECT_TRUE(agent->NeedsRecipientAddress());
}

TEST_F(PagingAgents, ATapCallLogsInSendsTwoBlocksAndHangsUp) {
  StartModem({"--password", "s3cr3t"});
  auto* agent = TapAgent(rig_, *user_, true, "AB");
  const int32_t first = PostPumpEvent("Fault");
  const int32_t second = PostPumpEvent("Fault again");
  TATActionTeleAlarmRTC* call = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    call = ActionOf<TATActionTeleAlarmRTC>(agent);
    return call != nullptr && call->Phase == kActionConfirmed;
  })) << Said()
      << Ring();
  const std::string said = Said();
  const std::string block =
      "\x02"
      "123\r"
      "AB\r"
      "\x03"
      "138\r"s;
  // CR, "ID=", the login, the go-ahead, two blocks acknowledged, EOT.
  const std::vector<std::string> order = {"cmd ATD0123",
                                          "cr\n",
                                          "login ok",
                                          "block-raw " + StrToHex(block, false),
                                          "block-raw " + StrToHex(block, false),
                                          "eot"};
  size_t at = 0;
  for (const std::string& s : order) {
    const size_t found = said.find(s, at);
    ASSERT_NE(found, std::string::npos) << s << "\n" << said;
    at = found + 1;
  }
  EXPECT_EQ(said.find("sum=bad"), std::string::npos);
  EXPECT_GE(user_->LastEventIdTx(), second);
  EXPECT_GE(second, first);
  const std::string ring = Ring();
  EXPECT_NE(ring.find("<ESC><PG1>****<CR>"), std::string::npos) << ring;
  EXPECT_NE(ring.find("<ESC>[p<CR>"), std::string::npos) << ring;
  EXPECT_EQ(ring.find("s3cr3t"), std::string::npos) << ring;
  EXPECT_EQ(ring.find(StrToHex("s3cr3t", false)), std::string::npos) << ring;
}

TEST_F(PagingAgents, WithoutEightBitParityEveryByteCarriesEvenParity) {
  StartModem({"--parity", "even"});
  auto* agent = TapAgent(rig_, *user_, false, "C");
  PostPumpEvent("Fault");
  ASSERT_TRUE(RunUntil([&] { return PeerSaid("eot"); })) << Said() << Ring();
  const std::string said = Said();
  EXPECT_EQ(said.find("parity-error"), std::string::npos) << said;
  // STX 0x82, "1" 0xB1, "2" 0xB2, "3" 0x33, CR 0x8D, "C" 0xC3 ...
  EXPECT_NE(said.find("block-raw 82B1B2338DC38D03"), std::string::npos) << said;
  EXPECT_NE(said.find("sum=ok"), std::string::npos) << said;
  (void)agent;
}

TEST_F(PagingAgents, ACentreThatRefusesOrHangsUpEndsTheCallAsRefused) {
  struct {
    const char* Blocks;
    size_t Sent;
    const char* Trace;
  } cases[] = {{"nak", 3, "<NACK>"}, {"rs", 3, "<NACK>"}, {"kick", 1, "Deconnexion du Serveur"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Blocks);
    const size_t from = sim_.Output().size();  // the output of the earlier cases' peers stays in front
    StartModem({"--blocks", c.Blocks});
    auto* agent = TapAgent(rig_, *user_, true, "AB");
    SetChildLong(*agent, TNodAgentTelegestion::kMaxTenta, 1);
    const int32_t id = PostPumpEvent(std::string("Fault ") + c.Blocks);
    TATActionTeleAlarmRTC* call = nullptr;
    ASSERT_TRUE(RunUntil([&] {
      call = ActionOf<TATActionTeleAlarmRTC>(agent);
      return call != nullptr && call->StepFlags[0] == kStepFailed;
    })) << Said()
        << Ring();
    const std::string said = Said().substr(from);
    size_t blocks = 0;
    for (size_t at = said.find("block-raw"); at != std::string::npos; at = said.find("block-raw", at + 1))
      ++blocks;
    EXPECT_EQ(blocks, c.Sent) << said;
    EXPECT_NE(Ring().find(c.Trace), std::string::npos) << Ring();
    EXPECT_LT(user_->LastEventIdTx(), id);
    // The next case starts on a fresh line.
    sim_.Stop(5);
    agent->Destroy();
    net_->Destroy();
    net_ = nullptr;
    user_->MarkEventSent(id);
  }
}

}  // namespace
}  // namespace paging_agents_test
