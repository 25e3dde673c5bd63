// The data-center client on the manual clock, its connections stood in for by connection nodes that open
// at once and whose HTTP events the test plays: the call states and the failover between the four
// connections, the resend of a body whose answer was lost, the size rules of a body, the answers that fail
// a try, the call reasons and the unit without a ZID.
#include "services/zep_client/zep_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/exchange_elements.h"
#include "kernel/identity.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/http_client/http_client.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "resources/zep_records.h"
#include "services/remote_admin/admin_companion.h"
#include "services/remote_admin/admin_resource.h"
#include "testing/process_state.h"
#include "testing/resources.h"

namespace zep_client_test {

// 2026-12-19 12:00:00 UTC.
constexpr int32_t kStart = 851428800;

// A TCP connection that opens without a network: its session is played by the test.
class TPlayedCnx : public TNodConnexionTCP {
 public:
  const TNodClass& Class() const override;
  void Open() override { ++Opens; }
  int Opens = 0;
};
ORVO_NOD_CLASS_DEFINE(TPlayedCnx, TNodConnexionTCP, NodInfoDefault(kKindBoolean, 0));

// A sender of published points: it has data for the first Begin calls and writes an element of the size.
class TSender : public TExchangeHandler {
 public:
  bool HandleExchangeEvent(TExchangeEvent& event) override {
    event.Status = kExchangeModePoint;
    Events.push_back(event.Kind);
    switch (event.Kind) {
      case kExchangeBegin:
        return Begin-- > 0;
      case kExchangeMore:
        return More-- > 0;
      case kExchangeBuild:
        event.Item->Kind = kZepPTVAL;
        event.Item->Header = "ZPT_00000001|";
        event.Item->Body.AppendStr(std::string(Size, 'x'));
        return false;
      case kExchangeReply:
        Replies.push_back(event.Item->Status);
        return false;
      default:
        return false;
    }
  }
  int Count(uint8_t kind) const { return static_cast<int>(std::count(Events.begin(), Events.end(), kind)); }
  int Begin = 1;
  int More = 0;
  size_t Size = 10;
  std::vector<uint8_t> Events;
  std::vector<std::string> Replies;
};

// A parsed body: its elements' commands, IDs, status fields and arguments.
struct TElements {
  std::vector<TZepCommand> List;
  size_t Count(uint8_t command) const {
    return static_cast<size_t>(
        std::count_if(List.begin(), List.end(), [&](const TZepCommand& c) { return c.Command == command; }));
  }
};
TElements Parse(const std::string& text) {
  TElements out;
  TBuffer body;
  body.AppendStr(text);
  body.Seek(0);
  TBuffer data;
  TZepCommand cmd;
  cmd.Data = &data;
  while (body.ParseZepCmd(cmd)) out.List.push_back(cmd);
  return out;
}

std::string Closing(int status, std::string_view sid) {
  TZepClosing closing;
  closing.Status = status;
  closing.SID = std::string(sid);
  TBuffer body;
  AppendZepClosing(body, closing);
  return std::string(body.View());
}

class ZepClient : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(0);
    saved_identity_ = CurrentIdentity().Id;
    CurrentIdentity().Id = 123;
    rig_ = std::make_unique<TResourceRig>(kStart);
    client_ = ::ZepClient();
    ASSERT_NE(client_, nullptr);
    Set(kZepTopPeriod, 0);
    TZODValue on;
    ValueFromBool(on, true);
    client_->SetValue(on);
    for (int i = 0; i < 4; ++i) {
      cnx_[i] = static_cast<TPlayedCnx*>(rig_->Add(ClassTPlayedCnx, "Cnx" + std::to_string(i + 1)));
    }
    rig_->RunSeconds(11);
  }
  void TearDown() override {
    rig_.reset();
    CurrentIdentity().Id = saved_identity_;
  }
  void Set(int32_t id, int32_t n) {
    TZODValue v;
    ValueFromLong(v, n);
    client_->SetChildValue(id, v);
  }
  // Connections 1..4 as CnxA1, CnxA2, CnxB1, CnxB2.
  void Bind(std::initializer_list<int> which) {
    for (int n : which)
      static_cast<TNodAlias*>(client_->ChildById(kZepCnxA1 + n - 1))->SetPath(cnx_[n - 1]->GetPath());
  }
  // The connection the client opened and now owns, 1..4; 0 when none.
  int Owned() {
    for (int i = 0; i < 4; ++i)
      if (cnx_[i]->OwnerCallback() && cnx_[i]->Status() != kCnxClosed) return i + 1;
    return 0;
  }
  // Runs until the client owns an open connection (or the time is up).
  int RunUntilOwned(double seconds = 5) {
    for (int i = 0; i < seconds * 10; ++i) {
      rig_->RunMs(100);
      const uint8_t state = client_->CallState();
      const bool exchanging = state == 5 || state == 9 || state == 14 || state == 18;
      if (int n = Owned(); n != 0 && exchanging) return n;
    }
    return 0;
  }
  void Event(int n, uint8_t kind, THttpExchange* http = nullptr) {
    TPlayedCnx* cnx = cnx_[n - 1];
    TCnxOwnerCallback callback = cnx->OwnerCallback();
    ASSERT_TRUE(callback);
    if (kind == kSockClosed) cnx->SetStatus(kCnxClosed);
    TSocketExchange exchange;
    if (http != nullptr) WriteHttpExchange(exchange, *http);
    callback(cnx, nullptr, exchange, kind);
    if (http != nullptr) *http = ReadHttpExchange(exchange);
  }
  // The request the client writes on connection n: its header and body.
  std::string Request(int n, std::string* header = nullptr) {
    TBuffer head, body;
    THttpExchange http;
    http.RequestHeader = &head;
    http.RequestBody = &body;
    http.EventCode = THttpExchange::kEventRequest;
    Event(n, kSockProtocolEvent, &http);
    http.EventCode = THttpExchange::kEventBody;
    Event(n, kSockProtocolEvent, &http);
    if (header != nullptr) *header = std::string(head.View());
    return std::string(body.View());
  }
  // The client's answer to the body: the phase it asks for (another request or the end).
  uint8_t Answer(int n, const std::string& text, int32_t content_length = -1) {
    TBuffer body;
    body.AppendStr(text);
    THttpExchange http;
    http.ResponseBody = &body;
    http.ContentLength = content_length >= 0 ? content_length : static_cast<int32_t>(text.size());
    http.EventCode = THttpExchange::kEventComplete;
    Event(n, kSockProtocolEvent, &http);
    return http.Phase;
  }
  // One whole exchange on the connection the client opens next: attach, request, answer, close.
  int Exchange(const std::string& answer) {
    const int n = RunUntilOwned();
    if (n == 0) return 0;
    Event(n, kSockAttached);
    Request(n);
    if (Answer(n, answer) == THttpExchange::kPhaseEnd) Event(n, kSockClosed);
    return n;
  }
  void CallNow() { client_->RaiseReason(kZepReasonAll); }

  TKeptProcessState kept_;
  int32_t saved_identity_ = 0;
  std::unique_ptr<TResourceRig> rig_;
  TNodZEPCustomerRess* client_ = nullptr;
  TPlayedCnx* cnx_[4] = {};
};

