// Logging a user in: one password check against its Argon2id hash (the cost every login and every uncached
// BASIC request pays on the loop's one thread), the same login answered from the per-address memory of
// verified credentials, and, as the anchor, a refused login whose identity names no user (it costs one
// check too, so the answer time does not tell which identities exist).
#include <benchmark/benchmark.h>

#include "nodes/named.h"
#include "services/users/passwords.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/tree.h"

namespace {

struct TUsers {
  TUsers() {
    Top = TNod::Create(ClassTTestTop, ":", nullptr);
    Folder = static_cast<TNodFolderUser*>(TNod::Create(ClassTNodFolderUser, "User", Top));
    Top->RunStage(kNodStageStart);
    Folder->Admin()->SetPassword("Secret-123");
  }
  ~TUsers() { Top->Destroy(); }
  TNod* Top = nullptr;
  TNodFolderUser* Folder = nullptr;
};

void BmVerifyPasswordHash(benchmark::State& state) {
  const std::string hash = HashPassword("Secret-123");
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPassword(hash, "Secret-123"));
}
BENCHMARK(BmVerifyPasswordHash)->Unit(benchmark::kMicrosecond);

void BmLoginChecked(benchmark::State& state) {
  TUsers users;
  for (auto _ : state) {
    users.Folder->ForgetVerifiedLogins();
    benchmark::DoNotOptimize(users.Folder->FindUserByLogin("admin", "Secret-123", 0x7F000001));
  }
}
BENCHMARK(BmLoginChecked)->Unit(benchmark::kMicrosecond);

void BmLoginRemembered(benchmark::State& state) {
  TUsers users;
  users.Folder->FindUserByLogin("admin", "Secret-123", 0x7F000001);
  for (auto _ : state)
    benchmark::DoNotOptimize(users.Folder->FindUserByLogin("admin", "Secret-123", 0x7F000001));
}
BENCHMARK(BmLoginRemembered)->Unit(benchmark::kMicrosecond);

void BmLoginUnknownIdentity(benchmark::State& state) {
  TUsers users;
  for (auto _ : state)
    benchmark::DoNotOptimize(users.Folder->FindUserByLogin("nobody", "Secret-123", 0x7F000001));
}
BENCHMARK(BmLoginUnknownIdentity)->Unit(benchmark::kMicrosecond);

}  // namespace
