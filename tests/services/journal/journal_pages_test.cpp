// The journal grid and the journal pages served by the HTTP server: date ranges, session filters, the
// rights behind acknowledging and erasing, the text export and the resource tab's grid.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "kernel/escaping.h"
#include "kit/actor_call.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/journal_hooks.h"
#include "resources/resource_pages.h"
#include "services/journal/journal_actors.h"
#include "services/journal/journal_grid.h"
#include "services/journal/journal_pages.h"
#include "services/journal/journal_texts.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/journal_fixture.h"
#include "testing/process.h"
#include "testing/web_client.h"
#include "tree/attributes/attribute_folders.h"

namespace journal_pages_test {

// The session of the test client: one user and one set of session variables.
TNod* SessionUser = nullptr;
TSessionVariables* SessionVars = nullptr;
void BindUser(THTMLBuffer& page, int32_t id) {
  webtest::BindLevel(page, id);
  page.User = SessionUser;
  page.SessionId = 1;
}
int SeenCount = 0;
TSessionVariables* VarsOf(const THTMLBuffer&) {
  return SessionVars;
}

int32_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s);
}

struct TDateCase {
  int32_t Choice;
  int32_t Now;
  int32_t From;
  int32_t To;
};

TEST(JournalDateRange, ChoicesGiveTheirRanges) {
  const int32_t mar2 = At(2021, 3, 2, 10);  // a Tuesday
  const TDateCase cases[] = {
      {0, mar2, 0, 0},
      {1, mar2, mar2 - 86400, 0},
      {2, mar2, At(2021, 3, 2), 0},
      {3, mar2, At(2021, 3, 1), At(2021, 3, 1, 23, 59, 59)},
      {4, mar2, At(2021, 3, 1), 0},
      {5, mar2, At(2021, 2, 22), At(2021, 2, 28, 23, 59, 59)},
      {6, mar2, At(2021, 3, 1), 0},
      {7, mar2, At(2021, 2, 1), At(2021, 2, 28, 23, 59, 59)},
      {7, At(2021, 1, 15, 8), At(2020, 12, 1), At(2020, 12, 31, 23, 59, 59)},
      {8, At(2021, 3, 31, 23), At(2020, 12, 1), At(2021, 2, 28, 23, 59, 59)},
      {9, At(2021, 6, 1), At(2020, 12, 1), At(2021, 5, 31, 23, 59, 59)},
      {9, At(2021, 6, 30, 12), At(2020, 12, 1), At(2021, 5, 31, 23, 59, 59)},
      {3, At(2021, 3, 1, 0, 0, 1), At(2021, 2, 28), At(2021, 2, 28, 23, 59, 59)},
  };
  for (const TDateCase& c : cases) {
    int32_t from = 12345, to = 777;
    JournalDateRange(c.Choice, c.Now, from, to);
    EXPECT_EQ(from, c.From) << "choice " << c.Choice << " at " << FormatSecs(c.Now, 2) << ": "
                            << FormatSecs(from, 2);
    EXPECT_EQ(to, c.To) << "choice " << c.Choice << " at " << FormatSecs(c.Now, 2) << ": "
                        << FormatSecs(to, 2);
  }
  // Another choice opens the end and keeps the start.
  int32_t from = 12345, to = 777;
  JournalDateRange(42, mar2, from, to);
  EXPECT_EQ(from, 12345);
  EXPECT_EQ(to, 0);
}

TEST(JournalGridTexts, FilterValuesAndExportCells) {
  const std::pair<const char*, int32_t> values[] = {{"0", 0},   {"2", 2},  {"255", 255},
                                                    {"256", 0}, {"-1", 0}, {"99999999999", 0},
                                                    {"x", 0},   {"", 0},   {" 1 ", 1}};
  for (const auto& [text, n] : values) EXPECT_EQ(JournalFilterValue(text), n) << text;
  const std::pair<const char*, const char*> cells[] = {
      {"Pump ON", "Pump ON"},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "\"'+1\""},
      {"-5,0 C", "\"'-5,0 C\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"a\tb\r\nc", "a b  c"},
      {"", ""},
  };
  for (const auto& [text, cell] : cells) EXPECT_EQ(ExportCell(text), cell) << text;
}

