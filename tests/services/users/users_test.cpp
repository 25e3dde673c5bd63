#include <gtest/gtest.h>
#include <sodium.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/zod.h"
#include "kit/emit.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "services/users/passwords.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/clock.h"
#include "testing/process_state.h"
#include "testing/text.h"
#include "testing/tree.h"
#include "testing/web_client.h"

namespace {

// The user bound to the requests of the test web client (its level comes from the credentials).
TNod* SessionUser = nullptr;
void BindUser(THTMLBuffer& page, int32_t id) {
  webtest::BindLevel(page, id);
  page.User = SessionUser;
}

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionUser = nullptr;
    // The manual clock does not move: the budget of checks would never fill up again.
    TPasswordChecks::SetBudget(TPasswordChecks::kMaxBudget);
    top_ = static_cast<TTestTop*>(TNod::Create(ClassTTestTop, ":", nullptr));
    folder_ = static_cast<TNodFolderUser*>(TNod::Create(ClassTNodFolderUser, "User", top_));
    top_->RunStage(kNodStageStart);
    ASSERT_EQ(GlobalUserFolder(), folder_);
  }
  void TearDown() override {
    client_.reset();
    top_->Destroy();
    EXPECT_EQ(GlobalUserFolder(), nullptr);
    TPasswordChecks::AwaitIdle();
    TPasswordChecks::SetBudget(TPasswordChecks::kDefaultBudget);
  }
  // The verdict of the checks off the loop: asked until it is no longer pending (each ask is one tick).
  TLoginAnswer AskUntilDecided(std::string_view identity, std::string_view password, uint32_t address) {
    TLoginAnswer answer = folder_->CheckLogin(identity, password, address);
    for (int i = 0; i < 1000 && answer.Verdict == TLoginVerdict::kPending; ++i) {
      TPasswordChecks::AwaitIdle();
      answer = folder_->CheckLogin(identity, password, address);
    }
    return answer;
  }
  TNodUser* User(const std::string& name) { return dynamic_cast<TNodUser*>(folder_->FindChildByName(name)); }
  TNod& Prop(TNodUser* user, int32_t id) { return *user->ChildById(id); }
  TNodUser* Login(std::string_view identity, std::string_view password, uint32_t address = 0) {
    return folder_->FindUserByLogin(identity, password, address);
  }
  // A user whose identity is taken as an application file gives it (duplicates allowed).
  TNodUser* LoadedUser(const std::string& identity, const std::string& password, uint8_t kind) {
    TNodUser* user = folder_->CreateUser("", kind, false);
    top_->Loading = true;
    SetAsText(Prop(user, kUserIdentity), identity);
    top_->Loading = false;
    EXPECT_TRUE(user->SetPassword(password));
    return user;
  }
  webtest::TWebClient& Client() {
    if (!client_) {
      client_ = std::make_unique<webtest::TWebClient>(top_);
      WebSessionHooks.BindSession.Install(&BindUser);
    }
    return *client_;
  }

  TManualClock clock_;
  TTestTop* top_ = nullptr;
  TNodFolderUser* folder_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(UsersTest, TheFolderCreatesTheThreeBuiltInAccountsWithoutUsablePasswords) {
  struct TRow {
    const char* Name;
    int32_t Id;
    bool Enabled;
    const char* Identity;
    int Kind;
    bool Expert;
    uint8_t Role;
    bool AllGroups;
  };
  const TRow rows[] = {
      {"Anonymous", 1, false, "Anonymous", 1, false, kUserRoleAnonymous, false},
      {"System", 2, false, "SYSTEM", 2, false, kUserRoleSystem, true},
      {"Admin", 2, true, "Admin", 4, true, kUserRoleMain, true},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    TNodUser* user = User(r.Name);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->Id(), r.Id);
    EXPECT_EQ(user->Flags(), 0xB7 | kNodMarked);
    EXPECT_EQ(user->Enabled(), r.Enabled);
    EXPECT_EQ(user->Identity(), r.Identity);
    EXPECT_EQ(user->Kind(), r.Kind);
    EXPECT_EQ(user->Expert(), r.Expert);
    EXPECT_EQ(user->Role(), r.Role);
    EXPECT_FALSE(user->HasPassword());
    for (int32_t id = kUserGroupView; id <= kUserGroupDiff; ++id) {
      auto* set = dynamic_cast<TNodPropAttribSet*>(user->ChildById(id));
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(AttribSetHasFirst(set->StoredSet(), 1000), r.AllGroups);
      EXPECT_EQ(AttribSetIsEmpty(set->StoredSet()), !r.AllGroups);
    }
  }
  EXPECT_EQ(folder_->ChildCount(), 3u);
  // Nobody logs in with an empty or guessed default password.
  for (const char* guess : {"", "0", "1", "a", "admin", "Admin"})
    EXPECT_EQ(Login("Admin", guess), nullptr) << guess;
  // A second folder is not the global one and creates no accounts.
  TNod* other = TNod::Create(ClassTNodFolderUser, "User2", top_);
  EXPECT_EQ(GlobalUserFolder(), folder_);
  EXPECT_EQ(other->ChildCount(), 0u);
  other->Destroy();
}

