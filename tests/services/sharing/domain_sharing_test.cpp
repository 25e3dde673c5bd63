// Domain sharing on the manual clock: the share resource's connection stood in for by a connection node
// that opens at once and whose HTTP events the test plays. The bodies of the broadcast modes, the retries
// and the failure alarm, the missed-call alarm, the receiving side's checks (sender in the table,
// account, domain, reference, locked structures, list caps) and the unit-list rules.
#include "services/sharing/domain_sharing.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/exchange_elements.h"
#include "kernel/identity.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/http_client/http_client.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/zep_records.h"
#include "services/access/key_folder.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"

namespace domain_sharing_test {

constexpr int32_t kStart = 851428800;  // 2026-12-19 12:00:00 UTC
constexpr int32_t kAccount = 4711;
constexpr uint32_t kUnitA = 0x0A090002u;  // 10.9.0.2
constexpr uint32_t kUnitB = 0x0A090003u;  // 10.9.0.3

class TPlayedShareCnx : public TNodConnexionTCP {
 public:
  const TNodClass& Class() const override;
  void Open() override { ++Opens; }
  int Opens = 0;
};
ORVO_NOD_CLASS_DEFINE(TPlayedShareCnx, TNodConnexionTCP, NodInfoDefault(kKindBoolean, 0));

std::vector<TZepCommand> Parse(std::string_view text, std::vector<std::string>* datas = nullptr) {
  std::vector<TZepCommand> out;
  TBuffer body;
  body.AppendStr(text);
  body.Seek(0);
  TBuffer data;
  TZepCommand cmd;
  cmd.Data = &data;
  while (body.ParseZepCmd(cmd)) {
    out.push_back(cmd);
    if (datas != nullptr) datas->emplace_back(data.View());
  }
  return out;
}

// A request body of a unit: its birth element (identity, domain, description) and list elements.
struct TRequest {
  int32_t Account = kAccount;
  int32_t Zid = 77;
  std::string Domain = "Site";
  std::optional<int32_t> NextCall;
  struct TList {
    uint8_t Command;
    std::string Name;
    std::string Data;
  };
  std::vector<TList> Lists;
  std::string Text() const {
    TBuffer body;
    TUnitDescription d;
    d.Identity = "Unit B";
    d.SoftName = "orvo-Data-PC";
    d.NextCall = NextCall;
    TZepBirth birth;
    birth.Time = kStart;
    birth.SID = Domain;
    birth.Identity = {Zid, Account, 1};
    birth.Description = &d;
    AppendZepBirth(body, birth);
    int id = 2;
    for (const TList& l : Lists) {
      TBuffer data;
      data.AppendStr(l.Data);
      TZepCommand c{"IDS" + std::to_string(id++), l.Command, "", l.Name + "|", kZepDataBase64, &data};
      body.AppendZepCmd(c);
    }
    return std::string(body.View());
  }
};

class DomainSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(0);
    saved_identity_ = CurrentIdentity().Id;
    CurrentIdentity().Id = 123;
    Build();
  }
  // A fresh tree: a domain "Site" of code 4711 in service, its share resource on a played connection.
  void Build() {
    rig_.reset();
    rig_ = std::make_unique<TResourceRig>(kStart);
    rig_->AddAttributeFolders();
    // The first domain makes the registry's share resource and moves under it.
    EXPECT_EQ(rig_->Registry().FindChildByName("plexar"), nullptr);
    domain_ = static_cast<TNodRessPlexarDomain*>(rig_->Add(ClassTNodRessPlexarDomain, "Dom"));
    share_ = static_cast<TNodRessPlexar*>(rig_->Registry().FindChildByName("plexar"));
    ASSERT_NE(share_, nullptr);
    ASSERT_EQ(domain_->Parent(), share_);
    cnx_ = static_cast<TPlayedShareCnx*>(rig_->Add(ClassTPlayedShareCnx, "ShareCnx"));
    static_cast<TNodAlias*>(share_->ChildById(kPlexarCnx))->SetPath(cnx_->GetPath());
    Set(kRessJrnl, kJrnlBoth);
    Set(kQJAccount, kAccount);
    SetText(kQJDomain, "Site");
    SetTrue(*share_);
    SetTrue(*domain_);
    rig_->RunSeconds(11);
  }
  void TearDown() override {
    rig_.reset();
    CurrentIdentity().Id = saved_identity_;
  }
  static void SetTrue(TNod& node) {
    TZODValue on;
    ValueFromBool(on, true);
    node.SetValue(on);
  }
  void Set(int32_t id, int32_t n) {
    TZODValue v;
    ValueFromLong(v, n);
    domain_->SetChildValue(id, v);
  }
  void SetText(int32_t id, std::string_view text) {
    TZODValue v;
    ValueFromStr(v, text);
    domain_->SetChildValue(id, v);
  }
  void SetFlag(int32_t id, bool on) {
    TZODValue v;
    ValueFromBool(v, on);
    domain_->SetChildValue(id, v);
  }
  // Runs until the domain holds an opening connection; false when the time is up.
  bool RunUntilOwned(double seconds = 5) {
    for (int i = 0; i < seconds * 10; ++i) {
      rig_->RunMs(100);
      if (share_->Holder() == domain_ && cnx_->Status() != kCnxClosed && cnx_->OwnerCallback()) return true;
    }
    return false;
  }
  void Event(uint8_t kind, THttpExchange* http = nullptr) {
    TCnxOwnerCallback callback = cnx_->OwnerCallback();
    ASSERT_TRUE(callback);
    if (kind == kSockClosed) cnx_->SetStatus(kCnxClosed);
    TSocketExchange exchange;
    if (http != nullptr) WriteHttpExchange(exchange, *http);
    callback(cnx_, nullptr, exchange, kind);
    if (http != nullptr) *http = ReadHttpExchange(exchange);
  }
  std::string Request(std::string* header = nullptr) {
    TBuffer head, body;
    THttpExchange http;
    http.RequestHeader = &head;
    http.RequestBody = &body;
    http.EventCode = THttpExchange::kEventRequest;
    Event(kSockProtocolEvent, &http);
    http.EventCode = THttpExchange::kEventBody;
    Event(kSockProtocolEvent, &http);
    if (header != nullptr) *header = std::string(head.View());
    return std::string(body.View());
  }
  void Answer(const std::string& text) {
    TBuffer body;
    body.AppendStr(text);
    THttpExchange http;
    http.ResponseBody = &body;
    http.EventCode = THttpExchange::kEventComplete;
    Event(kSockProtocolEvent, &http);
    Event(kSockClosed);
  }
  static std::string GoodAnswer() {
    TBuffer body, data;
    TUnitDescription d;
    d.Identity = "Unit A";
    AppendUnitDescription(data, d);
    TZepCommand c{"ID1", kZepZID, "1|", "", kZepDataBase64, &data};
    body.AppendZepCmd(c);
    return std::string(body.View());
  }
  // What the share resource answers to a body from the address.
  std::string Receive(const std::string& body, uint32_t remote) {
    TBuffer in, out;
    in.AppendStr(body);
    share_->HandleRequest(in, remote, out);
    return std::string(out.View());
  }
  bool HasEvent(std::string_view text) const {
    for (const TJrnlEvent& e : rig_->Events())
      if (e.State.View() == text) return true;
    return false;
  }

  TKeptProcessState kept_;
  int32_t saved_identity_ = 0;
  std::unique_ptr<TResourceRig> rig_;
  TNodRessPlexar* share_ = nullptr;
  TPlayedShareCnx* cnx_ = nullptr;
  TNodRessPlexarDomain* domain_ = nullptr;
};