class JournalPages : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    vars_.clear();
    SessionVars = &vars_;
    users_ = TNod::Create(ClassTNodFolderUser, "User", root_);
    users_->RunStage(kNodStageStart);
    // Four groups; the session's user reads the journal of groups 0 and 1.
    SetAsLong(*GroupFolder(), 4);
    bob_ = static_cast<TNodFolderUser*>(users_)->CreateUser("Bob", 2, false);
    TAttribSet groups{};
    AttribSetInclude(groups, 0, true);
    AttribSetInclude(groups, 1, true);
    static_cast<TNodPropAttribSet*>(bob_->ChildById(kUserGroupJrnl))->SetSet(groups);
    SessionUser = bob_;
    client_ = std::make_unique<webtest::TWebClient>(root_);
    WebSessionHooks.BindSession.Install(&BindUser);
    SessionPageHooks.Variables.Install(&VarsOf);
    clock_.SetUtcSecs(EncodeDateTime(2026, 6, 15, 10, 20, 30));
    UpdateClock();
  }
  void TearDown() override {
    SessionPageHooks.Variables.Remove();
    client_.reset();
    SessionUser = nullptr;
    SessionVars = nullptr;
    JournalTest::TearDown();
  }
  // An event of group g with the state text, dated minutes_ago minutes before now.
  int32_t Event(uint8_t kind, const std::string& state, int g = 0, int minutes_ago = 1) {
    TJrnlEvent e;
    e.Kind = kind;
    e.State.Set(state);
    e.Caption.Set("Boiler");
    AttribSetInclude(e.Groups, g, true);
    e.DateOrg = NowLocal() - 60 * minutes_ago;
    return jrnl_->RecordEvent(src_, e);
  }
  std::string Url(int32_t code, const std::string& query = "") {
    return GetUrlPath(jrnl_) + (code != 0 ? "-" + std::to_string(code) : "") + query;
  }
  // The page with its blanks as blanks.
  std::string Get(int32_t code, int level, const std::string& query = "") {
    std::string page = client_->Get(Url(code, query), level).Body;
    page = AsRead(std::move(page));
    return page;
  }
  TJrnlEvent Read(int32_t id) {
    TJrnlEvent e;
    jrnl_->ReadEvent(e, id);
    return e;
  }
  static int Count(const std::string& page, const std::string& what) {
    int n = 0;
    for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
  }

  TSessionVariables vars_;
  TNod* users_ = nullptr;
  TNodUser* bob_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(JournalPages, TheListOffersAcknowledgingAndErasingByLevel) {
  const int32_t id = Event(kJrnlApparition, "Pump ON");
  Event(kJrnlPulse, "other group", 3);  // not in the user's groups: never listed
  struct TCase {
    int Level;
    int AckLinks;
    bool AckAll;
    int EraseLinks;
    bool EraseAll;
  };
  const TCase cases[] = {
      {1, 0, false, 0, false}, {2, 1, false, 0, false}, {3, 1, true, 0, false}, {4, 1, true, 1, true}};
  for (const TCase& c : cases) {
    const std::string page = Get(0, c.Level);
    SCOPED_TRACE("level " + std::to_string(c.Level));
    EXPECT_NE(page.find("Events log (1/2)"), std::string::npos) << page;
    EXPECT_NE(page.find("Pump ON"), std::string::npos);
    EXPECT_EQ(page.find("other group"), std::string::npos);
    EXPECT_EQ(Count(page, "EvAcq=" + std::to_string(id)), c.AckLinks);
    EXPECT_EQ(page.find("EvAcqAll=1") != std::string::npos, c.AckAll);
    EXPECT_EQ(Count(page, "EvKill=" + std::to_string(id)), c.EraseLinks);
    EXPECT_EQ(page.find("EvKillAll=1") != std::string::npos, c.EraseAll);
    // The acknowledge picture is there for every level while the event waits.
    EXPECT_NE(page.find(std::to_string(kPicJrnlAck)), std::string::npos);
  }
}

