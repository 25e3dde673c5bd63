// Web sessions: ids, binding by client address, expiry, failed-login back-off, login and log-off through the
// HTTP server (over the byte-string circuit), and the cross-site refusal.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "kernel/encodings.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/session_nodes.h"
#include "nodes/values.h"
#include "services/users/passwords.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/clock.h"
#include "testing/patterns.h"
#include "testing/tree.h"
#include "testing/web_client.h"
#include "web/sessions/sessions.h"

namespace {

using webtest::TAnswer;

constexpr char kPassword[] = "right-Pass-1";
constexpr uint32_t kHere = 0x7F000001;   // 127.0.0.1
constexpr uint32_t kThere = 0x0A000002;  // 10.0.0.2

class SessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manual clock does not move: the budget of password checks would never fill up again.
    TPasswordChecks::SetBudget(TPasswordChecks::kMaxBudget);
    clock_.SetUtcSecs(800000000);
    clock_.Init();
    top_ = static_cast<TTestTop*>(TNod::Create(ClassTTestTop, ":", nullptr));
    top_->SetReadLevel(4);
    users_ = static_cast<TNodFolderUser*>(TNod::Create(ClassTNodFolderUser, "User", top_));
    // The web client puts its own stand-in hooks in; without them the session folder installs the real ones.
    client_ = std::make_unique<webtest::TWebClient>(top_);
    WebSessionHooks = TWebSessionHooks();
    folder_ = static_cast<TNodSessionFolder*>(TNod::Create(ClassTNodSessionFolder, "Session", top_));
    top_->RunStage(kNodStageStart);
    ASSERT_EQ(GlobalSessionFolder(), folder_);
    ASSERT_TRUE(Admin()->SetPassword(kPassword));
  }
  void TearDown() override {
    client_.reset();
    top_->Destroy();
    EXPECT_EQ(GlobalSessionFolder(), nullptr);
    TPasswordChecks::AwaitIdle();
    TPasswordChecks::SetBudget(TPasswordChecks::kDefaultBudget);
  }
  // Asks for the verdict on the credentials until it is in (the check runs on the helper thread), without
  // counting anything, as the server does before it serves a request.
  void Decide(std::string_view identity, std::string_view password, uint32_t address) {
    for (int i = 0;
         i < 1000 && folder_->AskLogin(identity, password, address).Verdict == TLoginVerdict::kPending; ++i)
      TPasswordChecks::AwaitIdle();
  }
  // A login made once its verdict is in: the user, nullptr when refused.
  TNod* Login(std::string_view identity, std::string_view password, uint32_t address) {
    Decide(identity, password, address);
    return folder_->CheckLogin(identity, password, address).User;
  }
  TSessionItem* LoginFromCredentials(const std::string& text, uint32_t address) {
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
      const std::string password = text.substr(colon + 1);
      Decide(text.substr(0, colon), password.substr(0, password.find(':')), address);
    }
    return folder_->LoginFromCredentials(text, address);
  }
  TNodUser* NewUser(const std::string& identity, uint8_t kind) {
    TNodUser* user = users_->CreateUser(identity, kind, false);
    SetAsBoolean(*user, true);
    return user;
  }
  TNodUser* Admin() { return users_->Admin(); }
  // A page buffer of a request from an address, as the server makes it.
  std::unique_ptr<THTMLBuffer> Request(uint32_t address) {
    auto page = std::make_unique<THTMLBuffer>();
    page->RemoteAddress = address;
    return page;
  }
  TAnswer PostLogin(const std::string& identity, const std::string& password, const std::string& extra = "") {
    const std::string body = MakeControlName(1, 1) + "=" + identity + "&" + MakeControlName(1, 2) + "=" +
                             password + "&BP_12=Enable";
    return client_->Exchange("POST /Session-1 HTTP/1.1\r\nHost: x\r\n" + extra +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // The session id that a login answer sends the browser to, 0 when there is none.
  static int32_t RedirectedSession(const TAnswer& a) {
    const std::vector<std::string> m = FirstMatch(a.Body, "window.location.href=\"\\\\/WSID([0-9]{10})\\\\/");
    return m.empty() ? 0 : std::stoi(m[1]);
  }

  TManualClock clock_;
  TTestTop* top_ = nullptr;
  TNodFolderUser* users_ = nullptr;
  TNodSessionFolder* folder_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(SessionsTest, IdsArePositiveUniqueAndWrittenAsTenDigits) {
  std::set<int32_t> ids;
  for (uint32_t i = 0; i < 200; ++i) {
    TSessionItem* s = folder_->OpenSession(NewUser("U" + std::to_string(i), 2), kThere + i);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->Id, 0);
    ids.insert(s->Id);
  }
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(folder_->Count(), 200u);
  EXPECT_EQ(GetAsLong(*folder_), 200);
  // Drawn at random: neither consecutive nor clustered.
  EXPECT_GT(*ids.rbegin() - *ids.begin(), 1 << 24);
  EXPECT_EQ(SessionPrefixOf(123), "/WSID0000000123");
}

TEST_F(SessionsTest, OnlyTheOpeningAddressBindsAndOtherRequestsRunAsAnonymous) {
  TSessionItem* s = folder_->OpenSession(Admin(), kHere);
  ASSERT_NE(s, nullptr);
  const int32_t id = s->Id;
  struct TCase {
    const char* What;
    int32_t Id;
    uint32_t Address;
    bool Binds;
  } cases[] = {
      {"own address", id, kHere, true},
      {"foreign address", id, kThere, false},
      {"guessed id", id ^ 0x5A5A5, kHere, false},
      {"id 0", 0, kHere, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto page = Request(c.Address);
    EXPECT_EQ(BindPageSession(*page, c.Id), c.Binds);
    EXPECT_EQ(page->UserLevel, c.Binds ? 4 : 0);
    EXPECT_EQ(page->User, c.Binds ? Admin() : nullptr);
    EXPECT_EQ(page->SessionId, c.Binds ? id : 0);
    EXPECT_EQ(SessionStartTime(*page), c.Binds ? s->Created : 0);
  }
  // The foreign request did not end the session; a log-off from its own address does, and the id is stale.
  ASSERT_EQ(folder_->Count(), 1u);
  auto page = Request(kHere);
  BindPageSession(*page, id);
  SetPageUser(*page, nullptr);
  EXPECT_EQ(folder_->Count(), 0u);
  EXPECT_FALSE(BindPageSession(*Request(kHere), id));
}

TEST_F(SessionsTest, TheSystemUserAndDisabledUsersGetNoSession) {
  EXPECT_EQ(folder_->OpenSession(users_->Anonymous(), kHere), nullptr);  // disabled
  TNodUser* system = users_->FindByIdentity("SYSTEM");
  ASSERT_NE(system, nullptr);
  SetAsBoolean(*system, true);
  ASSERT_TRUE(system->SetPassword("system-Pass-3"));
  EXPECT_EQ(Login("SYSTEM", "system-Pass-3", kHere), nullptr);
  EXPECT_EQ(folder_->OpenSession(system, kHere), nullptr);
  TNodUser* other = users_->CreateUser("Other", 2, false);
  SetAsBoolean(*other, true);
  TSessionItem* s = folder_->OpenSession(other, kHere);
  ASSERT_NE(s, nullptr);
  const int32_t id = s->Id;
  // The user is disabled meanwhile: its session goes at its next request.
  SetAsBoolean(*other, false);
  EXPECT_FALSE(BindPageSession(*Request(kHere), id));
  EXPECT_EQ(folder_->Count(), 0u);
}

TEST_F(SessionsTest, IdleSessionsExpireAfterTheUsersLimitOr930Seconds) {
  SetAsLong(*Admin()->ChildById(kUserSessionTL), 30);  // minutes
  TSessionItem* busy = folder_->OpenSession(Admin(), kHere);
  ASSERT_NE(folder_->OpenSession(Admin(), kThere), nullptr);  // stays idle
  const int32_t busy_id = busy->Id;
  // 900 s later the busy one is touched with activity, the idle one not at all.
  clock_.AdvanceMs(900 * 1000);
  clock_.Tick();
  busy->Touch(true);
  folder_->Sweep(NowLocal());
  EXPECT_EQ(folder_->Count(), 2u);
  clock_.AdvanceMs(60 * 1000);
  clock_.Tick();
  folder_->Sweep(NowLocal());  // idle: 960 s without a request
  ASSERT_EQ(folder_->Count(), 1u);
  EXPECT_EQ(folder_->Sessions()[0]->Id, busy_id);
  // Requests without activity keep it alive only up to the user's limit (30 min since the last activity).
  for (int minute = 0; minute < 35; ++minute) {
    clock_.AdvanceMs(60 * 1000);
    clock_.Tick();
    if (folder_->Count() > 0) folder_->Sessions()[0]->Touch(false);
    folder_->Sweep(NowLocal());
  }
  EXPECT_EQ(folder_->Count(), 0u);
  // A user without a limit keeps its session whatever the idle time.
  SetAsLong(*Admin()->ChildById(kUserSessionTL), 0);
  folder_->OpenSession(Admin(), kHere);
  clock_.AdvanceMs(10LL * 24 * 3600 * 1000);
  clock_.Tick();
  folder_->Sweep(NowLocal());
  EXPECT_EQ(folder_->Count(), 1u);
}

TEST_F(SessionsTest, FailedLoginsFromOneAddressWaitLongerAndLongerWithoutHoldingOthers) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login("Admin", "wrong", kThere), nullptr);
  // From the fifth failure on, even the right password waits (and is not checked) ...
  EXPECT_EQ(Login("Admin", kPassword, kThere), nullptr);
  // ... while another address logs in at once.
  EXPECT_EQ(Login("Admin", kPassword, kHere), Admin());
  clock_.AdvanceMs(1100);
  clock_.Tick();
  EXPECT_EQ(Login("Admin", "wrong", kThere), nullptr);  // sixth: the wait doubles to 2 s
  clock_.AdvanceMs(1100);
  clock_.Tick();
  EXPECT_EQ(Login("Admin", kPassword, kThere), nullptr);
  clock_.AdvanceMs(1100);
  clock_.Tick();
  EXPECT_EQ(Login("Admin", kPassword, kThere), Admin());
  // A success forgets the failures.
  EXPECT_EQ(Login("Admin", "wrong", kThere), nullptr);
  EXPECT_EQ(Login("Admin", kPassword, kThere), Admin());
}