TEST_F(ZepClient, IsTheRegistrysOneClientAndTheRunningExchangeClient) {
  EXPECT_EQ(client_->GetName(), "RZEPCust");
  EXPECT_EQ(RunningExchangeClient(), client_);
  // Its failures show in its statuses and witness: no Fault pin to link.
  auto* fault = dynamic_cast<TNodPropIO*>(client_->ChildById(kRessFault));
  ASSERT_NE(fault, nullptr);
  EXPECT_FALSE(fault->Shown());
}

// One picture for one data center, another (taller) for a data center with a backup.
TEST_F(ZepClient, ItsPictureSaysWhetherABackupDataCenterIsCalled) {
  struct TCase {
    uint8_t Mode;
    uint32_t Picture;
    int32_t Height;
  } cases[] = {{kZepSideAOnly, 992870, 20}, {kZepSideBBackup, 992871, 26}, {kZepBothSides, 992871, 26}};
  for (const TCase& c : cases) {
    Set(kZepDCMode, c.Mode);
    TKindRecord record;
    client_->GetKindRecord(record);
    EXPECT_EQ(client_->GetCurrentPicture(), c.Picture) << int(c.Mode);
    EXPECT_EQ(record.Picture, c.Picture) << int(c.Mode);
    EXPECT_EQ(record.GridWidth, 27);
    EXPECT_EQ(record.GridHeight, c.Height) << int(c.Mode);
    // The picture is one of the program's embedded files.
    EXPECT_GT(EmbeddedFileSize(static_cast<int32_t>(c.Picture)), 0u) << c.Picture;
  }
}