TEST_F(JournalPages, AcknowledgingAndErasingAreRefusedWithoutTheRights) {
  const int32_t a = Event(kJrnlApparition, "A");
  const int32_t b = Event(kJrnlApparition, "B");
  // A visitor's acknowledgement and an installer's erase change nothing.
  Get(0, 1, "?EvAcq=" + std::to_string(a));
  EXPECT_TRUE(Read(a).AckInfo.Empty());
  client_->Post(Url(0, "?EvKill=" + std::to_string(a)), "", 3);
  client_->Post(Url(0, "?EvKillAll=1"), "", 3);
  client_->Post(Url(0), "BP_15=", 3);
  EXPECT_EQ(jrnl_->EventCount(), 2);
  // Erasing is posted (the confirmed pictures of the grid): the same addresses as a GET erase nothing.
  Get(0, 4, "?EvKill=" + std::to_string(a));
  Get(0, 4, "?EvKillAll=1");
  EXPECT_EQ(jrnl_->EventCount(), 2);
  // Level 2 acknowledges in the user's name, for the user's groups.
  Get(0, 2, "?EvAcq=" + std::to_string(a));
  EXPECT_EQ(Read(a).AckInfo.View().substr(0, 4), "Bob:");
  EXPECT_TRUE(AttribSetHas(Read(a).AckGroups, 0));
  // Acknowledge-all needs level 3: level 2 leaves b waiting.
  Get(0, 2, "?EvAcqAll=1");
  EXPECT_TRUE(Read(b).AckInfo.Empty());
  Get(0, 3, "?EvAcqAll=1");
  EXPECT_FALSE(Read(b).AckInfo.Empty());
  // Level 4 erases one event, then all listed ones; the last erase marks every event as seen.
  SeenCount = 0;
  TScopedHook mark(
      UserServices.MarkAllEventsSeen, +[] { ++SeenCount; });
  client_->Post(Url(0, "?EvKill=" + std::to_string(a)), "", 4);
  EXPECT_FALSE(jrnl_->HasEvent(a));
  EXPECT_TRUE(jrnl_->HasEvent(b));
  client_->Post(Url(0, "?EvKillAll=1"), "", 4);
  EXPECT_FALSE(jrnl_->HasEvent(b));
  EXPECT_EQ(SeenCount, 1);
}

TEST_F(JournalPages, SessionFiltersChooseTheListedEvents) {
  const int32_t old_one = Event(kJrnlApparition, "two days ago", 0, 2 * 24 * 60);
  const int32_t recent = Event(kJrnlApparition, "recent");
  const int32_t acked = Event(kJrnlPulse, "acknowledged", 1);
  jrnl_->AcknowledgeEvent(acked, bob_);
  struct TCase {
    std::map<std::string, std::string> Vars;
    std::vector<int32_t> Listed;
  };
  const TCase cases[] = {
      {{}, {recent, acked}},  // the default is the past 24 hours
      {{{"JrnlDate", "0"}}, {old_one, recent, acked}},
      {{{"JrnlDate", "0"}, {"JrnlAck", "1"}}, {old_one, recent}},
      {{{"JrnlDate", "0"}, {"JrnlAck", "2"}}, {acked}},
      {{{"JrnlDate", "0"}, {"JrnlAck", "300"}}, {old_one, recent, acked}},  // out of range: no restriction
      {{{"JrnlDate", "999"}}, {old_one, recent, acked}},
      {{{"JrnlDate", "0"}, {"JrnlGroup", "1"}}, {acked}},
      {{{"JrnlDate", "0"}, {"JrnlGroup", "3"}}, {}},  // not one of the user's groups
      {{{"JrnlDate", "0"}, {"JrnlGroup", "5000"}}, {old_one, recent, acked}},
      {{{"JrnlECDate", "0"}}, {recent, acked}},  // the ongoing view's keys leave the journal list alone
  };
  for (const TCase& c : cases) {
    vars_.clear();
    for (const auto& [k, v] : c.Vars) vars_[k] = v;
    const std::string page = Get(0, 3);
    std::string trace;
    for (const auto& [k, v] : c.Vars) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    for (int32_t id : {old_one, recent, acked}) {
      const bool listed = std::find(c.Listed.begin(), c.Listed.end(), id) != c.Listed.end();
      EXPECT_EQ(page.find(" #" + std::to_string(id) + "\"") != std::string::npos, listed) << id;
    }
  }
}

