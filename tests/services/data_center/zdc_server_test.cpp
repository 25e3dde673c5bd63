// The data-center server and its front end: sessions, births, items and closing answers, driven with
// element bodies made as a unit makes them (resources/zep_records.h), through ProcessBody and through the
// HTTP server's page of the front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/zep_records.h"
#include "services/data_center/reflections.h"
#include "services/data_center/remote_units.h"
#include "services/data_center/zdc_server.h"
#include "testing/hard.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace dctest {

struct TElement {
  std::string ID, Command, Status, Argument, Data;
};

// The elements of an answer body.
std::vector<TElement> Elements(TBuffer& body) {
  std::vector<TElement> out;
  body.Seek(0);
  TBuffer data;
  TZepCommand c;
  c.Data = &data;
  while (body.ParseZepCmd(c))
    out.push_back(
        {c.ID, std::string(ZepCommandName(c.Command)), c.Status, c.Argument, std::string(data.View())});
  return out;
}

class ZdcServer : public ::testing::Test {
 protected:
  void SetUp() override {
    front_ = static_cast<TNodZDC_ZEPFrontal*>(rig_.Process().ChildById(kProcessZEPServer));
    server_ = static_cast<TNodZDC_Server*>(rig_.Process().ChildById(kProcessZDCServer));
    ASSERT_TRUE(front_ != nullptr && front_->IsOfClass(ClassTNodZDC_ZEPFrontal));
    ASSERT_TRUE(server_ != nullptr && server_->IsOfClass(ClassTNodZDC_Server));
    SetAsBoolean(*server_, true);
    rig_.RunSeconds(4);
    ASSERT_TRUE(server_->Ready());
    ASSERT_TRUE(front_->Ready());
    ASSERT_EQ(GlobalZdcServer(), server_);
  }

  // A birth element of the unit, with its description when one is given.
  static void AddBirth(TBuffer& body, int32_t zid, const std::string& sid, int32_t account = 77,
                       const TUnitDescription* description = nullptr) {
    TZepBirth birth;
    birth.Time = NowUtc();
    birth.SID = sid;
    birth.Identity = {zid, account, 1};
    birth.Description = description;
    ASSERT_TRUE(AppendZepBirth(body, birth));
  }
  static void AddElement(TBuffer& body, uint8_t command, const std::string& id, const std::string& status,
                         const std::string& argument, const std::string& data) {
    TBuffer d;
    d.AppendStr(data);
    TZepCommand c;
    c.ID = id;
    c.Command = command;
    c.Status = status;
    c.Argument = argument;
    c.Encoding = kZepDataBase64;
    c.Data = &d;
    ASSERT_TRUE(body.AppendZepCmd(c));
  }
  // The answer's elements; empty when the request got no answer.
  std::vector<TElement> Send(TBuffer& body, bool* answered = nullptr) {
    TBuffer answer;
    const bool a = front_->ProcessBody(body, answer);
    if (answered != nullptr) *answered = a;
    return a ? Elements(answer) : std::vector<TElement>();
  }
  static std::string Sid(const std::vector<TElement>& answer) {
    return answer.empty() ? std::string() : GetField(answer[0].Status, 3, '|');
  }
  TNodRessZEPUTL* Unit(int32_t zid) {
    return TNodRessZEPFolder::Global() != nullptr ? TNodRessZEPFolder::Global()->FindUnit(zid) : nullptr;
  }
  // One call: a birth (new session) and the elements given; the answer.
  std::vector<TElement> Call(int32_t zid, const std::function<void(TBuffer&)>& items = {},
                             const std::string& sid = "") {
    TBuffer body;
    AddBirth(body, zid, sid);
    if (items) items(body);
    return Send(body);
  }

  TResourceRig rig_;
  TNodZDC_ZEPFrontal* front_ = nullptr;
  TNodZDC_Server* server_ = nullptr;
};