TEST_F(ZepClient, AnAnsweredCallSendsTheBirthElementAndEndsOk) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  CallNow();
  const int n = RunUntilOwned();
  ASSERT_EQ(n, 1);
  Event(1, kSockAttached);
  std::string header;
  const TElements body = Parse(Request(1, &header));
  EXPECT_EQ(header.substr(0, 36), "POST /orvo/ZEPServer HTTP/1.1\r\nAccep");
  ASSERT_GE(body.List.size(), 1u);
  EXPECT_EQ(body.List[0].Command, kZepZID);
  TZepIdentity identity;
  ASSERT_TRUE(ParseZepIdentity(body.List[0].Argument, identity));
  EXPECT_EQ(identity.ZID, 123);
  EXPECT_TRUE(client_->Connected());
  EXPECT_EQ(Answer(1, Closing(1, "S1")), THttpExchange::kPhaseEnd);
  Event(1, kSockClosed);
  rig_->RunMs(300);
  EXPECT_EQ(client_->CallState(), 1);
  EXPECT_EQ(client_->Counter(kZepDCAExchange), 1);
  EXPECT_EQ(client_->Counter(kZepDCAStatus), 1);
  EXPECT_EQ(client_->GetStateText(), GetText(kTextZepIdle) + " (" + GetText(kTextZepLastOk) + ")");
}

// TentaA 3 with both A connections failing runs A1, A2, A1, then side B; DCAError is 3.
TEST_F(ZepClient, FailedTriesAlternateOnSideAThenFallBackToSideB) {
  Bind({1, 2, 3});
  CallNow();
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    const int n = RunUntilOwned();
    order.push_back(n);
    if (n == 0) break;
    Event(n, kSockAttached);
    Request(n);
    Answer(n, "garbage");
    Event(n, kSockClosed);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(Exchange(Closing(1, "S")), 3);
  rig_->RunMs(300);
  EXPECT_EQ(client_->Counter(kZepDCAError), 3);
  EXPECT_EQ(client_->Counter(kZepDCAStatus), 2);
  EXPECT_EQ(client_->Counter(kZepDCBStatus), 1);
  EXPECT_EQ(client_->CallState(), 1);
  const auto& events = rig_->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().State.View(), GetText(kTextZepBackupUsed));
}

TEST_F(ZepClient, WithoutAUsableConnectionOnSideAOnlyTheCallGoesBackToIdle) {
  Set(kZepDCMode, kZepSideAOnly);
  CallNow();
  rig_->RunSeconds(3);
  EXPECT_EQ(client_->CallState(), 1);
  EXPECT_EQ(Owned(), 0);
}

TEST_F(ZepClient, ABusyConnectionKeepsTheClientOpening) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  cnx_[0]->SetStatus(kCnxOpening);
  CallNow();
  rig_->RunSeconds(3);
  EXPECT_EQ(client_->CallState(), 4);
  cnx_[0]->SetStatus(kCnxClosed);
  EXPECT_EQ(RunUntilOwned(), 1);
}

// Answers that fail the try: no accepted "ZID" element, or one refused by its status, or too big.
TEST_F(ZepClient, AnswersWithoutAnAcceptedZIDFailTheTry) {
  const std::string big = Closing(1, "S") + std::string(kZepAnswerMax, ' ');
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"empty (an HTTP 500 without body)", ""},
      {"garbage", "<html>500 Internal Server Error</html>"},
      {"no ZID element", "\r<ZEP CMD=\"PTVAL\" ID=\"IDS1\" ST=\"1|\"/>"},
      {"ZID status 10", Closing(10, "S")},
      {"over 1 MB", big},
  };
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  Set(kZepTentaA, 1);
  TSender sender;
  ExchangeClientSubscribe(true, sender);
  int errors = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    sender.Events.clear();
    CallNow();
    ASSERT_EQ(Exchange(c.Text), 1);
    rig_->RunMs(300);
    EXPECT_EQ(client_->Counter(kZepDCAError), ++errors);
    EXPECT_EQ(client_->Counter(kZepDCAStatus), 2);
    EXPECT_EQ(sender.Count(kExchangeEnd), 1) << "the sender hears of the failed call";
    EXPECT_EQ(sender.Count(kExchangeReply), 0) << "an item answer of a refused answer acknowledges nothing";
    EXPECT_EQ(client_->CallState(), 1);
  }
  ExchangeClientSubscribe(false, sender);
}

