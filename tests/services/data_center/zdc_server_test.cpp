// The data-center server and its front end: sessions, births, items and closing answers, driven with
// element bodies made as a unit makes them (resources/zep_records.h), through ProcessBody and through the
// HTTP server's page of the front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/point_codes.h"
#include "resources/zep_records.h"
#include "services/data_center/planning_reflection.h"
#include "services/data_center/reflections.h"
#include "services/data_center/remote_units.h"
#include "services/data_center/zdc_server.h"
#include "services/data_center/zone_reflections.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/day_table.h"
#include "synoptics/list_actors.h"
#include "synoptics/synoptic_page.h"
#include "testing/hard.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/units/units.h"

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

// ---- records and reflection points

constexpr uint32_t kDigitalCommandable = kPointDigital | kPtsCommandableBit;

std::string ItemLine(const std::string& value, const std::string& extra = "") {
  TBuffer b;
  TZepItemLine line;
  line.Value = value;
  if (!extra.empty()) line.Extra = extra;
  AppendZepItemLine(b, line);
  return std::string(b.View());
}

// A description: title, free text, number, flag, command class, then the item lines.
std::string Description(const std::string& title, int command_class, const std::vector<std::string>& items) {
  std::string d = title + "\rfree\r3\rTrue\r" + std::to_string(command_class) + "\r";
  for (const std::string& item : items) d += item;
  return d;
}

// A values record: the command class, then the value fields (empty text: absent).
std::string Values(int command_class, const std::vector<std::string>& values) {
  std::string d = std::to_string(command_class) + "\t";
  for (const std::string& v : values) d += v.empty() ? std::string("\x18") : v + "\t";
  return d + "\r";
}

class ZdcUnit : public ZdcServer {
 protected:
  // One call carrying one element; the element's answer (the closing one when there is none).
  TElement One(uint8_t command, const std::string& status, const std::string& argument,
               const std::string& data, int32_t zid = 60) {
    auto answer = Call(zid, [&](TBuffer& b) { AddElement(b, command, "IDS1", status, argument, data); });
    EXPECT_FALSE(answer.empty());
    return answer.empty() ? TElement() : answer.back();
  }
  TNodRessPTS_Digital* Describe(uint32_t info = kDigitalCommandable, int command_class = 1) {
    const TElement a =
        One(kZepPTPAR, "", "ZPT_0000002A|" + std::to_string(info) + "|K1|",
            Description("Pump <1>", command_class,
                        {ItemLine("0", "Stopped|Running|"), ItemLine("20261219120000"), ItemLine("")}));
    EXPECT_EQ(a.Status, "1|");
    TNodRessPTS* point = Unit(60)->FindReflection("zpt_0000002a");
    return point != nullptr && point->IsOfClass(ClassTNodRessPTS_Digital)
               ? static_cast<TNodRessPTS_Digital*>(point)
               : nullptr;
  }
  TElement SendValues(const std::string& ack, const std::string& data = Values(1, {"1", "", ""}),
                      const std::string& key = "K1") {
    return One(kZepPTVAL, "", "ZPT_0000002A|" + key + "|" + ack + "|5|", data);
  }
};

TEST_F(ZdcUnit, DescriptionMakesADigitalReflectionAndValuesSetIt) {
  TNodRessPTS_Digital* point = Describe();
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->GetClassId(), 704u);
  EXPECT_EQ(point->Title(), "Pump <1>");
  EXPECT_EQ(point->TextFalse(), "Stopped");
  EXPECT_EQ(point->TextTrue(), "Running");
  EXPECT_TRUE(point->Commandable());
  EXPECT_FALSE(point->Value());
  EXPECT_EQ(SendValues("").Status, "1|");
  EXPECT_TRUE(point->Value());
  // An absent field leaves the value; a key the description did not give asks for the schema.
  SendValues("", Values(1, {"", "", ""}));
  EXPECT_TRUE(point->Value());
  EXPECT_EQ(SendValues("", Values(1, {"0"}), "K2").Status, "10|");
  EXPECT_TRUE(point->Value());
}