TEST_F(JournalPages, TheSelectionPagesStoreApplyAndClearTheChoices) {
  const int32_t a = Event(kJrnlApparition, "A", 0, 3 * 24 * 60);
  Get(kJrnlServiceSelectList, 3, "?JrnlDateN=0&JrnlAckN=1&JrnlGroupN=77777&");
  EXPECT_EQ(vars_["JrnlDate"], "0");
  EXPECT_EQ(vars_["JrnlAck"], "1");
  EXPECT_EQ(vars_["JrnlECDate"], "0");       // applied for both lists
  EXPECT_EQ(vars_.count("JrnlGroupN"), 0u);  // a number outside 0..999 removes the choice
  EXPECT_EQ(vars_["JrnlGroup"], "-1");
  std::string page = Get(0, 3);
  EXPECT_NE(page.find(" #" + std::to_string(a) + "\""), std::string::npos);
  Get(kJrnlServiceSelectList, 3, "?JrnlClear=1&");
  EXPECT_EQ(vars_["JrnlDateN"], "0");
  EXPECT_EQ(vars_["JrnlAck"], "0");
  EXPECT_EQ(vars_.count("JrnlAckN"), 0u);
  // The ongoing page lists ongoing events only and says so.
  src_->EventId = a;
  page = Get(kJrnlServiceOngoing, 3);
  EXPECT_NE(page.find("In run (1/1)"), std::string::npos) << page;
  src_->EventId = 0;
  page = Get(kJrnlServiceOngoing, 3);
  EXPECT_NE(page.find("In run (0/1)"), std::string::npos);
}

TEST_F(JournalPages, TheExportIsATabSeparatedTableOfTheListedEvents) {
  const int32_t id = Event(kJrnlApparition, "=1+2");
  Event(kJrnlDisappearance, "Pump\tOFF");
  webtest::TAnswer a = client_->Post(Url(0), "BP_25=", 3);
  EXPECT_NE(a.Field("Content-Disposition").find("JRNL.Txt"), std::string::npos) << a.Head;
  // The default columns: acknowledge, broadcast, origin date, legend, status (the icon columns are left out);
  // newest first; every line begins with a tab; a formula is quoted.
  const std::string date = FormatSecs(Read(id).DateOrg, 2);
  EXPECT_EQ(a.Body,
            "\tAcknowledged\tBroadcast\tOrigin Date\tLegend\tStatus\r\n"
            "\tNo\tNo\t" +
                FormatSecs(Read(id + 1).DateOrg, 2) +
                "\tBoiler\tPump OFF\r\n"
                "\tNo\tNo\t" +
                date + "\tBoiler\t\"'=1+2\"\r\n");
}

TEST_F(JournalPages, LongTextsAreCutForUsersWhoAskForIt) {
  const std::string long_state(100, 'x');
  Event(kJrnlApparition, long_state);
  Event(kJrnlApparition, std::string(80, 'y'));
  std::string page = Get(0, 3);
  EXPECT_NE(page.find(long_state), std::string::npos);
  SetAsBoolean(*bob_->ChildById(kUserTruncJrnl), true);
  page = Get(0, 3);
  EXPECT_NE(page.find("title=\"" + long_state + "\""), std::string::npos);
  EXPECT_NE(page.find(">" + std::string(77, 'x') + "...</td>"), std::string::npos) << page;
  EXPECT_NE(page.find(">" + std::string(80, 'y') + "</td>"), std::string::npos);
}