TEST_F(UsersTest, FindUserByLoginAnswersAsTheTableSays) {
  ASSERT_TRUE(User("Admin")->SetPassword("Secret1"));
  ASSERT_TRUE(User("System")->SetPassword("sys"));
  TNodUser* zero = LoadedUser("Zero", "z", kUserKindAnonymous);
  TNodUser* twin1 = LoadedUser("Twin", "one", 2);
  TNodUser* twin2 = LoadedUser("twin ", "two", 2);
  TNodUser* off = LoadedUser("Off", "off", 2);
  SetAsBoolean(*off, false);
  struct TCase {
    const char* Identity;
    const char* Password;
    TNodUser* Expected;
  } cases[] = {
      {"Admin", "Secret1", User("Admin")},
      {"admin ", "Secret1", User("Admin")},  // identity without letter case and trailing blanks
      {"ADMIN   ", "Secret1", User("Admin")},
      {"Admin", "secret1", nullptr},  // the password is exact
      {"Admin", "Secret1 ", nullptr},
      {" Admin", "Secret1", nullptr},  // leading blanks count
      {"SYSTEM", "sys", nullptr},      // a disabled account
      {"Off", "off", nullptr},
      {"Zero", "z", zero},  // kind 0 logs in with level 0
      {"Twin", "one", twin1},
      {"TWIN", "two", twin2},  // the first user whose identity and password match
      {"", "", nullptr},
      {"   ", "Secret1", nullptr},
      {"Nobody", "Secret1", nullptr},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Login(c.Identity, c.Password), c.Expected) << c.Identity << "/" << c.Password;
  EXPECT_EQ(folder_->GetSystemUser(), nullptr);
  SetAsBoolean(*User("System"), true);
  EXPECT_EQ(Login("system", "sys"), User("System"));
  EXPECT_EQ(folder_->GetSystemUser(), User("System"));
  EXPECT_EQ(AskUntilDecided("ADMIN", "Secret1", 0).User, User("Admin"));
  EXPECT_EQ(AsUserAccount(User("Admin"))->Level(), 4);
  EXPECT_EQ(AsUserAccount(folder_), nullptr);
}

// Servers and pages find the user behind a node by the node's own answer and a test of the class
// descriptors instead of a cast: every class the build makes answers as its type does.
TEST(UserAccountOfNodes, AgreesWithTheTypeOfEveryBuiltClass) {
  TKeptProcessState kept;  // what the nodes of the built classes set for the process (local time, monitor)
  auto* top = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, ":", nullptr));
  int accounts = 0;
  for (uint32_t id = 1; id <= kNodMaxClassId; ++id) {
    const TNodClass& cls = NodClassById(id);
    if (!NodClassIdListed(id) || cls.Creator == nullptr) continue;
    TNod* node = TNod::Create(cls, "N" + std::to_string(id), top);
    if (node == nullptr) continue;
    TUserAccount* account = dynamic_cast<TUserAccount*>(node);
    EXPECT_EQ(AsUserAccount(node), account) << cls.Name;
    EXPECT_EQ(AsUser(node), dynamic_cast<TNodUser*>(node)) << cls.Name;
    accounts += account != nullptr;
  }
  EXPECT_GT(accounts, 0) << "the build makes a user class";
  EXPECT_EQ(AsUserAccount(nullptr), nullptr);
  EXPECT_EQ(AsUser(nullptr), nullptr);
  top->Destroy();
}