TEST_F(ZepClient, AnAnswerAnnouncingOver1MBIsRefusedBeforeItCompletesAndOnlyOnce) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  Set(kZepTentaA, 1);
  CallNow();
  ASSERT_EQ(RunUntilOwned(), 1);
  Event(1, kSockAttached);
  Request(1);
  THttpExchange http;
  http.ContentLength = static_cast<int32_t>(kZepAnswerMax) + 1;
  http.Received = 100;
  http.EventCode = THttpExchange::kEventProgress;
  Event(1, kSockProtocolEvent, &http);
  EXPECT_EQ(http.Phase, THttpExchange::kPhaseEnd);
  TBuffer body;
  body.AppendStr(Closing(1, "S"));
  http.ResponseBody = &body;
  http.EventCode = THttpExchange::kEventComplete;
  Event(1, kSockProtocolEvent, &http);
  Event(1, kSockClosed);
  rig_->RunMs(300);
  EXPECT_EQ(client_->Counter(kZepDCAExchange), 1);
  EXPECT_EQ(client_->Counter(kZepDCAError), 1);
  EXPECT_EQ(client_->Counter(kZepDCAStatus), 2);
}

TEST_F(ZepClient, ASuccessfulCallTellsNoSenderItFailed) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  TSender sender;
  ExchangeClientSubscribe(true, sender);
  CallNow();
  ASSERT_EQ(Exchange(Closing(1, "S")), 1);
  rig_->RunMs(300);
  EXPECT_EQ(sender.Count(kExchangeBuild), 1);
  EXPECT_EQ(sender.Count(kExchangeEnd), 0);
  ExchangeClientSubscribe(false, sender);
}

// The body of a lost answer goes again as it was, with its SID, 5 sends in all.
TEST_F(ZepClient, ALostAnswerResendsTheSameBodyFiveTimesAtMost) {
  Bind({1, 2});
  Set(kZepDCMode, kZepSideAOnly);
  TSender sender;
  sender.More = 1;  // a second request on the same connection
  ExchangeClientSubscribe(true, sender);
  client_->RaiseReason(kZepReasonPlanned);
  ASSERT_EQ(RunUntilOwned(), 1);
  Event(1, kSockAttached);
  Request(1);
  ASSERT_EQ(Answer(1, Closing(1, "SID42")), THttpExchange::kPhasePrepare);
  const std::string lost = Request(1);
  ASSERT_NE(lost.find("SID42"), std::string::npos);
  Event(1, kSockClosed);
  int same = 1;
  for (int i = 0; i < 8; ++i) {
    const int n = RunUntilOwned();
    ASSERT_NE(n, 0);
    if (i == 0) {
      EXPECT_NE(client_->GetStateText().find(" (Retry:1)"), std::string::npos);
    }
    Event(n, kSockAttached);
    if (Request(n) != lost) break;
    EXPECT_EQ(n, 1) << "a resend goes on the connection that lost the answer";
    ++same;
    Event(n, kSockClosed);
  }
  EXPECT_EQ(same, kZepSendsMax);
  ExchangeClientSubscribe(false, sender);
}

// No further sender element once the body reached 65,536 bytes; the rest go in the next request.
TEST_F(ZepClient, ABodyTakesNoFurtherSenderElementPast64KB) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  std::vector<std::unique_ptr<TSender>> senders;
  for (int i = 0; i < 10; ++i) {
    senders.push_back(std::make_unique<TSender>());
    senders.back()->Size = 7000;  // about 9.4 KB in Base64
    ExchangeClientSubscribe(true, *senders.back());
  }
  CallNow();
  ASSERT_EQ(RunUntilOwned(), 1);
  Event(1, kSockAttached);
  const std::string first = Request(1);
  const size_t in_first = Parse(first).Count(kZepPTVAL);
  EXPECT_EQ(in_first, 7u);
  EXPECT_GE(first.size(), kZepBodySoftMax);
  ASSERT_EQ(Answer(1, Closing(1, "S")), THttpExchange::kPhasePrepare);
  const TElements second = Parse(Request(1));
  EXPECT_EQ(second.Count(kZepPTVAL), 3u);
  EXPECT_EQ(second.List[3].ID, "IDS10");
  EXPECT_EQ(Answer(1, Closing(1, "S")), THttpExchange::kPhaseEnd);
  for (auto& s : senders) ExchangeClientSubscribe(false, *s);
}

