// Logging a user in. The password check itself (one Argon2id verification at libsodium's interactive cost,
// the work of the helper thread), and what a login costs the loop's one thread: the ask that hands the check
// to the helper plus the ask that collects its verdict, a login answered from the per-address memory of
// verdicts, and a refused login whose identity names no user (it costs the helper one check too, so the
// answer time does not tell which identities exist).
#include <benchmark/benchmark.h>

#include <chrono>

#include "nodes/named.h"
#include "services/users/passwords.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/tree.h"

namespace {

struct TUsers {
  TUsers() {
    TPasswordChecks::SetBudget(TPasswordChecks::kMaxBudget);
    Top = TNod::Create(ClassTTestTop, ":", nullptr);
    Folder = static_cast<TNodFolderUser*>(TNod::Create(ClassTNodFolderUser, "User", Top));
    Top->RunStage(kNodStageStart);
    Folder->Admin()->SetPassword("Secret-123");
  }
  ~TUsers() {
    TPasswordChecks::AwaitIdle();
    Top->Destroy();
  }
  TNod* Top = nullptr;
  TNodFolderUser* Folder = nullptr;
};

void BmVerifyPasswordHash(benchmark::State& state) {
  const std::string hash = HashPassword("Secret-123");
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPassword(hash, "Secret-123"));
}
BENCHMARK(BmVerifyPasswordHash)->Unit(benchmark::kMillisecond);

// The loop's part of a checked login: the first ask starts the check, the helper works (not timed), the
// second ask collects the verdict.
void BmLoginCheckedOnTheLoop(benchmark::State& state) {
  TUsers users;
  for (auto _ : state) {
    users.Folder->ForgetVerifiedLogins();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(users.Folder->CheckLogin("admin", "Secret-123", 0x7F000001));
    double loop = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TPasswordChecks::AwaitIdle();
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(users.Folder->CheckLogin("admin", "Secret-123", 0x7F000001));
    loop += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(loop);
  }
}
BENCHMARK(BmLoginCheckedOnTheLoop)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

void BmLoginRemembered(benchmark::State& state) {
  TUsers users;
  while (users.Folder->CheckLogin("admin", "Secret-123", 0x7F000001).Verdict == TLoginVerdict::kPending)
    TPasswordChecks::AwaitIdle();
  for (auto _ : state) benchmark::DoNotOptimize(users.Folder->CheckLogin("admin", "Secret-123", 0x7F000001));
}
BENCHMARK(BmLoginRemembered)->Unit(benchmark::kMicrosecond);

// The anchor: a refused login whose identity names no user, checked on the helper from ask to verdict.
void BmLoginUnknownIdentity(benchmark::State& state) {
  TUsers users;
  for (auto _ : state) {
    users.Folder->ForgetVerifiedLogins();
    while (users.Folder->CheckLogin("nobody", "Secret-123", 0x7F000001).Verdict == TLoginVerdict::kPending)
      TPasswordChecks::AwaitIdle();
  }
}
BENCHMARK(BmLoginUnknownIdentity)->Unit(benchmark::kMillisecond);

}  // namespace