TEST_F(UsersTest, VerifiedCredentialsAreRememberedPerAddressUntilSomethingChanges) {
  TNodUser* admin = User("Admin");
  ASSERT_TRUE(admin->SetPassword("Secret1"));
  EXPECT_EQ(Login("Admin", "Secret1", 0x7F000001), admin);
  EXPECT_EQ(folder_->RememberedLogins(), 1u);
  EXPECT_EQ(Login("Admin", "Secret1", 0x7F000001), admin);  // from memory
  EXPECT_EQ(Login("Admin", "Secret1", 0x7F000002), admin);  // another address checks again
  EXPECT_EQ(folder_->RememberedLogins(), 2u);
  ASSERT_TRUE(admin->SetPassword("Other"));
  EXPECT_EQ(folder_->RememberedLogins(), 0u);
  EXPECT_EQ(Login("Admin", "Secret1", 0x7F000001), nullptr);
  EXPECT_EQ(Login("Admin", "Other", 0x7F000001), admin);
  TNodUser* bob = folder_->CreateUser("Bob", 4, false);
  ASSERT_TRUE(bob->SetPassword("b"));
  EXPECT_EQ(Login("bob", "b", 1), bob);
  SetAsBoolean(*bob, false);
  EXPECT_EQ(Login("bob", "b", 1), nullptr);  // disabled since
  SetAsBoolean(*bob, true);
  EXPECT_EQ(Login("bob", "b", 1), bob);
  SetAsText(Prop(bob, kUserIdentity), "Robert");
  EXPECT_EQ(Login("bob", "b", 1), nullptr);  // renamed since
  EXPECT_EQ(Login("robert", "b", 1), bob);
  bob->Destroy();
  EXPECT_EQ(Login("robert", "b", 1), nullptr);
  // The memory forgets an acceptance after a minute and a refusal after seconds.
  TLoginMemory memory;
  const int who = 0;
  memory.Remember(1, "a", "p", &who, 100);
  memory.Remember(1, "a", "wrong", nullptr, 100);
  ASSERT_NE(memory.Find(1, "a", "p", 100 + TLoginMemory::kAcceptedLifetime - 1), nullptr);
  EXPECT_EQ(memory.Find(1, "a", "p", 101)->User, &who);
  EXPECT_EQ(memory.Find(2, "a", "p", 101), nullptr);
  EXPECT_EQ(memory.Find(1, "a", "P", 101), nullptr);
  EXPECT_EQ(memory.Find(1, "ap", "", 101), nullptr);
  EXPECT_EQ(memory.Find(1, "a", "p", 100 + TLoginMemory::kAcceptedLifetime), nullptr);
  EXPECT_EQ(memory.Find(1, "a", "wrong", 100 + TLoginMemory::kRefusedLifetime - 1)->State,
            TLoginMemory::TState::kRefused);
  EXPECT_EQ(memory.Find(1, "a", "wrong", 100 + TLoginMemory::kRefusedLifetime), nullptr);
  EXPECT_EQ(memory.Count(101), 2u);
  // A full memory gives up its oldest verdict, never a pending check while there is a verdict to give up.
  memory.RememberPending(9, "x", "y", 0, {}, 50);
  for (uint32_t i = 0; i < TLoginMemory::kSize; ++i) memory.Remember(100 + i, "a", "p", &who, 101);
  EXPECT_NE(memory.Find(9, "x", "y", 102), nullptr);
  EXPECT_EQ(memory.PendingCount(), 1u);
}

// The loop never checks a password: the check runs on the helper thread, the first ask answers pending,
// and a later ask collects the verdict, which then answers the same credentials from the same address.
TEST_F(UsersTest, LoginsAreCheckedOffTheLoopAndTheirVerdictsCollectedLater) {
  TNodUser* admin = User("Admin");
  ASSERT_TRUE(admin->SetPassword("Secret1"));
  TNodUser* twin1 = LoadedUser("Twin", "one", 2);
  TNodUser* twin2 = LoadedUser("twin", "two", 2);
  struct TCase {
    const char* Identity;
    const char* Password;
    TLoginVerdict Verdict;
    TNodUser* User;
  } cases[] = {
      {"Admin", "Secret1", TLoginVerdict::kAccepted, admin},
      {"ADMIN ", "Secret1", TLoginVerdict::kAccepted, admin},
      {"Admin", "secret1", TLoginVerdict::kRefused, nullptr},
      {"Nobody", "Secret1", TLoginVerdict::kRefused, nullptr},  // checked against a stand-in all the same
      {"", "Secret1", TLoginVerdict::kRefused, nullptr},
      {"Twin", "two", TLoginVerdict::kAccepted, twin2},  // the first user whose password matches
      {"Twin", "one", TLoginVerdict::kAccepted, twin1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Identity) + "/" + c.Password);
    EXPECT_EQ(folder_->CheckLogin(c.Identity, c.Password, 7).Verdict, TLoginVerdict::kPending);
    const TLoginAnswer answer = AskUntilDecided(c.Identity, c.Password, 7);
    EXPECT_EQ(answer.Verdict, c.Verdict);
    EXPECT_EQ(answer.User, c.User);
    // Decided: answered at once from memory, on the loop and through the synchronous road alike.
    EXPECT_EQ(folder_->CheckLogin(c.Identity, c.Password, 7).Verdict, c.Verdict);
    EXPECT_EQ(Login(c.Identity, c.Password, 7), c.User);
  }
  EXPECT_EQ(TPasswordChecks::Outstanding(), 0u);
  // A change of the user while its check runs: the verdict is dropped and the next ask checks again (once
  // the dropped check is over: with a check of more than two seconds under way, as on a loaded machine, a new
  // one would be answered busy).
  EXPECT_EQ(folder_->CheckLogin("Admin", "Secret1", 8).Verdict, TLoginVerdict::kPending);
  ASSERT_TRUE(admin->SetPassword("Changed"));
  TPasswordChecks::AwaitIdle();
  EXPECT_EQ(AskUntilDecided("Admin", "Secret1", 8).Verdict, TLoginVerdict::kRefused);
  EXPECT_EQ(AskUntilDecided("Admin", "Changed", 8).User, admin);
}