// Requests that must end without a session: nothing answered, nothing kept.
TEST_F(ZdcServer, RequestsWithoutABirthOrIdentityGetNoAnswerAndLeaveNothing) {
  struct TCase {
    const char* Name;
    std::function<void(TBuffer&)> Make;
  };
  const std::vector<TCase> cases = {
      {"no element", [](TBuffer& b) { b.AppendStr("ZID=5&SID=1"); }},
      {"first element not ZID", [](TBuffer& b) { AddElement(b, kZepPTVAL, "ID1", "", "ZPT_1|K|", "x"); }},
      {"ZID 0", [](TBuffer& b) { AddBirth(b, 0, ""); }},
      {"ZID -1", [](TBuffer& b) { AddBirth(b, -1, ""); }},
      {"identity not readable", [](TBuffer& b) { AddElement(b, kZepZID, "ID1", "|", "1234|", ""); }},
      {"body over 256 KB",
       [](TBuffer& b) {
         AddBirth(b, 5, "");
         b.AppendStr(std::string(kZdcBodyMax, 'x'));
       }},
  };
  for (const TCase& c : cases) {
    TBuffer body;
    c.Make(body);
    bool answered = true;
    Send(body, &answered);
    EXPECT_FALSE(answered) << c.Name;
    EXPECT_EQ(server_->SessionCount(), 0u) << c.Name;
  }
  EXPECT_TRUE(TNodRessZEPFolder::Global() == nullptr || TNodRessZEPFolder::Global()->IndexedUnits() == 0);
}

TEST_F(ZdcServer, FirstBirthMakesARecordTitledAfterTheZidThenAfterTheIdentity) {
  auto answer = Call(123);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].Command, "ZID");
  EXPECT_EQ(answer[0].ID, "ID1");
  EXPECT_EQ(GetField(answer[0].Status, 1, '|'), "1");
  EXPECT_EQ(Sid(answer).size(), kZdcSidLength);
  TNodRessZEPUTL* unit = Unit(123);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->Title(), "UTL [123]");
  EXPECT_EQ(unit->CountExchange(), 1);
  EXPECT_EQ(unit->Account(), 77);

  TUnitDescription d;
  d.Identity = "Site <A> & co";
  d.SoftName = "orvo";
  TBuffer body;
  AddBirth(body, 123, Sid(answer), 77, &d);
  auto second = Send(body);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(unit->Title(), "Site <A> & co");
  EXPECT_EQ(unit->SoftName(), "orvo");
  EXPECT_EQ(unit->CountExchange(), 2);
}

TEST_F(ZdcServer, TwoRequestsOfOneCallShareOneSession) {
  auto first = Call(7);
  const std::string sid = Sid(first);
  auto second = Call(7, {}, sid);
  EXPECT_EQ(Sid(second), sid);
  EXPECT_EQ(server_->SessionCount(), 1u);
  EXPECT_EQ(Unit(7)->CountExchange(), 2);
}

TEST_F(ZdcServer, SessionUnusedFor121SecondsIsGoneAndItsSidOpensANewOne) {
  const std::string sid = Sid(Call(9));
  rig_.RunSeconds(100);
  EXPECT_EQ(Sid(Call(9, {}, sid)), sid);  // a request moves the expiry on
  rig_.RunSeconds(119);
  EXPECT_EQ(server_->SessionCount(), 1u);
  rig_.RunSeconds(3);
  EXPECT_EQ(server_->SessionCount(), 0u);
  const std::string fresh = Sid(Call(9, {}, sid));
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(fresh, sid);
}

TEST_F(ZdcServer, SecondBirthOfARequestDestroysTheFirstSession) {
  TBuffer body;
  AddBirth(body, 11, "");
  AddBirth(body, 11, "");
  auto answer = Send(body);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(server_->SessionCount(), 1u);
  EXPECT_TRUE(server_->HasSid(Sid(answer)));
}

TEST_F(ZdcServer, SidOfAnotherUnitOrAccountFindsNoSession) {
  const std::string sid = Sid(Call(21));
  EXPECT_NE(Sid(Call(22, {}, sid)), sid);
  TBuffer body;
  AddBirth(body, 21, sid, 78);  // the right SID, another account
  auto answer = Send(body);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].Status.substr(0, 2), "9|");
}

TEST_F(ZdcServer, WrongAccountIsRefusedWithStatus9AndNoSid) {
  Call(30);
  const int32_t before = Unit(30)->CountExchange();
  TBuffer body;
  AddBirth(body, 30, "", 99);
  AddElement(body, kZepEVENT, "IDS1", "", "ZPT_1|K|", "\r");
  auto answer = Send(body);
  ASSERT_EQ(answer.size(), 1u);  // the closing element alone
  EXPECT_EQ(GetField(answer[0].Status, 1, '|'), "9");
  EXPECT_EQ(GetField(answer[0].Status, 2, '|').size(), 14u);
  EXPECT_EQ(GetField(answer[0].Status, 3, '|'), "");
  EXPECT_EQ(Unit(30)->CountExchange(), before);
  EXPECT_EQ(server_->SessionCount(), 1u);  // the earlier call's session only
  // An account set on the record binds it.
  SetChildLong(*Unit(30), kUtlAccount, 99);
  TBuffer again;
  AddBirth(again, 30, "", 99);
  EXPECT_EQ(GetField(Send(again)[0].Status, 1, '|'), "1");
}