// The reference's structures, received by a unit that lists it as its reference, bring its groups, zones
// and keys into that unit's tree.
TEST_F(DomainSharing, TheReferencesStructuresBringGroupsZonesAndKeys) {
  TBuffer groups, zones, exported;
  groups.AppendStr("2\t1\tNord\t\r3\t1\tSud\t\r");
  ASSERT_TRUE(ImportAttribItems(*GroupFolder(), groups));
  zones.AppendStr("1\tHall\tHall\t\r");
  ASSERT_TRUE(ImportZones(nullptr, *ZoneFolder(), zones));
  ASSERT_NE(KeyBoxNode(), nullptr);
  ASSERT_NE(KeyBoxNode()->Box()->AddKey("BADGE42", kKeyKindWiegand, false), nullptr);
  ASSERT_TRUE(ExportAttribItems(*GroupFolder(), exported));
  const std::string reference_groups(exported.View());
  exported.Reset();
  ASSERT_TRUE(ExportZones(nullptr, *ZoneFolder(), exported));
  const std::string reference_zones(exported.View());
  SetFlag(kQJRefUTL, true);
  ASSERT_TRUE(domain_->SetUnitAddress(1, "10.9.0.3"));
  domain_->RequestMode(kQJModeStructures);
  ASSERT_TRUE(RunUntilOwned());
  const std::string body = Request();

  Build();  // the other unit: its reference is 10.9.0.2
  ASSERT_TRUE(domain_->ImportUnits(kZepQJSch, "10.9.0.2:80\tRef\t\t1\t\r", true));
  ASSERT_EQ(KeyBoxNode()->Box()->FindKey("BADGE42", false, kKeyKindWiegand), 0);
  ASSERT_NE(Receive(body, kUnitA), "");
  rig_->RunSeconds(2);  // the key box works its pending imports off
  exported.Reset();
  ExportAttribItems(*GroupFolder(), exported);
  EXPECT_EQ(std::string(exported.View()), reference_groups);
  exported.Reset();
  ExportZones(nullptr, *ZoneFolder(), exported);
  EXPECT_EQ(std::string(exported.View()), reference_zones);
  EXPECT_GT(KeyBoxNode()->Box()->FindKey("BADGE42", false, kKeyKindWiegand), 0);
}