// A budget of checks per second for all servers and addresses together: past it a login is answered busy
// at once, unchecked and not remembered; the budget fills up again with time.
TEST_F(UsersTest, ABudgetOfChecksPerSecondAnswersBusyPastIt) {
  ASSERT_TRUE(User("Admin")->SetPassword("Secret1"));
  TPasswordChecks::SetBudget(3);
  std::vector<TLoginVerdict> first;
  for (uint32_t address = 1; address <= 5; ++address)
    first.push_back(folder_->CheckLogin("Admin", "guess", address).Verdict);
  // Three taken, the rest busy; fewer taken when checks cost more than the bound of waiting allows two of
  // them ahead (a loaded machine: a check of over a second).
  const size_t taken = static_cast<size_t>(std::count(first.begin(), first.end(), TLoginVerdict::kPending));
  EXPECT_TRUE(std::is_partitioned(first.begin(), first.end(), [](TLoginVerdict v) {
    return v == TLoginVerdict::kPending;
  })) << ::testing::PrintToString(first);
  EXPECT_EQ(std::count(first.begin(), first.end(), TLoginVerdict::kBusy), static_cast<int64_t>(5 - taken));
  EXPECT_GE(taken, 1u);
  EXPECT_LE(taken, 3u);
  if (TPasswordChecks::MeanCheckMs() * 2 < TCheckWaitRule::kWaitBoundMs) {
    EXPECT_EQ(taken, 3u);
  }
  // The synchronous road counts in the same budget, spent when three were taken.
  if (taken == 3) {
    EXPECT_EQ(Login("Admin", "Secret1", 6), nullptr);
  }
  TPasswordChecks::AwaitIdle();
  clock_.AdvanceMs(1000);
  EXPECT_EQ(AskUntilDecided("Admin", "Secret1", 6).Verdict, TLoginVerdict::kAccepted);
  EXPECT_EQ(AskUntilDecided("Admin", "guess", 4).Verdict, TLoginVerdict::kRefused);
}

// How many checks the rule lets be under way at once: the first with nothing ahead, each next one behind
// those before it while the first runs (for `running_ms`).
size_t ChecksAdmittedAtOnce(const TCheckWaitRule& rule, int64_t running_ms) {
  if (!rule.Admits(0, std::nullopt)) return 0;
  size_t queued = 0;
  while (queued < 10000 && rule.Admits(queued, running_ms)) ++queued;
  return queued + 1;
}

// The checks taken follow what the helper can do: the waiting of a new check, the checks ahead of it at the
// measured cost of one, stays below the bound; a check with nothing ahead is always taken.
TEST(CheckWaitRule, AdmitsWhatTheHelperCanCheckWithinTheBound) {
  struct TCase {
    const char* Load;
    std::vector<int64_t> Checks;  // the times of the checks completed, in order (ms)
    int64_t RunningMs;            // how long the check under way has run
    int64_t MeanMs;
    size_t AtOnce;
  };
  const std::vector<int64_t> fast(40, 60), slow(40, 300), stall(40, 5000);
  std::vector<int64_t> rising = fast;
  rising.insert(rising.end(), {500, 500, 500});
  const TCase cases[] = {
      // Before any check: the first estimate, 250 ms (7 x 250 < 2000).
      {"no check yet", {}, 0, 250, 8},
      {"fast checks", fast, 10, 60, 34},
      {"slow checks", slow, 10, 300, 7},
      // A check that costs more than the bound: one at a time, never none.
      {"checks over the bound", stall, 10, 5000, 1},
      // Three slow checks after fast ones: the average follows within a few checks.
      {"load rising", rising, 10, 314, 7},
      // The check under way already took 1.2 s: it counts at that for each check ahead.
      {"a stalled check", fast, 1200, 60, 2},
      {"a check stalled past the bound", fast, 2500, 60, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Load);
    TCheckWaitRule rule;
    for (int64_t ms : c.Checks) rule.Completed(ms);
    EXPECT_EQ(rule.MeanMs(), c.MeanMs);
    EXPECT_EQ(ChecksAdmittedAtOnce(rule, c.RunningMs), c.AtOnce);
    // Behind the running one: the last taken waited below the bound, the next refused would not.
    const size_t waiting = c.AtOnce - 1;
    if (waiting > 0) {
      EXPECT_LT(rule.ExpectedWaitMs(waiting - 1, c.RunningMs), TCheckWaitRule::kWaitBoundMs);
    }
    EXPECT_GE(rule.ExpectedWaitMs(waiting, c.RunningMs), TCheckWaitRule::kWaitBoundMs);
  }
}