TEST_F(SessionsTest, CredentialLoginsReuseTheSessionOfTheSameUserAndAddress) {
  TSessionItem* a = LoginFromCredentials(std::string("Admin:") + kPassword, kHere);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoginFromCredentials(std::string("Admin:") + kPassword + ":ignored", kHere), a);
  TSessionItem* b = LoginFromCredentials(std::string("Admin:") + kPassword, kThere);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(LoginFromCredentials("Admin", kHere), nullptr);
  EXPECT_EQ(folder_->Count(), 2u);
  // A user going away takes its sessions with it.
  TNodUser* other = users_->CreateUser("Other", 2, false);
  SetAsBoolean(*other, true);
  ASSERT_TRUE(other->SetPassword("other-Pass-2"));
  ASSERT_NE(LoginFromCredentials("Other:other-Pass-2", kHere), nullptr);
  EXPECT_EQ(folder_->Count(), 3u);
  other->Destroy();
  EXPECT_EQ(folder_->Count(), 2u);
}

// The table of sessions is bounded per user, per address and in all; a login that finds no room gives up
// its own user's oldest session, else another user's session idle for a while, never another user's active
// one.
TEST_F(SessionsTest, ALoginMakesRoomWithItsOwnUsersOldestSessionNeverWithAnotherUsersActiveOne) {
  const int32_t admin_id = folder_->OpenSession(Admin(), kHere)->Id;
  TNodUser* guest = NewUser("Guest", 1);
  std::vector<int32_t> guest_ids;
  for (size_t i = 0; i < kMaxSessionsPerUser + 20; ++i) {
    TSessionItem* s = folder_->OpenSession(guest, kHere);
    ASSERT_NE(s, nullptr);
    guest_ids.push_back(s->Id);
    clock_.AdvanceMs(1000);
    clock_.Tick();
  }
  EXPECT_EQ(folder_->Count(), kMaxSessionsPerUser + 1);
  EXPECT_NE(folder_->FindSession(admin_id, nullptr), nullptr);
  // The guest's newest sessions stay, its oldest went.
  EXPECT_EQ(folder_->FindSession(guest_ids.front(), nullptr), nullptr);
  EXPECT_NE(folder_->FindSession(guest_ids.back(), nullptr), nullptr);

  // One address full of other users' sessions: an active one is never taken, an idle one is.
  folder_->CloseAllSessionsExcept(0);
  std::vector<TNodUser*> others;
  for (size_t i = 0; i < kMaxSessionsPerAddress; ++i) {
    others.push_back(NewUser("U" + std::to_string(i), 2));
    ASSERT_NE(folder_->OpenSession(others.back(), kThere), nullptr);
  }
  EXPECT_EQ(folder_->OpenSession(Admin(), kThere), nullptr);  // all active: refused
  EXPECT_NE(folder_->OpenSession(Admin(), kHere), nullptr);   // another address has room
  clock_.AdvanceMs((kSessionActiveSeconds + 1) * 1000LL);
  clock_.Tick();
  for (size_t i = 1; i < others.size(); ++i) folder_->FindSession(0, others[i])->Touch(true);
  TSessionItem* admin_there = folder_->OpenSession(Admin(), kThere);
  ASSERT_NE(admin_there, nullptr);
  EXPECT_EQ(folder_->FindSession(0, others[0]), nullptr);  // the one idle for a while made room
  EXPECT_EQ(folder_->Count(), kMaxSessionsPerAddress + 1);
}