TEST_F(ZdcUnit, AnalogDescriptionSetsLimitsDecimalsAndUnitAndClampsValues) {
  One(kZepPTPAR, "", "ZPT_00000007|2|A|", Description("Temp", 0, {ItemLine("12.345", "0|100|2|degC|")}));
  auto* point = static_cast<TNodRessPTS_Analog*>(Unit(60)->FindReflection("ZPT_00000007"));
  ASSERT_TRUE(point != nullptr && point->IsOfClass(ClassTNodRessPTS_Analog));
  EXPECT_EQ(point->LimitMin(), 0);
  EXPECT_EQ(point->LimitMax(), 100);
  EXPECT_EQ(point->Decimals(), 2);
  EXPECT_EQ(point->UnitText(), "degC");
  EXPECT_DOUBLE_EQ(point->Value(), 12.35);
  One(kZepPTVAL, "", "ZPT_00000007|A||1|", Values(0, {"250"}));
  EXPECT_DOUBLE_EQ(point->Value(), 100);
  EXPECT_FALSE(point->Commandable());
}

// The command keys: "PTCK" and the counter from 1, confirmed or refused by number.
TEST_F(ZdcUnit, CommandGoesWithTheNextValuesAndTheUnitsKeyEndsIt) {
  TNodRessPTS_Digital* point = Describe();
  ASSERT_NE(point, nullptr);
  SendValues("");
  SetChildBoolean(*point, kPtsValueCmd, true);
  EXPECT_EQ(point->CommandState(), kCmdModified);
  ASSERT_TRUE(point->SetExchangeState(kCmdWaiting));
  EXPECT_EQ(point->CommandKey(), "PTCK1");
  TElement a = SendValues("");
  EXPECT_EQ(a.Argument, "PTCK1|");
  EXPECT_EQ(a.Data,
            "\x18\x18\x18"
            "1\t\r");
  EXPECT_EQ(point->CommandState(), kCmdSent);
  // A cancel cannot call a sent command back.
  point->SetExchangeState(kCmdModified);
  EXPECT_EQ(point->CommandState(), kCmdSent);
  EXPECT_EQ(SendValues("PTCK1").Data, "");
  EXPECT_EQ(point->CommandState(), kCmdConfirmed);

  struct TCase {
    const char* Ack;
    uint8_t State;
  } cases[] = {{"PTCK-2", kCmdError}, {"", kCmdError}, {"PTCK1", kCmdError}, {"PTCK5", kCmdConfirmed}};
  for (const TCase& c : cases) {
    ASSERT_TRUE(point->SetExchangeState(kCmdWaiting));
    const int32_t n = point->CommandCounter() + 1;
    EXPECT_EQ(point->CommandKey(), "PTCK" + std::to_string(n));
    EXPECT_EQ(SendValues("").Argument, "PTCK" + std::to_string(n) + "|");
    SendValues(c.Ack);
    EXPECT_EQ(point->CommandState(), c.State) << c.Ack << " after PTCK" << n;
  }
}

TEST_F(ZdcUnit, CommandClassOutsideOneToNineSendsNothing) {
  TNodRessPTS_Digital* point = Describe(kDigitalCommandable, 12);
  ASSERT_NE(point, nullptr);
  EXPECT_FALSE(point->SetExchangeState(kCmdWaiting));
  EXPECT_EQ(point->CommandState(), kCmdNone);
  EXPECT_EQ(SendValues("", Values(12, {"1"})).Argument, "");
  EXPECT_EQ(point->GetStateText(), "Running (Manuel)");
}

TEST_F(ZdcUnit, SchemaRequestSwitchesReflectionsOffUntilTheirNextDescription) {
  TNodRessPTS_Digital* point = Describe();
  ASSERT_NE(point, nullptr);
  Unit(60)->RequestSchema();
  auto answer = Call(60);
  EXPECT_EQ(GetField(answer[0].Status, 1, '|'), "10");
  EXPECT_FALSE(GetAsBoolean(*point));
  EXPECT_EQ(GetField(Call(60)[0].Status, 1, '|'), "1");
  Describe();
  EXPECT_TRUE(GetAsBoolean(*point));
}

TEST_F(ZdcUnit, ParLocalKeepsLabelsAndItsEndAsksForTheSchema) {
  TNodRessPTS_Digital* point = Describe();
  ASSERT_NE(point, nullptr);
  point->SetParLocal(true);
  SetChildText(*point, kRessTitle, "Mine");
  One(kZepPTPAR, "", "ZPT_0000002A|16777217|K1|", Description("Theirs", 1, {ItemLine("1", "A|B|")}));
  EXPECT_EQ(point->Title(), "Mine");
  EXPECT_EQ(point->TextTrue(), "Running");
  EXPECT_TRUE(point->Value());
  point->SetParLocal(false);
  EXPECT_EQ(SendValues("").Status, "10|");
}