// A crowd of logins at once with a budget far above what the helper checks in a second: only those the
// helper can check within the bound of waiting are taken, the others are answered busy at once, and every
// one taken gets its verdict.
TEST_F(UsersTest, ACrowdOfLoginsIsTakenOnlyAsFarAsTheHelperChecksWithinTheBound) {
  ASSERT_TRUE(User("Admin")->SetPassword("Secret1"));
  // The measured cost of a check, from a few checks one after the other.
  for (uint32_t address = 1; address <= 4; ++address)
    EXPECT_EQ(AskUntilDecided("Admin", "guess", address).Verdict, TLoginVerdict::kRefused);
  const int64_t mean_ms = TPasswordChecks::MeanCheckMs();
  ASSERT_GT(mean_ms, 0);
  const uint32_t crowd = static_cast<uint32_t>(3 * TCheckWaitRule::kWaitBoundMs / mean_ms + 10);
  std::vector<uint32_t> pending;
  size_t busy = 0;
  const auto asked = std::chrono::steady_clock::now();
  for (uint32_t address = 100; address < 100 + crowd; ++address) {
    const TLoginVerdict verdict = folder_->CheckLogin("Admin", "guess", address).Verdict;
    if (verdict == TLoginVerdict::kPending) pending.push_back(address);
    busy += verdict == TLoginVerdict::kBusy ? 1 : 0;
  }
  const int64_t asking_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_EQ(pending.size() + busy, crowd);
  // The checks ahead of the last one taken were expected within the bound: fewer are taken when the one
  // running has taken longer than the average by then; more when checks ended while the crowd asked (a
  // loaded machine may hold the asking loop for a while) or got cheaper, the average falling with them.
  const int64_t cheapest_ms = std::max<int64_t>(1, std::min(mean_ms, TPasswordChecks::MeanCheckMs()));
  const int64_t ended_meanwhile = asking_ms / cheapest_ms + 1;
  EXPECT_GE(pending.size(), 1u);
  EXPECT_LE((static_cast<int64_t>(pending.size()) - 1 - ended_meanwhile) * cheapest_ms,
            TCheckWaitRule::kWaitBoundMs + 2 * mean_ms)
      << pending.size() << " taken at " << mean_ms << " ms a check (" << cheapest_ms << " ms at the least), "
      << asking_ms << " ms of asking";
  EXPECT_GT(busy, 0u);
  for (uint32_t address : pending)
    EXPECT_EQ(AskUntilDecided("Admin", "guess", address).Verdict, TLoginVerdict::kRefused) << address;
  EXPECT_EQ(TPasswordChecks::Outstanding(), 0u);
}

// A hash made with the lower limits of older versions (1 MiB, 3 passes) still logs in, and is made again
// with the current ones at that login, on the helper thread.
// Processor time of the calling thread, in seconds: the cost of a check, which waiting for the core on a
// loaded machine does not change.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A login whose identity names no user is checked against a stand-in hash: from the first such login of
// the process on, that costs what the check of a real user's wrong password costs (one check at the limits
// of new hashes), so that the answer time does not tell which identities exist.
TEST(StandInCheck, CostsOneCheckOfAUserFromTheFirstLoginOn) {
  const std::string hash = HashPassword("Secret1");
  ASSERT_TRUE(IsPasswordHash(hash));
  double t0 = ThreadSeconds();
  VerifyNoPassword("Secret1");
  const double stand_in = ThreadSeconds() - t0;
  double checks = 0;
  for (int i = 0; i < 2; ++i) {
    t0 = ThreadSeconds();
    EXPECT_FALSE(VerifyPassword(hash, "Secret2"));
    checks += ThreadSeconds() - t0;
  }
  const double check = checks / 2;
  EXPECT_LT(stand_in, 1.6 * check) << "stand-in " << stand_in << " s, a check " << check << " s";
  EXPECT_GT(stand_in, 0.5 * check) << "stand-in " << stand_in << " s, a check " << check << " s";
}

TEST_F(UsersTest, AHashWithOlderLimitsIsUpgradedAtTheNextSuccessfulLogin) {
  char old_hash[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(old_hash, "Secret1", 7, 3, size_t{1} << 20, crypto_pwhash_ALG_ARGON2ID13),
            0);
  TNodUser* admin = User("Admin");
  SetAsText(Prop(admin, kUserPSW), old_hash);
  ASSERT_EQ(admin->PasswordHash(), old_hash);
  EXPECT_TRUE(PasswordNeedsRehash(old_hash));
  EXPECT_EQ(AskUntilDecided("Admin", "wrong", 1).Verdict, TLoginVerdict::kRefused);
  EXPECT_EQ(admin->PasswordHash(), old_hash);  // a refusal changes nothing
  EXPECT_EQ(AskUntilDecided("Admin", "Secret1", 1).User, admin);
  EXPECT_NE(admin->PasswordHash(), old_hash);
  EXPECT_NE(admin->PasswordHash().find("$m=65536,t=2,"), std::string::npos) << admin->PasswordHash();
  EXPECT_FALSE(PasswordNeedsRehash(admin->PasswordHash()));
  EXPECT_EQ(AskUntilDecided("Admin", "Secret1", 2).User, admin);
  // A hash with higher limits than the current ones stays as it is.
  char strong[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(strong, "x", 1, 3, size_t{64} << 20, crypto_pwhash_ALG_ARGON2ID13), 0);
  EXPECT_FALSE(PasswordNeedsRehash(strong));
}