// Each mode's body: the birth element (identity with the domain's account, domain in ST) and its lists.
TEST_F(DomainSharing, EachBroadcastModeSendsItsLists) {
  SetFlag(kQJRefUTL, true);
  ASSERT_TRUE(domain_->SetUnitAddress(1, "10.9.0.2:8080"));
  struct TCase {
    uint8_t Mode;
    std::vector<std::string> Lists;  // the elements after the birth element: CMD " " ARG
  };
  const std::vector<TCase> cases = {
      {kQJModeStructures, {"QJSch QJUTL|", "QJSch QJEKey|"}},
      {kQJModeKeySync, {"QJDSyn QJEKey|"}},
      {kQJModeWatchdog, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    domain_->RequestMode(c.Mode);
    ASSERT_TRUE(RunUntilOwned());
    EXPECT_EQ(GetChildLong(*cnx_, kCnxDestPort), 8080);
    EXPECT_EQ(GetChildText(*cnx_, kCnxDestIP), "10.9.0.2");
    Event(kSockAttached);
    std::string header;
    const auto body = Parse(Request(&header));
    EXPECT_EQ(header.rfind("POST /orvo/", 0), 0u) << header;
    EXPECT_NE(header.find("/plexar/Service HTTP/1.1\r\n"), std::string::npos) << header;
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body[0].Command, kZepZID);
    EXPECT_EQ(body[0].Status.substr(14), "|Site|");
    TZepIdentity identity;
    ASSERT_TRUE(ParseZepIdentity(body[0].Argument, identity));
    EXPECT_EQ(identity.ZID, 123);
    EXPECT_EQ(identity.Account, kAccount);
    std::vector<std::string> lists;
    for (size_t i = 1; i < body.size(); ++i)
      if (body[i].Argument.rfind("QJUTL", 0) == 0 || body[i].Argument.rfind("QJEKey", 0) == 0)
        lists.push_back(std::string(ZepCommandName(body[i].Command)) + " " + body[i].Argument);
    EXPECT_EQ(lists, c.Lists);
    EXPECT_TRUE(domain_->Connected());
    Answer(GoodAnswer());
    rig_->RunSeconds(2);
    EXPECT_EQ(domain_->Unit(1).State, kQJUnitOk);
    EXPECT_EQ(domain_->Unit(1).Name, "Unit A");
    EXPECT_EQ(domain_->CurrentMode(), kQJModeNone);
    EXPECT_FALSE(domain_->Connected());
  }
  EXPECT_EQ(domain_->Unit(1).Successes, 3u);
}

// Tenta 2: a unit that never answers is tried twice, then marked failed with the alarm; a later good
// broadcast clears it. Without an account nothing is sent at all.
TEST_F(DomainSharing, AStoppedUnitIsRetriedThenRaisesTheFailureAlarmUntilItIsBack) {
  Set(kQJTenta, 2);
  ASSERT_TRUE(domain_->SetUnitAddress(1, "10.9.0.2"));
  domain_->MutableUnit(1).Name = "Nord";
  domain_->RequestMode(kQJModeWatchdog);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(RunUntilOwned());
    EXPECT_EQ(domain_->Unit(1).Tries, attempt);
    Event(kSockClosed);  // refused
    rig_->RunSeconds(1.5);
  }
  rig_->RunSeconds(2);
  EXPECT_TRUE(domain_->Unit(1).Failed);
  EXPECT_EQ(domain_->Unit(1).Failures, 1u);
  EXPECT_EQ(domain_->CurrentMode(), kQJModeNone);
  EXPECT_TRUE(HasEvent(GetText(kTextQJNoCom)));
  EXPECT_TRUE(HasEvent(GetText(kTextQJFailure) + " (Nord)"));
  EXPECT_TRUE(domain_->RawState());
  EXPECT_FALSE(HasEvent(GetText(kTextQJRestored)));

  domain_->RequestMode(kQJModeWatchdog);
  ASSERT_TRUE(RunUntilOwned(15));
  Request();
  Answer(GoodAnswer());
  rig_->RunSeconds(2);
  EXPECT_TRUE(HasEvent(GetText(kTextQJRestored)));
  EXPECT_FALSE(domain_->RawState());

  Set(kQJAccount, 0);
  domain_->RequestMode(kQJModeWatchdog);
  EXPECT_FALSE(RunUntilOwned(3));
}