// The level-1 user who posts the login form again and again never logs the administrator out.
TEST_F(SessionsTest, ManyLoginsOfOneUserLeaveTheOtherUsersSessionsAlone) {
  TNodUser* guest = NewUser("Guest", 1);
  ASSERT_TRUE(guest->SetPassword("guest-Pass-1"));
  const int32_t admin_id = RedirectedSession(PostLogin("Admin", kPassword));
  ASSERT_NE(admin_id, 0);
  for (int i = 0; i < 40; ++i) ASSERT_NE(RedirectedSession(PostLogin("Guest", "guest-Pass-1")), 0) << i;
  EXPECT_NE(folder_->FindSession(admin_id, Admin()), nullptr);
  EXPECT_EQ(folder_->Count(), kMaxSessionsPerUser + 1);
}

// A login whose check cannot be made now (the budget of checks is spent) is answered at once: the form
// says so, a BASIC request gets 503; neither counts as a failure of the address.
TEST_F(SessionsTest, ALoginPastTheBudgetOfChecksIsAnsweredBusy) {
  TPasswordChecks::SetBudget(1);
  ASSERT_EQ(folder_->AskLogin("Admin", "guess", kThere).Verdict, TLoginVerdict::kPending);
  TAnswer form = PostLogin("Admin", kPassword);
  EXPECT_EQ(RedirectedSession(form), 0);
  EXPECT_NE(form.Body.find("color:#C00000;\">Trop&nbsp;de&nbsp;connexions"), std::string::npos) << form.Body;
  TAnswer basic = client_->Exchange("GET /User HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " +
                                    Base64EncodeBytes(std::string("Admin:") + kPassword) + "\r\n\r\n");
  EXPECT_EQ(basic.Status(), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(folder_->BackOff().Count(), 0u);
  TPasswordChecks::AwaitIdle();
  clock_.AdvanceMs(2000);
  clock_.Tick();
  EXPECT_NE(RedirectedSession(PostLogin("Admin", kPassword)), 0);
}

TEST_F(SessionsTest, TheLoginFormOpensASessionAndAWrongPasswordShowsTheFormAgain) {
  TAnswer form = client_->Exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(form.Status(), "HTTP/1.1 200 Ok");
  EXPECT_TRUE(form.Has("Referrer-Policy: same-origin"));
  // Refused at the root: the log-off page sends the window to the login form with the requested path.
  EXPECT_NE(form.Body.find("open(\"\\/Session-1?LINK=%2F&\",\"_top\");"), std::string::npos) << form.Body;
  TAnswer login = client_->Exchange("GET /Session-1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(login.Body.find("name=\"" + MakeControlName(1, 1) + "\""), std::string::npos) << login.Body;
  EXPECT_NE(login.Body.find("type=\"password\""), std::string::npos) << login.Body;
  // The first form says nothing; after a refused page it says why; after a wrong password that the identity
  // or the password is wrong (the same line for an unknown identity).
  EXPECT_EQ(login.Body.find("LoginMessage"), std::string::npos) << login.Body;
  TAnswer linked = client_->Exchange("GET /Session-1?LINK=%2FSystem HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(linked.Body.find("Cette&nbsp;page&nbsp;demande&nbsp;un&nbsp;autre&nbsp;acc"), std::string::npos)
      << linked.Body;
  for (const char* identity : {"Admin", "Nobody"}) {
    TAnswer wrong = PostLogin(identity, "wrong");
    EXPECT_EQ(RedirectedSession(wrong), 0);
    EXPECT_NE(wrong.Body.find(MakeControlName(1, 2)), std::string::npos);
    EXPECT_NE(wrong.Body.find("Identit\xE9&nbsp;ou&nbsp;mot&nbsp;de&nbsp;passe&nbsp;incorrect."),
              std::string::npos)
        << wrong.Body;
  }
  EXPECT_EQ(folder_->Count(), 0u);

  TAnswer right = PostLogin("admin", kPassword);
  const int32_t id = RedirectedSession(right);
  ASSERT_NE(id, 0) << right.Body;
  ASSERT_EQ(folder_->Count(), 1u);
  // The session's pages; "DoLogOff" ends it.
  TAnswer page = client_->Exchange("GET " + SessionPrefixOf(id) + "/User HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(page.Body.find("Admin"), std::string::npos);
  EXPECT_EQ(page.Body.find("LINK="), std::string::npos);
  client_->Exchange("GET " + SessionPrefixOf(id) + "/User?DoLogOff HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(folder_->Count(), 0u);
}

TEST_F(SessionsTest, BasicWlogAndHashIdAuthorizationsBindAndReuseOneSession) {
  const std::string basic =
      "Authorization: Basic " + Base64EncodeBytes(std::string("Admin:") + kPassword) + "\r\n";
  TAnswer a = client_->Exchange("GET /User HTTP/1.1\r\nHost: x\r\n" + basic + "\r\n");
  EXPECT_EQ(a.Body.find("LINK="), std::string::npos) << a.Body;
  client_->Exchange("GET /User HTTP/1.1\r\nHost: x\r\n" + basic + "\r\n");
  ASSERT_EQ(folder_->Count(), 1u);
  const int32_t id = folder_->Sessions()[0]->Id;
  TAnswer w =
      client_->Exchange(std::string("GET /User?WLOG=Admin:") + kPassword + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(w.Body.find("LINK="), std::string::npos) << w.Body;
  EXPECT_EQ(folder_->Count(), 1u);
  const std::string hash =
      "Authorization: Basic " + Base64EncodeBytes("#" + std::to_string(id) + ":") + "\r\n";
  TAnswer h = client_->Exchange("GET /User HTTP/1.1\r\nHost: x\r\n" + hash + "\r\n");
  EXPECT_EQ(h.Body.find("LINK="), std::string::npos) << h.Body;
  // Wrong credentials leave the request anonymous.
  const std::string bad = "Authorization: Basic " + Base64EncodeBytes("Admin:nope") + "\r\n";
  TAnswer b = client_->Exchange("GET /User HTTP/1.1\r\nHost: x\r\n" + bad + "\r\n");
  EXPECT_NE(b.Body.find("LINK="), std::string::npos) << b.Body;
}

TEST_F(SessionsTest, OnlyAdministratorsSeeAndEndOtherSessions) {
  // The test client's requests come from no IP address (0).
  TSessionItem* admin = folder_->OpenSession(Admin(), 0);
  const int32_t admin_id = admin->Id;
  TNodUser* other = users_->CreateUser("Other", 2, false);
  SetAsBoolean(*other, true);
  const int32_t other_id = folder_->OpenSession(other, 0)->Id;
  const std::string kill = "/Session-2?SessKill=" + std::to_string(admin_id);
  TAnswer refused = client_->Exchange("POST " + SessionPrefixOf(other_id) + kill +
                                      " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(refused.Body.find("<table"), std::string::npos) << refused.Body;
  // The refusal sends the window to the login form, which then says why (the "LINK" case above).
  EXPECT_NE(refused.Body.find("LINK=%2FSession%2D2"), std::string::npos) << refused.Body;
  EXPECT_NE(folder_->FindSession(admin_id, nullptr), nullptr);
  // The administrator's list shows both sessions and ends the other one.
  TNodUser* third = users_->CreateUser("Third", 2, false);
  SetAsBoolean(*third, true);
  const int32_t third_id = folder_->OpenSession(third, kThere)->Id;
  TAnswer list =
      client_->Exchange("GET " + SessionPrefixOf(admin_id) + "/Session-2 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(list.Body.find("SessKill=" + std::to_string(third_id)), std::string::npos) << list.Body;
  EXPECT_NE(list.Body.find("Third&nbsp;("), std::string::npos) << list.Body;
  // Ending it is posted (the confirmed picture of its row); the same address as a GET ends nothing.
  client_->Exchange("GET " + SessionPrefixOf(admin_id) + "/Session-2?SessKill=" + std::to_string(third_id) +
                    " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(folder_->FindSession(third_id, nullptr), nullptr);
  client_->Exchange("POST " + SessionPrefixOf(admin_id) + "/Session-2?SessKill=" + std::to_string(third_id) +
                    " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(folder_->FindSession(third_id, nullptr), nullptr);
  EXPECT_NE(folder_->FindSession(admin_id, nullptr), nullptr);
}

TEST_F(SessionsTest, AChangeFromAnotherSiteIsRefused) {
  TAnswer a = PostLogin("Admin", kPassword, "Origin: http://evil.example\r\n");
  EXPECT_EQ(a.Status(), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(folder_->Count(), 0u);
  TAnswer same = PostLogin("Admin", kPassword, "Origin: http://x\r\n");
  EXPECT_NE(RedirectedSession(same), 0);

  struct TCase {
    const char* Origin;
    const char* Referer;
    const char* Host;
    bool Cross;
  } cases[] = {
      {"", "", "h:8080", false},
      {"http://h:8080", "", "h:8080", false},
      {"http://H:8080", "", "h:8080", false},
      {"http://h:8081", "", "h:8080", true},
      {"null", "", "h:8080", true},
      {"", "http://h:8080/WSID0000000001/a", "h:8080", false},
      {"", "https://other/x", "h:8080", true},
      {"http://h:8080", "https://other/x", "h:8080", false},
  };
  for (const TCase& c : cases) {
    THttpRequestHead r;
    r.Origin = c.Origin;
    r.Referer = c.Referer;
    r.Host = c.Host;
    EXPECT_EQ(IsCrossSiteRequest(r), c.Cross) << c.Origin << " " << c.Referer;
  }
}

}  // namespace

// The list shows 20 sessions a page under its two tabs, each row with its user's label and client address;
// the second page holds the rest, and the records tab its grid with its own columns.
TEST_F(SessionsTest, TheListPagesAtTwentyRowsUnderItsTwoTabs) {
  const int32_t admin_id = folder_->OpenSession(Admin(), 0)->Id;
  // 24 more sessions: two users of 12 each (from addresses of their own), within the bounds of a user.
  for (const char* identity : {"Alpha", "Beta"}) {
    TNodUser* user = NewUser(identity, 2);
    for (uint32_t i = 0; i < 12; ++i) ASSERT_NE(folder_->OpenSession(user, kThere + i), nullptr);
  }
  ASSERT_EQ(folder_->Count(), 25u);
  const auto count_rows = [](const std::string& body) {
    size_t n = 0;
    for (size_t at = 0; (at = body.find("TGridSession", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  TAnswer first =
      client_->Exchange("GET " + SessionPrefixOf(admin_id) + "/Session-2 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(first.Body.find("Session&nbsp;(25)"), std::string::npos);
  EXPECT_EQ(count_rows(first.Body), 20u);
  for (const char* shows : {">Liste<", ">Enregistrement<", "Alpha&nbsp;(10.0.0.2)", "Temporisation"})
    EXPECT_NE(first.Body.find(shows), std::string::npos) << shows;
  // The grid's pager keeps its page in the query ("GP_" and the grid's id).
  const std::vector<std::string> m = FirstMatch(first.Body, "GP_(HC[0-9A-F]{8}_[0-9]+)");
  ASSERT_FALSE(m.empty());
  TAnswer second = client_->Exchange("GET " + SessionPrefixOf(admin_id) + "/Session-2?GP_" + m[1] +
                                     "=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(count_rows(second.Body), 5u);
  // The current session (the first row) has no picture that ends it; the 25th row is on the second page.
  EXPECT_EQ(first.Body.find("SessKill=" + std::to_string(admin_id)), std::string::npos);
  EXPECT_NE(second.Body.find("<td class=\"nobr\">25</td>"), std::string::npos);
  TAnswer records =
      client_->Exchange("GET " + SessionPrefixOf(admin_id) + "/Session-3 HTTP/1.1\r\nHost: x\r\n\r\n");
  for (const char* shows : {">Liste<", ">Enregistrement<", "Date", "Fichier", "Taille"})
    EXPECT_NE(records.Body.find(shows), std::string::npos) << shows << "\n" << records.Body;
  EXPECT_EQ(count_rows(records.Body), 0u);
}