TEST_F(UsersTest, NewUsersTakeTheLowestFreeNumberAndHaveNoPassword) {
  TNodUser* u1 = folder_->CreateUser("", 1, false);
  TNodUser* u2 = folder_->CreateUser("", 1, false);
  TNodUser* u3 = folder_->CreateUser("Carol", 2, false);
  ASSERT_TRUE(u1 && u2 && u3);
  EXPECT_EQ(u1->GetName(), "U00001");
  EXPECT_EQ(u2->GetName(), "U00002");
  EXPECT_EQ(u3->GetName(), "U00003");
  EXPECT_EQ(u1->Identity(), "U00001");
  EXPECT_EQ(u3->Identity(), "Carol");
  EXPECT_EQ(u3->Kind(), 2);
  EXPECT_TRUE(u3->Enabled());
  EXPECT_FALSE(u3->HasPassword());
  EXPECT_EQ(Login("Carol", ""), nullptr);
  EXPECT_EQ(folder_->CreateUser("carol ", 1, false), u3);  // found by identity
  u2->Destroy();
  EXPECT_EQ(folder_->MakeUserName(), "U00002");
  // Identities stay unique without letter case and trailing blanks.
  EXPECT_FALSE(u1->SetIdentity("CAROL  "));
  EXPECT_EQ(u1->Identity(), "U00001");
  EXPECT_TRUE(u1->SetIdentity(std::string(80, 'x')));
  EXPECT_EQ(u1->Identity().size(), kUserIdentityMax);
}

TEST_F(UsersTest, ThePasswordIsStoredAsAHashAndNeverReadBack) {
  TNodUser* admin = User("Admin");
  TNod& psw = Prop(admin, kUserPSW);
  // A clear password from an older file is hashed as it loads.
  top_->Loading = true;
  SetAsText(psw, "OldClear");
  top_->Loading = false;
  EXPECT_TRUE(IsPasswordHash(admin->PasswordHash()));
  EXPECT_EQ(GetAsText(psw), "");  // pages, exports and traces read nothing
  EXPECT_EQ(Login("admin", "OldClear"), admin);
  SetAsText(psw, "");  // a blank field leaves it as it is
  EXPECT_EQ(Login("admin", "OldClear"), admin);

  // A subtree written outside the application file (an export, a copy) carries no hash either.
  TZOD exported(0, 4096);
  ASSERT_TRUE(SaveToStream(folder_, &exported, true));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(exported.Data()), exported.Size()).find("argon2"),
            std::string::npos);
  TZOD stream(0, 4096);
  top_->Saving = true;  // as the application file is written
  ASSERT_TRUE(SaveToStream(folder_, &stream, true));
  top_->Saving = false;
  const std::string bytes(reinterpret_cast<const char*>(stream.Data()), stream.Size());
  EXPECT_EQ(bytes.find("OldClear"), std::string::npos);
  EXPECT_NE(bytes.find(admin->PasswordHash()), std::string::npos);

  // The stored hash loads as it is into another tree.
  const std::string hash = admin->PasswordHash();
  top_->Destroy();
  top_ = static_cast<TTestTop*>(TNod::Create(ClassTTestTop, ":", nullptr));
  folder_ = static_cast<TNodFolderUser*>(TNod::Create(ClassTNodFolderUser, "User", top_));
  top_->RunStage(kNodStageStart);
  stream.Seek(0);
  top_->Loading = true;
  ASSERT_TRUE(LoadTree(folder_, &stream));
  top_->Loading = false;
  EXPECT_EQ(User("Admin")->PasswordHash(), hash);
  EXPECT_EQ(Login("ADMIN", "OldClear"), User("Admin"));
}

TEST_F(UsersTest, TheListExportCarriesNoPassword) {
  ASSERT_TRUE(User("Admin")->SetPassword("Secret1"));
  folder_->CreateUser("Bob", 2, false)->SetPassword("b");
  const std::string csv = folder_->ExportList(';');
  EXPECT_EQ(csv,
            "Libell\xE9;Autorisation;Planning\r"  // texts are in the program's code page
            "Anonyme;Invit\xE9;...\rSYSTEM;Exploitant;...\rAdmin;Administrateur;...\rBob;Exploitant;...\r");
  EXPECT_EQ(csv.find("argon2"), std::string::npos);
  EXPECT_NE(folder_->ExportList('\t').find("Admin\tAdministrateur\t...\r"), std::string::npos);
}