// A unit that announced its next call and does not call by then raises the missed-call alarm.
TEST_F(DomainSharing, AMissedNextCallRaisesTheSilenceAlarm) {
  ASSERT_TRUE(domain_->SetUnitAddress(2, "10.9.0.3"));
  TRequest r;
  r.NextCall = kStart + 11 + 20;
  ASSERT_NE(Receive(r.Text(), kUnitB), "");
  EXPECT_EQ(domain_->Unit(2).Receptions, 1u);
  EXPECT_EQ(domain_->Unit(2).Name, "Unit B");
  rig_->RunSeconds(10);
  EXPECT_FALSE(HasEvent(GetText(kTextQJNoCall) + " (Unit B)"));
  rig_->RunSeconds(15);
  EXPECT_TRUE(HasEvent(GetText(kTextQJNoCall) + " (Unit B)"));
  // Its next call without NextCall clears the deadline and the alarm.
  r.NextCall.reset();
  Receive(r.Text(), kUnitB);
  rig_->RunSeconds(2);
  EXPECT_EQ(domain_->Unit(2).CallDeadline, 0);
  EXPECT_TRUE(HasEvent(GetText(kTextQJRestored)));
}

// The receiving side answers and applies only what the checks let through.
TEST_F(DomainSharing, TheReceivingSideChecksSenderAccountDomainAndReference) {
  ASSERT_TRUE(domain_->SetUnitAddress(1, "10.9.0.2"));
  ASSERT_TRUE(domain_->SetUnitAddress(2, "10.9.0.3"));
  domain_->MutableUnit(1).Reference = true;
  const std::string list = "10.9.0.2:80\tRef\t\t1\t\r10.9.0.7:80\tSeven\t\t0\t\r";
  struct TCase {
    const char* Name;
    uint32_t Remote;
    int32_t Account;
    const char* Domain;
    bool Locked;
    uint32_t ListBytes;  // 0: the list above
    bool Answered;
    bool Applied;
  };
  const TCase cases[] = {
      {"reference", kUnitA, kAccount, "Site", false, 0, true, true},
      {"domain in other case", kUnitA, kAccount, "SITE", false, 0, true, true},
      {"not the reference", kUnitB, kAccount, "Site", false, 0, true, false},
      {"not in the table", StrToIp("10.9.0.9"), kAccount, "Site", false, 0, false, false},
      {"wrong account", kUnitA, kAccount + 1, "Site", false, 0, false, false},
      {"account 0", kUnitA, 0, "Site", false, 0, false, false},
      {"other domain", kUnitA, kAccount, "Other", false, 0, false, false},
      {"locked", kUnitA, kAccount, "Site", true, 0, true, false},
      {"oversized list", kUnitA, kAccount, "Site", false, kQJListMax + 1, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetFlag(kQJSchemaLocked, c.Locked);
    TRequest r;
    r.Account = c.Account;
    r.Domain = c.Domain;
    std::string data = list;
    if (c.ListBytes != 0) data += std::string(c.ListBytes - data.size(), 'x');
    r.Lists.push_back({kZepQJSch, "QJUTL", data});
    const uint32_t receptions = domain_->Unit(1).Receptions + domain_->Unit(2).Receptions;
    const std::string answer = Receive(r.Text(), c.Remote);
    EXPECT_EQ(!answer.empty(), c.Answered) << answer;
    if (c.Answered) {
      const auto elements = Parse(answer);
      ASSERT_FALSE(elements.empty());
      EXPECT_EQ(elements[0].Command, kZepZID);
      EXPECT_EQ(elements[0].Status, "1|");
      EXPECT_EQ(elements[0].ID, "ID1");
    } else {
      EXPECT_EQ(domain_->Unit(1).Receptions + domain_->Unit(2).Receptions, receptions);
    }
    bool seven = false;
    for (int i = 1; i <= kQJUnitCount; ++i) seven = seven || domain_->Unit(i).Address == StrToIp("10.9.0.7");
    EXPECT_EQ(seven, c.Applied);
    // Back to the table of the test.
    ASSERT_TRUE(domain_->ImportUnits(kZepQJSch, "10.9.0.2:80\t\t\t1\t\r10.9.0.3:80\t\t\t0\t\r", true));
  }
}

// A received unit list cannot move the reference: the sender stays in the table as the only reference,
// even when the list leaves it out or marks another unit.
TEST_F(DomainSharing, AReceivedUnitListKeepsTheInstallersReference) {
  ASSERT_TRUE(domain_->SetUnitAddress(1, "10.9.0.2"));
  domain_->MutableUnit(1).Reference = true;
  TRequest r;
  r.Lists.push_back({kZepQJSch, "QJUTL", "10.9.0.7:80\tSeven\t\t1\t\r10.9.0.8:80\tEight\t\t0\t\r"});
  ASSERT_NE(Receive(r.Text(), kUnitA), "");
  std::vector<std::string> table;
  for (int i = 1; i <= kQJUnitCount; ++i)
    if (domain_->Unit(i).Address != 0)
      table.push_back(IpToStr(domain_->Unit(i).Address) + (domain_->Unit(i).Reference ? " ref" : ""));
  EXPECT_EQ(table, (std::vector<std::string>{"10.9.0.7", "10.9.0.8", "10.9.0.2 ref"}));
}

// A key synchronisation request always gets a key element, empty when the box has no key.
TEST_F(DomainSharing, AKeySynchronisationRequestGetsAKeyElement) {
  ASSERT_TRUE(domain_->SetUnitAddress(2, "10.9.0.3"));
  TRequest r;
  r.Lists.push_back({kZepQJDSyn, "QJEKey", ""});
  const auto elements = Parse(Receive(r.Text(), kUnitB));
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[1].Command, kZepQJDSyn);
  EXPECT_EQ(elements[1].Argument, "QJEKey|");
  EXPECT_EQ(elements[1].ID, "IDS2");
}