TEST_F(ZdcUnit, DescriptionOfAnotherKindReplacesTheReflection) {
  ASSERT_NE(Describe(), nullptr);
  One(kZepPTPAR, "", "ZPT_0000002A|5|K1|", Description("Text", 0, {}));
  rig_.RunMs(20);
  TNodRessPTS* point = Unit(60)->FindReflection("ZPT_0000002A");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->GetClassId(), 708u);
}

TEST_F(ZdcUnit, WatchdogRaisesTheWitnessWhenTheUnitStopsCalling) {
  Call(60);
  TNodRessZEPUTL* unit = Unit(60);
  SetChildLong(*unit, kUtlWDDelay, 30);
  rig_.RunSeconds(20);
  EXPECT_FALSE(unit->Witness());
  EXPECT_EQ(unit->GetStateText(), "Connect\xE9");
  rig_.RunSeconds(15);
  EXPECT_TRUE(unit->Witness());
  EXPECT_EQ(unit->GetStateText(),
            "D\xE9"
            "connect\xE9");
  Call(60);
  rig_.RunSeconds(1);
  EXPECT_FALSE(unit->Witness());
  SetChildLong(*unit, kUtlWDDelay, 0);  // never
  rig_.RunSeconds(40);
  EXPECT_FALSE(unit->Witness());
}

TEST_F(ZdcUnit, ZidOfAnotherRecordIsRefused) {
  Call(60);
  Call(61);
  EXPECT_FALSE(Unit(61)->SetZID(60));
  EXPECT_EQ(Unit(61)->ZID(), 61);
  EXPECT_TRUE(Unit(61)->SetZID(62));
  EXPECT_NE(Unit(62), nullptr);
  EXPECT_EQ(Unit(61), nullptr);
}

TEST_F(ZdcUnit, FetchServesOnlyTheOfferedFlatName) {
  ASSERT_EQ(Hard(), nullptr);
  auto* hard = static_cast<TMemHard*>(THard::Create<TMemHard>());
  auto& files = hard->Files;
  files["boot.q9par"] = {'a', 'b', 'c', 'd', 'e', 'f'};
  files["Config.ini"] = {'s', 'e', 'c', 'r', 'e', 't'};
  Call(60);
  TNodRessZEPUTL* unit = Unit(60);
  unit->SetGFileName("../boot.q9par");
  EXPECT_EQ(unit->GFileName(), "");
  unit->SetGFileName("boot.q9par");
  unit->RequestFetch();
  EXPECT_EQ(Call(60)[0].Argument, "|GF|boot.q9par|");
  struct TCase {
    const char* Status;
    const char* Argument;
    const char* Answer;
    const char* Data;
  } cases[] = {
      {"3|", "boot.q9par|0|4|", "1|", "abcd"}, {"3|", "boot.q9par|4|4|", "1|", "ef"},
      {"3|", "boot.q9par|6|4|", "4|", ""},     {"3|", "boot.q9par|0|0|", "4|", ""},
      {"3|", "Config.ini|0|4|", "2|", ""},     {"3|", "..%2Fboot.q9par|0|4|", "2|", ""},
  };
  for (const TCase& c : cases) {
    const TElement a = One(kZepGF, c.Status, c.Argument, "");
    EXPECT_EQ(a.Status, c.Answer) << c.Argument;
    EXPECT_EQ(a.Data, c.Data) << c.Argument;
  }
  hard->Destroy();
}