// An identity a spreadsheet would run as a formula is exported as a quoted text; separators and line ends
// inside a field become blanks.
TEST_F(UsersTest, TheListExportQuotesCellsASpreadsheetWouldRun) {
  ASSERT_TRUE(folder_->CreateUser("Bob", 2, false)->SetIdentity("=HYPERLINK(\"x\";1)"));
  ASSERT_TRUE(folder_->CreateUser("Eve", 2, false)->SetIdentity("Eve;\r\nforged"));
  const std::string csv = folder_->ExportList(';');
  EXPECT_NE(csv.find("\r\"'=HYPERLINK(\"\"x\"\" 1)\";Exploitant;...\r"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\rEve   forged;Exploitant;...\r"), std::string::npos) << csv;
}

TEST_F(UsersTest, DiffusionLinksFollowTheirCount) {
  TNodUser* bob = folder_->CreateUser("Bob", 2, false);
  EXPECT_NE(bob->DiffLink(1), nullptr);
  EXPECT_EQ(GetAsText(*bob->DiffLink(1)), "Diff.1 ?");
  EXPECT_EQ(bob->DiffLink(1)->GetName(), "DIFF01");
  SetAsLong(Prop(bob, kUserDiffCount), 5);
  SetAsText(*bob->DiffLink(4), "Night");
  SetAsLong(Prop(bob, kUserDiffCount), 2);
  EXPECT_EQ(bob->DiffLink(3), nullptr);
  EXPECT_EQ(bob->DiffLink(5), nullptr);
  SetAsLong(Prop(bob, kUserDiffCount), 12);  // clamped to 10
  EXPECT_EQ(bob->DiffCount(), 10);
  EXPECT_EQ(GetAsText(*bob->DiffLink(4)), "Diff.4 ?");
  EXPECT_EQ(bob->DiffLink(10)->GetName(), "DIFF10");
}

std::string SessionRecord;
void AppendRecord(std::string_view log) {
  SessionRecord += log;
}

TEST_F(UsersTest, ARecordedSessionLeavesThreeLinesAndNoPassword) {
  clock_.SetUtcSecs(EncodeDateTime(2026, 6, 15, 10, 20, 30));
  UpdateClock();
  SessionRecord.clear();
  TScopedHook record(UserSessionServices.AppendSessionLog, &AppendRecord);
  TNodUser* bob = folder_->CreateUser("Bob", 2, false);
  SetAsBoolean(Prop(bob, kUserLogRecord), true);
  bob->SessionOpened();
  EXPECT_EQ(bob->SessionCount(), 1);
  UserServices.SetActingUser(bob);
  SetAsText(Prop(bob, kUserMail), "bob@example.org");
  SetAsText(Prop(bob, kUserPSW), "hidden");
  UserServices.SetActingUser(nullptr);
  SetAsText(Prop(bob, kUserMail), "not@logged.org");  // no acting user
  bob->SessionClosed();
  EXPECT_EQ(bob->SessionCount(), 0);
  EXPECT_EQ(Occurrences(SessionRecord, "\r"), 3) << SessionRecord;  // connection, the change, disconnection
  EXPECT_NE(SessionRecord.find("20260615102030\tConnexion\tBob\t\t"), std::string::npos) << SessionRecord;
  EXPECT_NE(SessionRecord.find("\tModifier\t"), std::string::npos);
  EXPECT_NE(SessionRecord.find("bob@example.org"), std::string::npos);
  EXPECT_EQ(SessionRecord.find("hidden"), std::string::npos);
  EXPECT_EQ(SessionRecord.find("not@logged"), std::string::npos);
  EXPECT_NE(SessionRecord.find("\tD\xE9"
                               "connexion\r"),
            std::string::npos);
}

// ---- rights, through the user page served by the HTTP server

class UserRightsTest : public UsersTest {
 protected:
  void SetUp() override {
    UsersTest::SetUp();
    admin_ = User("Admin");
    ASSERT_TRUE(admin_->SetPassword("AdminPw"));
    bob_ = folder_->CreateUser("Bob", kUserKindUser, false);
    ASSERT_TRUE(bob_->SetPassword("BobPw"));
    eve_ = folder_->CreateUser("Eve", kUserKindUser, false);
    ASSERT_TRUE(eve_->SetPassword("EvePw"));
    top_->SetReadLevel(0);
  }
  std::string Field(int32_t field, const std::string& value) {
    return MakeControlName(kUserPageAccount, field) + "=" + value;
  }
  void PostAs(TNodUser* who, int level, TNod* target, const std::string& body, int32_t page = 0) {
    SessionUser = who;
    Client().Post(GetUrlPath(target) + (page != 0 ? "-" + std::to_string(page) : ""), body, level);
  }

  TNodUser* admin_ = nullptr;
  TNodUser* bob_ = nullptr;
  TNodUser* eve_ = nullptr;
};

TEST_F(UserRightsTest, OnlyAnAdministratorEditsAnotherUsersAccount) {
  struct TCase {
    const char* What;
    int Level;
    std::string Body;
  } refused[] = {
      {"password", 2, Field(kUserFieldPassword, "Stolen")},
      {"kind", 2, Field(kUserFieldKind, "2")},
      {"identity", 2, Field(kUserFieldIdentity, "Mallory")},
      {"state", 2, Field(kUserFieldEnabled, "0")},
      {"guest edits", 1, Field(kUserFieldMail, "x@y") + "&" + Field(kUserFieldPassword, "Stolen")},
      {"password by path", 3, Prop(bob_, kUserPSW).GetPath() + "=Stolen"},
      {"kind by path", 3, Prop(bob_, kUserKind).GetPath() + "=4"},
      {"groups by path", 3, Prop(bob_, kUserGroupView).GetPath() + "=0-999"},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.What);
    PostAs(eve_, c.Level, bob_, c.Body);
    EXPECT_EQ(Login("Bob", "BobPw"), bob_);
    EXPECT_EQ(Login("Bob", "Stolen"), nullptr);
    EXPECT_EQ(bob_->Identity(), "Bob");
    EXPECT_EQ(bob_->Kind(), kUserKindUser);
    EXPECT_TRUE(bob_->Enabled());
    EXPECT_TRUE(bob_->Mail().empty());
    EXPECT_TRUE(AttribSetIsEmpty(bob_->GetViewGroups()));
  }
  // The groups page of another user posted by a level-2 user changes nothing either.
  PostAs(eve_, 2, bob_, "BP_31=1", kUserPageGroups);
  EXPECT_TRUE(AttribSetIsEmpty(bob_->GetViewGroups()));

  // An administrator does it.
  PostAs(admin_, 4, bob_, Field(kUserFieldPassword, "NewPw") + "&" + Field(kUserFieldKind, "3"));
  EXPECT_EQ(Login("Bob", "NewPw"), bob_);
  EXPECT_EQ(bob_->Kind(), kUserKindInstaller);
}

TEST_F(UserRightsTest, AUserChangesItsOwnPasswordWithTheCurrentOne) {
  PostAs(bob_, 2, bob_, Field(kUserFieldOldPassword, "wrong") + "&" + Field(kUserFieldPassword, "Mine2"));
  EXPECT_EQ(Login("Bob", "BobPw"), bob_);
  PostAs(bob_, 2, bob_, Field(kUserFieldOldPassword, "BobPw") + "&" + Field(kUserFieldPassword, "Mine2"));
  EXPECT_EQ(Login("Bob", "Mine2"), bob_);
  // The page never carries a password or its hash.
  SessionUser = bob_;
  webtest::TAnswer a = Client().Get(GetUrlPath(bob_), 2);
  EXPECT_EQ(a.Body.find("Mine2"), std::string::npos);
  EXPECT_EQ(a.Body.find("argon2"), std::string::npos);
  EXPECT_NE(a.Body.find("autocomplete=\"new-password\""), std::string::npos);
}

TEST_F(UserRightsTest, BuiltInAccountsAndTheLastAdministratorStay) {
  // Deleting or demoting the main account, by its page, by path or by the delete request.
  PostAs(admin_, 4, admin_, "BP_15=1&" + Field(kUserFieldKind, "1") + "&" + Field(kUserFieldEnabled, "0"));
  SessionUser = admin_;
  Client().Get(GetUrlPath(admin_) + "-32767", 4);
  Client().Get(GetUrlPath(User("System")) + "-32767", 4);
  EXPECT_FALSE(admin_->PendingFree);
  EXPECT_FALSE(User("System")->PendingFree);
  EXPECT_EQ(admin_->Kind(), kUserKindAdministrator);
  EXPECT_TRUE(admin_->Enabled());
  EXPECT_NE(User("System"), nullptr);
  // A second administrator can be deleted while Admin stays; Admin is the last one then.
  TNodUser* carol = folder_->CreateUser("Carol", kUserKindAdministrator, false);
  SetAsLong(Prop(admin_, kUserKind), 2);
  EXPECT_EQ(admin_->Kind(), kUserKindAdministrator);
  EXPECT_FALSE(carol->IsLastAdministrator());
  PostAs(eve_, 2, carol, "BP_15=1");
  EXPECT_FALSE(carol->PendingFree);
  PostAs(admin_, 4, carol, "BP_15=1");
  EXPECT_TRUE(carol->PendingFree);
}

}  // namespace