TEST_F(ZepClient, AnswerElementsGoBackToTheirSender) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  TSender one, two;
  ExchangeClientSubscribe(true, one);
  ExchangeClientSubscribe(true, two);
  CallNow();
  ASSERT_EQ(RunUntilOwned(), 1);
  Event(1, kSockAttached);
  Request(1);
  Answer(1, Closing(1, "S") + "\r<ZEP CMD=\"PTVAL\" ID=\"IDS2\" ST=\"1|x|\"/>");
  EXPECT_TRUE(one.Replies.empty());
  EXPECT_EQ(two.Replies, std::vector<std::string>{"1|x|"});
  ExchangeClientSubscribe(false, one);
  ExchangeClientSubscribe(false, two);
}

// A planned call ends whatever the data center answers a published point: here the administration
// resource's point, whose values and description are answered with the statuses of the case. The request
// count includes the one that ends the call.
TEST_F(ZepClient, APlannedCallEndsWhateverTheDataCenterAnswersAPoint) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  auto* admin = dynamic_cast<TNodRessAdmin*>(rig_->AddResource("Admin", nullptr, ClassTNodRessAdmin));
  ASSERT_NE(admin, nullptr);
  TNodPTC_Admin* point = admin->GetAdminPTC();
  ASSERT_NE(point, nullptr);
  struct TCase {
    const char* What;
    const char* Values;
    const char* Description;
    int MostRequests;
  };
  for (const TCase& k : std::vector<TCase>{
           {"both taken", "1", "1", 2},
           {"no reflection for its kind: need schema, then refused", "10", "2", 3},
           {"need schema every time", "10", "10", 3},
           {"values refused", "2", "1", 2},
           {"values in error", "15", "1", 2},
       }) {
    // The point's values changed since the last call.
    rig_->RunSeconds(2);
    point->MarkStateChanged();
    client_->RaiseReason(kZepReasonPlanned);
    ASSERT_EQ(RunUntilOwned(), 1) << k.What;
    Event(1, kSockAttached);
    int requests = 0;
    uint8_t phase = THttpExchange::kPhasePrepare;
    while (phase != THttpExchange::kPhaseEnd && requests < 20) {
      ++requests;
      std::string answer = Closing(1, "S");
      for (const TZepCommand& e : Parse(Request(1)).List) {
        if (e.Command != kZepPTVAL && e.Command != kZepPTPAR) continue;
        const char* status = e.Command == kZepPTVAL ? k.Values : k.Description;
        answer += "\r<ZEP CMD=\"" + std::string(e.Command == kZepPTVAL ? "PTVAL" : "PTPAR") + "\" ID=\"" +
                  e.ID + "\" ST=\"" + status + "|\"/>";
      }
      phase = Answer(1, answer);
    }
    EXPECT_EQ(phase, THttpExchange::kPhaseEnd) << k.What;
    EXPECT_LE(requests, k.MostRequests) << k.What;
    Event(1, kSockClosed);
    rig_->RunMs(300);
    EXPECT_EQ(client_->CallState(), 1) << k.What;
    EXPECT_EQ(client_->Counter(kZepDCAStatus), 1) << k.What;
  }
}

// Two rising edges of Call during a call give one further call after it.
TEST_F(ZepClient, CallEdgesDuringACallGiveOneFurtherCall) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  TNod* call = client_->ChildById(kZepCall);
  auto pulse = [&] {
    TZODValue v;
    ValueFromBool(v, true);
    call->SetValue(v);
    rig_->RunSeconds(1.1);
    ValueFromBool(v, false);
    call->SetValue(v);
    rig_->RunSeconds(1.1);
  };
  pulse();
  ASSERT_EQ(RunUntilOwned(), 1);
  pulse();
  pulse();
  Event(1, kSockAttached);
  Request(1);
  Answer(1, Closing(1, "S"));
  Event(1, kSockClosed);
  EXPECT_EQ(Exchange(Closing(1, "S")), 1) << "one further call";
  rig_->RunSeconds(3);
  EXPECT_EQ(Owned(), 0) << "and no more";
  EXPECT_EQ(client_->Counter(kZepDCAExchange), 2);
}