TEST_F(ZdcServer, FloodsOfNewZidsAndOfNewSessionsStayBounded) {
  for (int32_t zid = 1000; zid < 1100; ++zid) Call(zid);
  EXPECT_EQ(TNodRessZEPFolder::Global()->IndexedUnits(), static_cast<size_t>(kZdcNewUnitsPerMinute));
  EXPECT_EQ(server_->SessionCount(), static_cast<size_t>(kZdcNewUnitsPerMinute));
  for (int i = 0; i < 50; ++i) Call(1000);
  EXPECT_LE(server_->SessionCount(), kZdcNewUnitsPerMinute - 1 + kZdcSessionsPerUnit);
  // A minute later new units are taken again.
  rig_.RunSeconds(61);
  EXPECT_FALSE(Sid(Call(5000)).empty());
  EXPECT_NE(Unit(5000), nullptr);
}

TEST_F(ZdcServer, SessionCounterWrapsToOne) {
  front_->SetSessionCounter(kZdcSessionCounterMax);
  EXPECT_EQ(front_->NextSessionCounter(), 1);
  EXPECT_EQ(front_->NextSessionCounter(), 2);
}

TEST_F(ZdcServer, ServerSwitchedOffAnswersNothing) {
  SetAsBoolean(*server_, false);
  rig_.RunSeconds(1);
  EXPECT_FALSE(server_->Ready());
  TBuffer body;
  AddBirth(body, 3, "");
  bool answered = true;
  Send(body, &answered);
  EXPECT_FALSE(answered);
}

// Items of unknown kinds, unknown points and events: each answered, nothing made.
TEST_F(ZdcServer, ItemStatuses) {
  struct TCase {
    const char* Name;
    uint8_t Command;
    std::string Argument;
    std::string Status;
  };
  const std::vector<TCase> cases = {
      {"description of kind 12", kZepPTPAR, "ZPT_00000001|12|K|", "2|"},
      {"values of an unknown point", kZepPTVAL, "ZPT_00000002|K||1|", "10|"},
      {"event", kZepEVENT, "ZPT_00000002|K|", "1|"},
      {"record-store data", kZepZCAData, "X|", "2|"},
  };
  for (const TCase& c : cases) {
    auto answer = Call(40, [&](TBuffer& b) { AddElement(b, c.Command, "IDS5", "", c.Argument, "\r"); });
    ASSERT_EQ(answer.size(), 2u) << c.Name;
    EXPECT_EQ(answer[1].ID, "IDS5") << c.Name;
    EXPECT_EQ(answer[1].Status, c.Status) << c.Name;
  }
  EXPECT_EQ(Unit(40)->FindReflection("ZPT_00000001"), nullptr);
}

// The front end's page over the HTTP server: a ZEP answer for a unit, nothing at all for anything else.
TEST_F(ZdcServer, PageAnswersUnitsAndClosesOnOthers) {
  webtest::TWebClient client(&rig_.Root());
  TBuffer body;
  AddBirth(body, 50, "");
  const std::string request = ZepRequestHeader(kZepServerPath, true) +
                              "Host: x\r\nContent-Length: " + std::to_string(body.Size()) + "\r\n\r\n" +
                              std::string(body.View());
  const webtest::TAnswer answer = client.Exchange(request);
  EXPECT_EQ(answer.Status(), "HTTP/1.1 200 Ok");
  TBuffer got;
  got.AppendStr(answer.Body);
  auto elements = Elements(got);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(GetField(elements[0].Status, 1, '|'), "1");
  const std::string junk = "POST /orvo/ZEPServer HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\nZID=1&a=b";
  const webtest::TAnswer none = client.Exchange(junk);
  EXPECT_TRUE(none.Head.empty());
  EXPECT_TRUE(none.Body.empty());
}

}  // namespace dctest