// A unit's fetch carries no status of its own: the record shows the fetch running while bytes are
// missing, done once the last byte was served (or the unit asks from the end), and a resume after that
// is still served.
TEST_F(ZdcUnit, AFetchWithoutStatusIsDoneOnceTheLastByteIsServed) {
  ASSERT_EQ(Hard(), nullptr);
  auto* hard = static_cast<TMemHard*>(THard::Create<TMemHard>());
  hard->Files["boot.q9par"] = {'a', 'b', 'c', 'd', 'e', 'f'};
  Call(60);
  TNodRessZEPUTL* unit = Unit(60);
  struct TCase {
    const char* Argument;
    const char* Answer;
    const char* Data;
    uint8_t State;
  };
  // Each row: a fresh offer announced in a closing answer, then the unit's asks in order.
  const std::vector<std::vector<TCase>> runs = {
      {{"boot.q9par|0|4|", "1|", "abcd", kTransferRunning},
       {"boot.q9par|4|4|", "1|", "ef", kTransferDone},
       {"boot.q9par|4|4|", "1|", "ef", kTransferDone}},
      {{"boot.q9par|0|6|", "1|", "abcdef", kTransferDone}},
      {{"boot.q9par|0|2|", "1|", "ab", kTransferRunning}, {"boot.q9par|6|4|", "4|", "", kTransferDone}},
  };
  for (const std::vector<TCase>& run : runs) {
    unit->ClearFetch();
    unit->SetGFileName("boot.q9par");
    unit->RequestFetch();
    ASSERT_EQ(Call(60)[0].Argument, "|GF|boot.q9par|");
    ASSERT_EQ(unit->FetchState(), kTransferRunning);
    for (const TCase& c : run) {
      const TElement a = One(kZepGF, "", c.Argument, "");
      EXPECT_EQ(a.Status, c.Answer) << c.Argument;
      EXPECT_EQ(a.Data, c.Data) << c.Argument;
      EXPECT_EQ(unit->FetchState(), c.State) << c.Argument;
    }
  }
  hard->Destroy();
}

TEST_F(ZdcUnit, UploadGrowsWithItsChunksAndFailsOutOfOrder) {
  Call(60);
  TNodRessZEPUTL* unit = Unit(60);
  // Asked on the page: the closing answer names the file.
  unit->RequestUpload();
  EXPECT_EQ(Call(60)[0].Argument, "|PF|PARAM|");
  EXPECT_EQ(One(kZepPF, "1|", "PARAM|10|0|", "01234").Status, "1|");
  const TElement last = One(kZepPF, "4|", "PARAM|10|5|", "56789");
  EXPECT_EQ(last.Status, "4|");
  EXPECT_EQ(last.Argument, "PARAM|10|102400|");
  EXPECT_EQ(unit->UploadState(), kTransferDone);
  EXPECT_EQ(unit->UploadedFile().View(), "0123456789");
  unit->ClearUpload();
  // Unasked (a unit's own upload), with a total of 64 MB announced: only what came is held.
  EXPECT_EQ(One(kZepPF, "1|", "ADMIN|67108864|0|", "01234").Status, "1|");
  EXPECT_EQ(unit->UploadedFile().Size(), 5u);
  EXPECT_LT(unit->UploadedFile().Capacity(), 1u << 20);
  // Out of order, another name, no data or no status 1 or 4: the whole upload fails.
  struct TCase {
    const char* Status;
    const char* Argument;
    const char* Data;
  } failures[] = {{"1|", "ADMIN|67108864|3|", "xx"},
                  {"1|", "OTHER|67108864|5|", "xx"},
                  {"1|", "ADMIN|67108864|5|", ""},
                  {"3|", "ADMIN|67108864|5|", "xx"}};
  for (const TCase& c : failures) {
    unit->AbortUpload();  // the page's "Annuler", then "Effacer"
    unit->ClearUpload();
    ASSERT_EQ(One(kZepPF, "1|", "ADMIN|67108864|0|", "01234").Status, "1|");
    EXPECT_EQ(One(kZepPF, c.Status, c.Argument, c.Data).Status, "15|") << c.Argument;
    EXPECT_EQ(unit->UploadState(), kTransferError) << c.Argument;
    EXPECT_EQ(unit->UploadedFile().Size(), 0u) << c.Argument;
  }
}