TEST_F(JournalPages, TheResourceTabListsTheEventsOfItsNodeOnly) {
  TTestEventSource* other = NewEventSource(ProcessRoot(), "R2");
  const int32_t mine = Event(kJrnlApparition, "mine");
  TJrnlEvent e;
  e.Kind = kJrnlPulse;
  e.State.Set("theirs");
  AttribSetInclude(e.Groups, 0, true);
  jrnl_->RecordEvent(other, e);
  ASSERT_TRUE(static_cast<bool>(ResourceJournalHooks.JournalGrid));
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  page.CurrentNode = src_;
  page.UserLevel = 4;
  page.User = bob_;
  page.Query = "EvKill=999&";
  ResourceJournalHooks.JournalGrid(page, *src_, false);
  const std::string html(page.View());
  EXPECT_NE(html.find("mine"), std::string::npos);
  EXPECT_EQ(html.find("theirs"), std::string::npos);
  EXPECT_NE(html.find("EvKill=" + std::to_string(mine)), std::string::npos);
}

// ---- the event-list and event-count actors, driven through an actor-call record

class TTestEventListActor : public TNodFolder, public TJrnlListActorState {
 public:
  const TNodClass& Class() const override;
};
class TTestEventCountActor : public TNodFolder {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TTestEventListActor);
ORVO_NOD_CLASS(TTestEventCountActor);
ORVO_NOD_CLASS_DEFINE(TTestEventListActor, TNodFolder, NodInfoDefault(0, kClassIdEventListActor));
ORVO_NOD_CLASS_DEFINE(TTestEventCountActor, TNodFolder, NodInfoDefault(0, kClassIdEventCountActor));

class JournalActors : public JournalPages {
 protected:
  // An actor under the root with its parameter node, created and started as a view does.
  TActorCall MakeActor(const TNodClass& cls, const std::string& name) {
    TActorCall call;
    call.Actor = TNod::Create(cls, name, root_);
    call.Params = TNod::Create(ClassTNodFolder, "Params", call.Actor);
    call.Actor->RunStage(kNodStageStart);
    call.Permission[0] = call.Permission[1] = 1;
    call.ActorNumber = 7;
    return Call(call, kActCallCreate);
  }
  TActorCall& Call(TActorCall& call, uint8_t kind, uint16_t code = 0) {
    call.Kind = kind;
    call.Code = code;
    page_.Reset();
    page_.Query = query_;
    page_.RequestMethod = method_;
    TCurrentPageScope scope(&page_);
    jrnl_->AnswerActorCall(call);
    return call;
  }
  TNod* Param(TActorCall& call, int32_t id) { return call.Params->ChildById(id); }
  std::string Html() const { return std::string(page_.View()); }
  void SetUp() override {
    JournalPages::SetUp();
    page_.UserLevel = 3;
    page_.User = bob_;
    page_.CurrentNode = jrnl_;
  }

  THTMLBuffer page_;
  std::string query_;
  uint8_t method_ = kHttpGet;
};

TEST_F(JournalActors, CreatingDeclaresTheParametersAndStartingConvertsOlderSettings) {
  TActorCall list = MakeActor(ClassTTestEventListActor, "List");
  TActorCall count = MakeActor(ClassTTestEventCountActor, "Count");
  EXPECT_EQ(list.Target, jrnl_);
  struct TCase {
    int32_t Id;
    const char* Name;
    const char* Value;
    bool OnCount;
  };
  const TCase cases[] = {{kActJrnlRows, "Rows", "0", false},
                         {kActJrnlColorBegin, "ColorBegin", "#FF8080", false},
                         {kActJrnlColorOneShot, "ColorOneShot", "#FFFF00", false},
                         {kActJrnlEventKind, "EventKind", "0", true},
                         {kActJrnlEquipment, "Equipment", "-1", true},
                         {kActJrnlSelDate, "SelDate", "1", true},
                         {kActJrnlDateDebut, "ActDateDebut", "0", true},
                         {kActJrnlStatColSize, "StatColSize", "30", true},
                         {kActJrnlLibColSize, "LibColSize", "40", true},
                         {kActJrnlSiteLinkTarget, "SiteLinkTarget", "_blank", true}};
  for (const TCase& c : cases) {
    TNod* n = Param(list, c.Id);
    ASSERT_NE(n, nullptr) << c.Name;
    EXPECT_EQ(n->GetName(), c.Name);
    EXPECT_EQ(GetAsText(*n), c.Value) << c.Name;
    EXPECT_EQ(Param(count, c.Id) != nullptr, c.OnCount) << c.Name;
  }
  // An older configuration: "not ended, not acknowledged" and the diffusion column switch.
  SetAsBoolean(*Param(list, kActJrnlNoEndNoAck), true);
  SetAsBoolean(
      *list.Params->DeclareProperty(kActJrnlWantDiff, ClassTNodPropBoolean, 0xB7, kTextActJrnlWantDiff),
      true);
  Call(list, kActCallStart);
  EXPECT_EQ(GetAsLong(*Param(list, kActJrnlEventKind)), 1);
  for (int32_t id : {kActJrnlNoEndNoAck, kActJrnlNoEndAck, kActJrnlEndNoAck, kActJrnlWantDiff})
    EXPECT_EQ(Param(list, id), nullptr) << id;
  auto* prefs = dynamic_cast<TNodPropGridPrefJrnl*>(Param(list, kActJrnlShowPrefJrnl));
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs->Slots[1], kJrnlColDiffusion);
  EXPECT_EQ(Call(list, kActCallSizeMode).AnswerByte, 2);
}