// Setting QJUTLList: at most ten entries, lines without a valid address, with address 0, duplicates and
// this unit's own address are skipped; a list without a valid line changes nothing.
TEST_F(DomainSharing, AUnitListKeepsTheFirstTenValidLines) {
  const std::string own = IpToStr(TNodRessPlexarDomain::OwnAddress());
  std::string list = "bad\tx\t\t0\t\r0.0.0.0:80\tzero\t\t0\t\r" + own + ":80\tme\t\t0\t\r";
  for (int i = 1; i <= 12; ++i)
    list += "10.1.0." + std::to_string(i) + ":81\tU" + std::to_string(i) + "\t\t0\t\r";
  list.insert(list.find("10.1.0.2:"), "10.1.0.1:80\tagain\t\t0\t\r");
  TBuffer blob;
  blob.AppendStr(list);
  TZODValue v;
  ValueFromBlob(v, &blob);
  domain_->SetChildValue(kQJUTLList, v);
  for (int i = 1; i <= kQJUnitCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(domain_->Unit(i).Address, StrToIp("10.1.0." + std::to_string(i)));
    EXPECT_EQ(domain_->Unit(i).Port, 81);
    EXPECT_EQ(domain_->Unit(i).Name, "U" + std::to_string(i));
  }
  EXPECT_FALSE(domain_->ImportUnits(kZepQJSch, "bad\t\r0.0.0.0\t\r", true));
  EXPECT_EQ(domain_->Unit(1).Address, StrToIp("10.1.0.1"));
  EXPECT_EQ(domain_->UnitSet(), 0x7FE);
}

// Two domains may live under the share resource; a third is refused.
TEST_F(DomainSharing, AThirdDomainCannotBeCreated) {
  EXPECT_NE(rig_->Registry().CreateChild(ClassTNodRessPlexarDomain, share_, "Dom2"), nullptr);
  EXPECT_EQ(rig_->Registry().CreateChild(ClassTNodRessPlexarDomain, share_, "Dom3"), nullptr);
  EXPECT_EQ(share_->FindChildByName("Dom3"), nullptr);
}

}  // namespace domain_sharing_test