TEST_F(ZepClient, ANewTopPeriodCallsAtTheNextSecond) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  Set(kZepTopPeriod, 13);
  EXPECT_EQ(RunUntilOwned(3), 1);
  EXPECT_NE(client_->NextCall(), 0);
}

TEST_F(ZepClient, WithoutAZIDTheClientDoesNotCallAndSaysSoOnce) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  for (int32_t zid : {0, -1}) {
    SCOPED_TRACE(zid);
    CurrentIdentity().Id = zid;
    const size_t events = rig_->Events().size();
    CallNow();
    rig_->RunSeconds(2);
    CallNow();
    rig_->RunSeconds(2);
    EXPECT_EQ(Owned(), 0);
    EXPECT_EQ(cnx_[0]->Opens, 0);
    EXPECT_EQ(client_->ExchangeStatus(), kExchangeStatusDisabled);
    int lines = 0;
    for (size_t i = events; i < rig_->Events().size(); ++i) {
      if (rig_->Events()[i].State.View() == GetText(kTextZepNoIdentity)) ++lines;
    }
    EXPECT_EQ(lines, zid == 0 ? 1 : 0) << "one journal line until a ZID is set";
  }
}

TEST_F(ZepClient, TheAccountCodeTakesOnlyAZACTextOf15Characters) {
  const std::string valid = AccessCodeText(4711);
  const struct {
    std::string Text;
    int32_t Account;
  } cases[] = {
      {valid, 4711}, {valid.substr(0, 14), 0}, {"ZCI" + valid.substr(3), 0}, {"ZAC############", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    client_->SetAccountText(valid);
    client_->SetAccountText(c.Text);
    EXPECT_EQ(client_->Account(), c.Account) << c.Text;
  }
  client_->SetAccountText("");
  TZODValue v;
  client_->GetChildValue(kZepAccount, v);
  EXPECT_EQ(ValueAsStr(v), "ZAC############");
}

// A removed store's customer number goes to the data center as "ZCACancel" until it answers for it.
TEST_F(ZepClient, ARemovedStoreIsCancelledUntilTheDataCenterAnswers) {
  Bind({1});
  Set(kZepDCMode, kZepSideAOnly);
  auto* flux = static_cast<TNodRessZCA*>(rig_->AddResource("Flux", nullptr, ClassTNodRessZCA));
  TExchangeItem answer;
  answer.Kind = kZepZCANew;
  answer.Status = "1|";
  answer.Header = CustomerCodeText(77) + "|";
  TExchangeEvent event;
  event.Kind = kExchangeReply;
  event.Item = &answer;
  flux->Store()->HandleExchangeEvent(event);
  ASSERT_EQ(flux->Store()->Customer(), 77);
  flux->Destroy();
  const std::string cancel = "\r<ZEP CMD=\"ZCACancel\" ID=\"ID2\" ARG=\"" + CustomerCodeText(77) + "\"/>";
  for (int call = 0; call < 2; ++call) {
    CallNow();
    ASSERT_EQ(RunUntilOwned(), 1);
    Event(1, kSockAttached);
    const std::string body = Request(1);
    EXPECT_EQ(body.find(cancel) != std::string::npos, call == 0) << call;
    // The data center answers the cancellation with the code in ARG.
    Answer(1, Closing(1, "S") + "\r<ZEP CMD=\"ZCACancel\" ID=\"ID2\" ST=\"1|\" ARG=\"" +
                  CustomerCodeText(77) + "|\"/>");
    Event(1, kSockClosed);
    rig_->RunMs(300);
  }
}

TEST_F(ZepClient, ASecondClientIsFreedWithinACycle) {
  TNod* copy = rig_->Add(ClassTNodZEPCustomerRess, "Copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(::ZepClient(), client_);
  rig_->RunMs(300);
  EXPECT_EQ(rig_->Registry().FindChildByName("Copy"), nullptr);
  EXPECT_EQ(RunningExchangeClient(), client_);
}

TEST_F(ZepClient, TheClientOutOfServiceIsDisabledAndDoesNotCall) {
  Bind({1});
  TZODValue off;
  ValueFromBool(off, false);
  client_->SetValue(off);
  CallNow();
  rig_->RunSeconds(3);
  EXPECT_EQ(Owned(), 0);
  EXPECT_EQ(client_->ExchangeStatus(), kExchangeStatusDisabled);
}

}  // namespace zep_client_test