// The option of the select named by the parameter's path that is shown selected ("" when none is).
std::string SelectedOption(const std::string& page, TNod* param) {
  const size_t at = page.find("name=\"" + param->GetPath() + "\"");
  if (at == std::string::npos) return "";
  const size_t end = page.find("</select>", at);
  const size_t mark = page.find("\" selected>", at);
  if (mark == std::string::npos || mark > end) return "";
  return page.substr(page.rfind("value=\"", mark) + 7, mark - page.rfind("value=\"", mark) - 7);
}

TEST_F(JournalActors, TheParameterPageOffersItsChoicesAndKeepsTheColumnSizesWithinTheirSum) {
  TActorCall list = MakeActor(ClassTTestEventListActor, "List");
  TActorCall count = MakeActor(ClassTTestEventCountActor, "Count");
  // The column sizes shown: steps of 10, the state size lowered so that the two stay within 150.
  struct TSizes {
    int32_t State, Label, ShownState, ShownLabel;
  };
  for (const TSizes& c : {TSizes{100, 80, 70, 80}, TSizes{30, 40, 30, 40}, TSizes{150, 150, 0, 150},
                          TSizes{35, 200, 0, 150}, TSizes{-5, 0, 0, 0}}) {
    SetAsLong(*Param(list, kActJrnlStatColSize), c.State);
    SetAsLong(*Param(list, kActJrnlLibColSize), c.Label);
    Call(list, kActCallParamPage);
    EXPECT_EQ(SelectedOption(Html(), Param(list, kActJrnlStatColSize)), std::to_string(c.ShownState))
        << c.State << "+" << c.Label;
    EXPECT_EQ(SelectedOption(Html(), Param(list, kActJrnlLibColSize)), std::to_string(c.ShownLabel))
        << c.State << "+" << c.Label;
  }
  const std::string page = Html();
  // (The fixture's language is English; captions keep their blanks as non-breaking spaces.)
  for (const char* shows : {"Characters&nbsp;of&nbsp;the&nbsp;State&nbsp;column",
                            "Their&nbsp;sum&nbsp;cannot&nbsp;exceed&nbsp;150", "Presentation",
                            "Lines&nbsp;per&nbsp;page", "Acknowledges&nbsp;the&nbsp;same&nbsp;source",
                            "Events&nbsp;colour", "Log&nbsp;consultation&nbsp;groups"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows;
  // The choices: the site filter starts with "all" and the system's own site, the acknowledge mode and the
  // attached files show the value they hold.
  SetAsLong(*Param(list, kActJrnlEventKind), 2);
  SetAsLong(*Param(list, kActJrnlWithJFile), 1);
  SetAsText(*Param(list, kActJrnlSiteLabel), ":");
  Call(list, kActCallParamPage);
  EXPECT_EQ(SelectedOption(Html(), Param(list, kActJrnlEventKind)), "2");
  EXPECT_EQ(SelectedOption(Html(), Param(list, kActJrnlWithJFile)), "1");
  EXPECT_EQ(SelectedOption(Html(), Param(list, kActJrnlSiteLabel)), ":");
  EXPECT_NE(Html().find("<option value=\"\">All</option>"), std::string::npos) << Html();
  // Without a preset range the date and period rows replace the range choice.
  EXPECT_NE(Html().find(">Range<"), std::string::npos);
  SetAsLong(*Param(list, kActJrnlSelDate), 0);
  Call(list, kActCallParamPage);
  EXPECT_EQ(Html().find(">Range<"), std::string::npos);
  EXPECT_NE(Html().find("Events&nbsp;date"), std::string::npos);
  // The count actor has the filters only.
  Call(count, kActCallParamPage);
  EXPECT_NE(Html().find(">Kind<"), std::string::npos);
  EXPECT_EQ(Html().find("Presentation"), std::string::npos);
  EXPECT_EQ(Html().find("Characters&nbsp;of"), std::string::npos);
}

TEST_F(JournalActors, TheActorsListCountAcknowledgeAndExport) {
  const int32_t a = Event(kJrnlApparition, "A");
  const int32_t b = Event(kJrnlApparition, "B");
  TActorCall list = MakeActor(ClassTTestEventListActor, "List");
  TActorCall count = MakeActor(ClassTTestEventCountActor, "Count");
  auto* state = dynamic_cast<TJrnlListActorState*>(list.Actor);
  // The count actor writes the number of listed events; both keep it in EventCount.
  Call(count, kActCallContent);
  EXPECT_NE(Html().find("<td>2</td>"), std::string::npos) << Html();
  EXPECT_EQ(GetAsLong(*Param(count, kActJrnlEventCount)), 2);
  Call(list, kActCallContent);
  EXPECT_NE(Html().find(">A</td>"), std::string::npos) << Html();
  EXPECT_EQ(GetAsLong(*Param(list, kActJrnlEventCount)), 2);
  // Without the actor's write permission a followed link changes nothing.
  list.Permission[0] = 0;
  query_ = "EvAcq=" + std::to_string(a) + "&";
  Call(list, kActCallGetParam);
  EXPECT_TRUE(Read(a).AckInfo.Empty());
  // With it, and "same origin": every event of the source is acknowledged.
  list.Permission[0] = 1;
  SetAsBoolean(*Param(list, kActJrnlAckSameOrg), true);
  Call(list, kActCallGetParam);
  EXPECT_FALSE(Read(a).AckInfo.Empty());
  EXPECT_FALSE(Read(b).AckInfo.Empty());
  // The acknowledge-all link is kept for the next rendering, which does it.
  const int32_t c = Event(kJrnlApparition, "C");
  query_.clear();
  Call(list, kActCallGetParam, kActJrnlRoleAckAll);
  EXPECT_EQ(state->PendingAckAll, 1);
  EXPECT_TRUE(Read(c).AckInfo.Empty());
  Call(list, kActCallContent);
  EXPECT_EQ(state->PendingAckAll, 0);
  EXPECT_FALSE(Read(c).AckInfo.Empty());
  // Delete-all is posted (a GET of its address keeps everything) and needs level 4 at the rendering.
  page_.UserLevel = 4;
  Call(list, kActCallGetParam, kActJrnlRoleKillAll);
  Call(list, kActCallContent);
  EXPECT_TRUE(jrnl_->HasEvent(c));
  page_.UserLevel = 3;
  method_ = kHttpPost;
  Call(list, kActCallGetParam, kActJrnlRoleKillAll);
  Call(list, kActCallContent);
  EXPECT_TRUE(jrnl_->HasEvent(c));
  page_.UserLevel = 4;
  Call(list, kActCallContent);
  EXPECT_FALSE(jrnl_->HasEvent(c));
  method_ = kHttpGet;
  // The export: a "JRNL" text of the listed events.
  Event(kJrnlPulse, "D");
  Call(list, kActCallExport);
  EXPECT_NE(page_.DownloadName.find("JRNL.Txt"), std::string::npos);
  EXPECT_NE(Html().find("\tD\r\n"), std::string::npos) << Html();
}

}  // namespace journal_pages_test