// A fetched settings file is shown on page 1042 as a table, its cells escaped (the text comes from the
// unit); the parameters tab links it and carries the "Wink" check box, whose post asks the unit to wink.
TEST_F(ZdcUnit, UploadedFileShowsAsATableAndWinkIsAskedFromTheParametersTab) {
  Call(60);
  TNodRessZEPUTL* unit = Unit(60);
  unit->RequestUpload();
  Call(60);
  const std::string text = "Name\tValue\r<b>Pump</b>\t12\r";
  ASSERT_EQ(One(kZepPF, "4|", "PARAM|" + std::to_string(text.size()) + "|0|", text).Status, "4|");
  webtest::TWebClient client(&rig_.Root());
  const std::string shown = client.Get(GetUrlPath(unit) + "-1042", 3).Body;
  EXPECT_NE(shown.find("<td>Name</td><td>Value</td>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("&lt;b&gt;Pump"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("<b>Pump"), std::string::npos);
  const std::string params = client.Get(GetUrlPath(unit) + "-13", 3).Body;
  EXPECT_NE(params.find("1042"), std::string::npos) << "the Afficher link";
  EXPECT_NE(params.find("C_00130001"), std::string::npos) << params;
  EXPECT_FALSE(unit->WinkRequested());
  client.Post(GetUrlPath(unit) + "-13", "C_00130001=1", 3);
  EXPECT_TRUE(unit->WinkRequested());
  EXPECT_NE(Call(60).back().Data.find("Wink"), std::string::npos);
}

// The status page of a reflection: the state, the command section and its button 38 "Envoyer", which asks
// the command that the next values carry.
TEST_F(ZdcUnit, StatusPageOffersSendAndItsPostAsksTheCommand) {
  TNodRessPTS_Digital* point = Describe();
  ASSERT_NE(point, nullptr);
  SendValues("");
  const std::string url = GetUrlPath(point) + "-10";
  webtest::TWebClient client(&rig_.Root());
  const std::string page = client.Get(url, 3).Body;
  EXPECT_NE(page.find("Envoyer"), std::string::npos);
  EXPECT_NE(page.find("Running"), std::string::npos);
  EXPECT_EQ(page.find("Pump <1>"), std::string::npos);
  client.Post(url, "BP_38=1", 3);
  EXPECT_EQ(point->CommandState(), kCmdWaiting);
  const std::string waiting = client.Get(url, 3).Body;
  EXPECT_NE(waiting.find("Annuler"), std::string::npos);
  EXPECT_EQ(SendValues("").Argument, "PTCK1|");
  // The unit's title is text on every page, never markup.
  const std::string identity = client.Get(GetUrlPath(point) + "-1", 3).Body;
  EXPECT_NE(identity.find("Pump&nbsp;&lt;1&gt;"), std::string::npos);
  EXPECT_EQ(identity.find("Pump <1>"), std::string::npos);
  // Below the command level nothing is offered.
  EXPECT_EQ(client.Get(url, 1).Body.find("BP_38"), std::string::npos);
}

// A command pin described with the pulse-command unit makes the digital command a pulse: the status page
// offers a button labelled with the true text, and the next command carries "1" only while a pulse is
// asked; the unit's confirmation ends it, so the following command carries nothing.
TEST_F(ZdcUnit, PulseCommandCarriesItsOneOnlyWhileAsked) {
  TBuffer pulse_line;
  TZepItemLine line;
  line.Value = "";
  line.Unit = static_cast<int32_t>(PackUnitCode(TUnitParts{.Function = kPtsPulseFunction}));
  AppendZepItemLine(pulse_line, line);
  One(kZepPTPAR, "", "ZPT_0000002A|" + std::to_string(kDigitalCommandable) + "|K1|",
      Description(
          "Reset", 1,
          {ItemLine("0", "Reset|Acquitter|"), ItemLine("20261219120000"), std::string(pulse_line.View())}));
  auto* point = static_cast<TNodRessPTS_Digital*>(Unit(60)->FindReflection("zpt_0000002a"));
  ASSERT_NE(point, nullptr);
  ASSERT_TRUE(point->PulseCommand());
  SendValues("");
  const std::string url = GetUrlPath(point) + "-10";
  webtest::TWebClient client(&rig_.Root());
  EXPECT_NE(client.Get(url, 3).Body.find(">Acquitter<"), std::string::npos);
  const std::string no_pulse = "\x18\x18\x18\x18\r";
  const std::string one_pulse =
      "\x18\x18\x18"
      "1\t\r";
  struct TStep {
    bool Ask;
    const char* Ack;
    const char* Data;
    uint8_t State;
  };
  const std::vector<TStep> steps = {
      {false, "", no_pulse.c_str(), kCmdSent},       // sent without a pulse asked
      {true, "PTCK1", one_pulse.c_str(), kCmdSent},  // confirmed, then a pulse asked and sent
      {false, "PTCK2", no_pulse.c_str(), kCmdSent},  // the confirmation ended the pulse
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Data);
    if (step.Ack[0] != 0) SendValues(step.Ack);
    if (step.Ask) {
      client.Post(url, "BP_37=1", 3);
      EXPECT_TRUE(point->PulsePending());
      EXPECT_NE(client.Get(url, 3).Body.find("...Acquitter..."), std::string::npos);
    }
    ASSERT_TRUE(point->SetExchangeState(kCmdWaiting));
    EXPECT_EQ(SendValues("").Data, step.Data);
    EXPECT_EQ(point->CommandState(), step.State);
  }
  // A rising edge of the command pin asks a pulse too; a cancel (state 1) drops it.
  SendValues("PTCK3");
  SetChildBoolean(*point, kPtsValueCmd, true);
  EXPECT_TRUE(point->PulsePending());
  point->SetExchangeState(kCmdModified);
  EXPECT_FALSE(point->PulsePending());
}

// The parameters tab of a reflection shows the unit's labels read-only, and editable once the labels are
// managed locally (the identity tab's "Libellés et paramètres").
TEST_F(ZdcUnit, ParametersTabEditsTheLabelsOnlyWhenManagedLocally) {
  TNodRessPTS_Digital* point = Describe();
  ASSERT_NE(point, nullptr);
  webtest::TWebClient client(&rig_.Root());
  const std::string url = GetUrlPath(point) + "-13";
  const std::string field = "name=\"" + point->ChildById(kPtsTextTrue)->GetPath() + "\"";
  std::string page = client.Get(url, 3).Body;
  EXPECT_NE(page.find("&nbsp;True"), std::string::npos) << page;
  EXPECT_NE(page.find("Running"), std::string::npos);
  EXPECT_EQ(page.find(field), std::string::npos) << "read-only while the unit's labels rule";
  EXPECT_NE(client.Get(GetUrlPath(point) + "-1", 3).Body.find("Gestion&nbsp;locale"), std::string::npos);
  point->SetParLocal(true);
  page = client.Get(url, 3).Body;
  EXPECT_NE(page.find(field), std::string::npos) << page;
  EXPECT_EQ(client.Get(url, 2).Body.find("&nbsp;True"), std::string::npos) << "level 3 only";
}

TEST_F(ZdcUnit, ZoneReflectionsTakeTheirItemsAndBringCommandsIntoRange) {
  // A pilot-wire zone: item 15 the ambient temperature, item 17 the mode.
  std::vector<std::string> items;
  for (int n = 6; n <= 20; ++n)
    items.push_back(ItemLine(n == 15 ? "19.46" : n == 17 ? "2" : n == 6 ? "20.5" : ""));
  One(kZepPTPAR, "", "PT_Z01|16777220|Z|", Description("Salon", 1, items));
  auto* fp = static_cast<TNodRessPTS_ZoneDTFP*>(Unit(60)->FindReflection("PT_Z01"));
  ASSERT_TRUE(fp != nullptr && fp->IsOfClass(ClassTNodRessPTS_ZoneDTFP));
  EXPECT_EQ(fp->ModeName(), "Hors-Gel");
  EXPECT_EQ(fp->GetStateText(),
            "19,5\xb0"
            "C (Hors-Gel)");
  EXPECT_DOUBLE_EQ(fp->Field(kZoneConfortSP), 20.5);
  struct TCase {
    int32_t Id;
    double Set, Kept;
  } cases[] = {{kZoneConfortSPCmd, 35, 28},
               {kZoneReducedSPCmd, 5, 13},
               {kZoneShiftCoefCmd, 0, 0.1},
               {kZoneEcoSPCmd, 18.5, 18.5}};
  for (const TCase& c : cases) {
    SetChildDouble(*fp, c.Id, c.Set);
    EXPECT_DOUBLE_EQ(GetChildDouble(*fp, c.Id), c.Kept) << c.Id;
  }
  // The command carries items 8, 11, 14 and 20 only.
  ASSERT_TRUE(fp->SetExchangeState(kCmdWaiting));
  const TElement sent = One(kZepPTVAL, "", "PT_Z01|Z||1|", Values(1, {"19.5"}));
  EXPECT_EQ(sent.Data, std::string("\x18\x18\x18") +
                           "28.0\t\x18\x18"
                           "13.0\t\x18\x18"
                           "0.1\t" +
                           std::string(5, '\x18') + "18.5\t\r");
  // Another zone kind for a zone removes every zone of the record first.
  One(kZepPTPAR, "", "PT_Z02|16777220|Z|", Description("Chambre", 1, {}));
  One(kZepPTPAR, "", "PT_Z01|16777225|Z|", Description("Salon", 1, {}));
  rig_.RunMs(20);
  EXPECT_EQ(Unit(60)->FindReflection("PT_Z02"), nullptr);
  TNodRessPTS* tor = Unit(60)->FindReflection("PT_Z01");
  ASSERT_NE(tor, nullptr);
  EXPECT_EQ(tor->GetClassId(), 710u);
}

TEST_F(ZdcUnit, PlanningReflectionNamesItsLevelsAfterTheModes) {
  One(kZepPTPAR, "", "ZPT_00000009|16777219|P|",
      Description("Chauffage", 1, {ItemLine("250", "Jour|Nuit|Absent|"), ItemLine("AB"), ItemLine("")}));
  auto* plan = static_cast<TNodRessPTS_PlanningQ*>(Unit(60)->FindReflection("ZPT_00000009"));
  ASSERT_TRUE(plan != nullptr && plan->IsOfClass(ClassTNodRessPTS_PlanningQ));
  EXPECT_EQ(plan->GetClassId(), 706u);
  EXPECT_EQ(plan->Index(), 100);
  EXPECT_EQ(plan->Day(), "AB");
  ASSERT_NE(plan->DayCmd(), nullptr);
  EXPECT_EQ(plan->DayCmd()->LevelCount(), 3);
  EXPECT_EQ(plan->DayCmd()->GetLevelText(2), "Absent");
  plan->SetIndexText("Seul");
  EXPECT_EQ(plan->IndexText(), "Mode A|Mode B");
  EXPECT_EQ(plan->DayCmd()->LevelCount(), 2);
  One(kZepPTVAL, "", "ZPT_00000009|P||1|", Values(1, {"1"}));
  EXPECT_EQ(plan->GetStateText(), "P\xe9riode: Mode B");
  SetChildLong(*plan, kPlanIndexCmd, 1);
  ASSERT_TRUE(plan->SetExchangeState(kCmdWaiting));
  const TElement sent = One(kZepPTVAL, "", "ZPT_00000009|P||1|", Values(1, {"1"}));
  const auto fields = ReadPresentFields(sent.Data);
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_FALSE(fields[0] || fields[1] || fields[2] || fields[3]);
  EXPECT_EQ(fields[4].value_or("?"), GetAsText(*plan->DayCmd()->Day()));
  EXPECT_EQ(fields[5].value_or("?"), "1");
}

// The daily planning reflection's status page draws the received program read-only and the program to
// send, as does its pop-up window; "Copier" takes the received one, and is not offered while a command is on
// its way.
TEST_F(ZdcUnit, PlanningReflectionPageCopiesTheReceivedProgram) {
  const std::string received(96, '1');
  One(kZepPTPAR, "", "ZPT_00000009|16777219|P|",
      Description("Chauffage", 1, {ItemLine("0", "Jour|Nuit|"), ItemLine(received), ItemLine("")}));
  auto* plan = static_cast<TNodRessPTS_PlanningQ*>(Unit(60)->FindReflection("ZPT_00000009"));
  ASSERT_TRUE(plan != nullptr && plan->DayCmd() != nullptr);
  webtest::TWebClient client(&rig_.Root());
  const std::string url = GetUrlPath(plan) + "-10";
  const std::string page = client.Get(url, 3).Body;
  EXPECT_NE(page.find("Planning&nbsp;actuel"), std::string::npos) << page;
  EXPECT_NE(page.find("Copier"), std::string::npos);
  EXPECT_NE(page.find("Planning&nbsp;\xe0&nbsp;envoyer"), std::string::npos);
  EXPECT_NE(GetAsText(*plan->DayCmd()->Day()), received) << "the drawing leaves the program to send";
  client.Post(url, "BP_37=1", 3);
  EXPECT_EQ(GetAsText(*plan->DayCmd()->Day()), received);
  // The pop-up window (37) shows the same section under the point's title.
  const std::string popup = client.Get(GetUrlPath(plan) + "-37", 3).Body;
  EXPECT_NE(popup.find("Chauffage"), std::string::npos) << popup;
  EXPECT_NE(popup.find("Planning&nbsp;actuel"), std::string::npos);
  EXPECT_NE(popup.find("Copier"), std::string::npos);
  // The parameters tab: the mode list, read-only until the labels are managed locally.
  const std::string modes = client.Get(GetUrlPath(plan) + "-13", 3).Body;
  EXPECT_NE(modes.find("Liste&nbsp;des&nbsp;modes"), std::string::npos) << modes;
  EXPECT_NE(modes.find("Jour|Nuit|"), std::string::npos) << modes;
  ASSERT_TRUE(plan->SetExchangeState(kCmdWaiting));
  EXPECT_EQ(client.Get(url, 3).Body.find("Copier"), std::string::npos);
}

// On a synoptic page the daily planning reflection draws the received program in a box of the actor's size
// (650 x 300 until set, and when set to 0); its settings: "Modify" on the resource actor, the box's size.
TEST_F(ZdcUnit, PlanningReflectionOnASynopticPageDrawsTheReceivedProgramInItsBox) {
  const std::string received = std::string(48, '0') + std::string(48, '1');
  One(kZepPTPAR, "", "ZPT_00000009|16777219|P|",
      Description("Chauffage", 1, {ItemLine("0", "Jour|Nuit|"), ItemLine(received), ItemLine("")}));
  auto* plan = static_cast<TNodRessPTS_PlanningQ*>(Unit(60)->FindReflection("ZPT_00000009"));
  ASSERT_TRUE(plan != nullptr && plan->DayCmd() != nullptr);
  ASSERT_NE(SynopticFolder(), nullptr);
  auto* view = static_cast<TNodSynoptique*>(rig_.Add(ClassTNodSynoptique, "SYN_1", SynopticFolder()));
  auto* actor = static_cast<TNodWebActRess*>(rig_.Add(ClassTNodWebActRess, "ACT_1", view));
  view->RenumberActors();
  actor->SetTarget(plan);
  ASSERT_NE(actor->Param(), nullptr);
  TActorCall create;
  ASSERT_TRUE(actor->CallTarget(kActCallCreate, 0, create));
  ASSERT_NE(actor->ChildById(15), nullptr);
  EXPECT_EQ(actor->ChildById(15)->GetName(), "Modify");
  EXPECT_FALSE(GetAsBoolean(*actor->ChildById(15)));
  TNod* width = actor->Param()->ChildById(1);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->GetName(), "Width");
  EXPECT_EQ(GetAsShort(*width), 650);
  EXPECT_EQ(GetAsShort(*actor->Param()->ChildById(2)), 300);
  const auto written = [&](uint8_t kind) {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.UserLevel = 3;
    page.WritePermission = true;
    page.CurrentNode = kind == kActCallParamPage ? actor->Param() : static_cast<TNod*>(view);
    ScriptSection(1).Reset();
    if (kind == kActCallParamPage) {
      TActorCall call;
      actor->CallTarget(kActCallParamPage, 0, call);
    } else {
      actor->WriteContent(kActModeView, TTextStyle{});
    }
    ScriptSection(1).Reset();
    return std::string(page.View());
  };
  std::string content = written(kActCallContent);
  EXPECT_NE(content.find("width:650px;height:300px"), std::string::npos) << content;
  EXPECT_NE(content.find("&nbsp;Nuit&nbsp;"), std::string::npos) << content;
  EXPECT_NE(GetAsText(*plan->DayCmd()->Day()), received) << "the drawing leaves the program to send";
  SetAsShort(*width, 0);
  SetAsShort(*actor->Param()->ChildById(2), 120);
  content = written(kActCallContent);
  EXPECT_NE(content.find("width:650px;height:120px"), std::string::npos) << content;
  const std::string rows = written(kActCallParamPage);
  for (const char* shows : {"Modifiable", "Fen\xeatre&nbsp;modale", "Largeur", "Hauteur"})
    EXPECT_NE(rows.find(shows), std::string::npos) << shows << "\n" << rows;
}

// The record's parameters tab: the rebuild button asks the schema, which switches the reflections off
// until their next description; the delete button then takes those that did not come back.
TEST_F(ZdcUnit, ParametersTabRebuildsAndDeletesDisabledReflections) {
  TNodRessPTS_Digital* point = Describe();
  ASSERT_NE(point, nullptr);
  const std::string url = GetUrlPath(Unit(60)) + "-13";
  webtest::TWebClient client(&rig_.Root());
  const std::string page = client.Get(url, 3).Body;
  EXPECT_NE(page.find("Reconstruction"), std::string::npos);
  EXPECT_NE(page.find("BP_33"), std::string::npos);
  EXPECT_EQ(client.Get(url, 2).Body.find("BP_33"), std::string::npos);
  client.Post(url, "BP_33=1", 3);
  EXPECT_EQ(GetField(Call(60)[0].Status, 1, '|'), "10");
  EXPECT_FALSE(GetAsBoolean(*point));
  client.Post(url, "BP_32=1", 3);
  rig_.RunMs(20);
  EXPECT_EQ(Unit(60)->FindReflection("ZPT_0000002A"), nullptr);
}

}  // namespace dctest
