#include "services/users/passwords.h"

#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "kernel/clock.h"

// New hashes are never weaker than libsodium's interactive level.
static_assert(kPasswordOpsLimit >= crypto_pwhash_OPSLIMIT_INTERACTIVE);
static_assert(kPasswordMemLimit >= crypto_pwhash_MEMLIMIT_INTERACTIVE);

namespace {

// libsodium is made ready once, before its first use.
void EnsureSodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    return true;
  }();
  (void)ready;
}

constexpr char kHashPrefix[] = "$argon2id$";
// What a login whose identity names no user is checked against: the hash of a random password that was
// thrown away, made at the limits of new hashes (kPasswordOpsLimit, kPasswordMemLimit), so that its check
// costs what a check of a real user costs and nothing matches it. It is written here rather than made at
// the first such login, which would then cost a hash and a check, twice a wrong password's time.
constexpr std::string_view kStandInHash =
    "$argon2id$v=19$m=65536,t=2,p=1$UsezCAgJJY45F4IDLHBORg$KY+X4gxEsaCymf4QN/Hdni94A3m8Ep2F5BQbp0mmwGU";
constexpr char kAlphabet[] = "23456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";

// The number after "name=" in the parameter part of a stored hash ("...$m=65536,t=2,p=1$..."); -1 when
// there is none.
long long HashParameter(std::string_view hash, std::string_view name) {
  for (size_t at = hash.find(name); at != std::string_view::npos; at = hash.find(name, at + 1)) {
    if (at == 0 || (hash[at - 1] != '$' && hash[at - 1] != ',') || at + name.size() >= hash.size() ||
        hash[at + name.size()] != '=')
      continue;
    long long n = 0;
    size_t i = at + name.size() + 1;
    if (i >= hash.size() || hash[i] < '0' || hash[i] > '9') return -1;
    for (; i < hash.size() && hash[i] >= '0' && hash[i] <= '9' && n < (1LL << 40); ++i)
      n = n * 10 + (hash[i] - '0');
    return n;
  }
  return -1;
}

// ---- the helper thread and what it shares with the loop (under Lock)

struct TJob {
  uint64_t Ticket = 0;
  std::vector<std::string> Hashes;
  std::string Password;
};

// The helper yields to the loop: a tick takes the core at once when both want it.
constexpr int kHelperNice = 10;

struct THelper {
  std::mutex Lock;
  std::condition_variable Wake;  // a job came, or the program ends
  std::condition_variable Idle;  // a job ended
  std::deque<TJob> Jobs;
  bool Running = false;  // a job is being checked
  uint64_t RunningTicket = 0;
  std::chrono::steady_clock::time_point RunningSince;
  // Fed with the real time of every check: the cost is the machine's, whatever clock the loop reads.
  TCheckWaitRule WaitRule;
  std::unordered_map<uint64_t, TPasswordChecks::TVerdict> Done;
  std::unordered_set<uint64_t> Dropped;  // tickets given up while their job ran
  bool Quit = false;
  std::thread Thread;

  ~THelper() {
    {
      std::lock_guard<std::mutex> lock(Lock);
      Quit = true;
    }
    Wake.notify_all();
    if (Thread.joinable()) Thread.join();
  }

  void Run() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kHelperNice);
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Wake.wait(lock, [this] { return Quit || !Jobs.empty(); });
      if (Quit) return;
      TJob job = std::move(Jobs.front());
      Jobs.pop_front();
      Running = true;
      RunningTicket = job.Ticket;
      RunningSince = std::chrono::steady_clock::now();
      lock.unlock();
      TPasswordChecks::TVerdict verdict = Check(job);
      sodium_memzero(job.Password.data(), job.Password.size());
      lock.lock();
      Running = false;
      WaitRule.Completed(RunningMs());
      if (Dropped.erase(job.Ticket) == 0) Done.emplace(job.Ticket, std::move(verdict));
      Idle.notify_all();
    }
  }

  // Milliseconds the running check has taken so far (under Lock).
  int64_t RunningMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 RunningSince)
        .count();
  }

  // Runs on the helper only: the hashes and the password are its own copies.
  TPasswordChecks::TVerdict Check(const TJob& job) {
    TPasswordChecks::TVerdict verdict;
    if (job.Hashes.empty()) {
      VerifyNoPassword(job.Password);
      return verdict;
    }
    for (size_t i = 0; i < job.Hashes.size(); ++i) {
      if (!VerifyPassword(job.Hashes[i], job.Password)) continue;
      verdict.Match = static_cast<int>(i);
      if (PasswordNeedsRehash(job.Hashes[i])) verdict.NewHash = HashPassword(job.Password);
      break;
    }
    return verdict;
  }
};

THelper& Helper() {
  static THelper helper;
  return helper;
}

// ---- the loop's side: tickets and the budget

uint64_t NextTicket = 0;
uint32_t BudgetPerSecond = TPasswordChecks::kDefaultBudget;
double Tokens = TPasswordChecks::kDefaultBudget;
int64_t TokensStamp = 0;
bool TokensStarted = false;

// One check of the budget: the bucket holds at most a second's worth and fills at the budget's rate.
bool TakeToken() {
  const int64_t now = ReadMonotonicMsNow();
  if (!TokensStarted || now < TokensStamp) {
    TokensStarted = true;
    TokensStamp = now;
  }
  Tokens = std::min<double>(BudgetPerSecond,
                            Tokens + static_cast<double>(now - TokensStamp) * BudgetPerSecond / 1000.0);
  TokensStamp = now;
  if (Tokens < 1) return false;
  Tokens -= 1;
  return true;
}

}  // namespace

std::string HashPassword(std::string_view password) {
  EnsureSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kPasswordOpsLimit, kPasswordMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::string();
  return std::string(out);
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
  if (!IsPasswordHash(hash)) return false;
  EnsureSodium();
  const std::string text(hash);  // the library reads a terminated text
  return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(std::string_view text) {
  if (text.size() >= crypto_pwhash_STRBYTES || !text.starts_with(kHashPrefix)) return false;
  EnsureSodium();
  const std::string terminated(text);
  // -1: the text does not decode as a hash of the algorithm.
  return crypto_pwhash_str_needs_rehash(terminated.c_str(), kPasswordOpsLimit, kPasswordMemLimit) >= 0;
}

bool PasswordNeedsRehash(std::string_view hash) {
  if (!IsPasswordHash(hash)) return false;
  const long long memory_kib = HashParameter(hash, "m");
  const long long passes = HashParameter(hash, "t");
  return memory_kib < static_cast<long long>(kPasswordMemLimit >> 10) ||
         passes < static_cast<long long>(kPasswordOpsLimit);
}

void VerifyNoPassword(std::string_view password) {
  (void)VerifyPassword(kStandInHash, password);
}

std::string RandomPassword(size_t length) {
  EnsureSodium();
  std::string out(length, '\0');
  for (char& c : out) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return out;
}

// ---- TCheckWaitRule

namespace {
// The weight of the newest check in the moving average of their cost.
constexpr double kNewCheckWeight = 0.25;
}  // namespace

int64_t TCheckWaitRule::ExpectedWaitMs(size_t queued, std::optional<int64_t> running_ms) const {
  const double per_check = std::max(mean_ms_, static_cast<double>(running_ms.value_or(0)));
  const size_t ahead = queued + (running_ms.has_value() ? 1 : 0);
  return std::llround(static_cast<double>(ahead) * per_check);
}

bool TCheckWaitRule::Admits(size_t queued, std::optional<int64_t> running_ms) const {
  if (queued == 0 && !running_ms.has_value()) return true;
  return ExpectedWaitMs(queued, running_ms) < kWaitBoundMs;
}

void TCheckWaitRule::Completed(int64_t check_ms) {
  mean_ms_ += kNewCheckWeight * (static_cast<double>(std::max<int64_t>(check_ms, 0)) - mean_ms_);
}

int64_t TCheckWaitRule::MeanMs() const {
  return std::llround(mean_ms_);
}

// ---- TPasswordChecks

uint64_t TPasswordChecks::Start(std::vector<std::string> hashes, std::string_view password) {
  THelper& h = Helper();
  std::unique_lock<std::mutex> lock(h.Lock);
  const std::optional<int64_t> running_ms = h.Running ? std::optional<int64_t>(h.RunningMs()) : std::nullopt;
  if (h.Jobs.size() + (h.Running ? 1 : 0) >= BudgetPerSecond ||
      !h.WaitRule.Admits(h.Jobs.size(), running_ms) || !TakeToken())
    return 0;
  if (!h.Thread.joinable()) {
    try {
      h.Thread = std::thread([&h] { h.Run(); });
    } catch (const std::system_error&) {
      return 0;
    }
  }
  TJob job;
  job.Ticket = ++NextTicket;
  job.Hashes = std::move(hashes);
  job.Password.assign(password);
  h.Jobs.push_back(std::move(job));
  lock.unlock();
  h.Wake.notify_one();
  return NextTicket;
}

bool TPasswordChecks::Collect(uint64_t ticket, TVerdict& out) {
  THelper& h = Helper();
  std::lock_guard<std::mutex> lock(h.Lock);
  auto it = h.Done.find(ticket);
  if (it == h.Done.end()) return false;
  out = std::move(it->second);
  h.Done.erase(it);
  return true;
}

void TPasswordChecks::Drop(uint64_t ticket) {
  if (ticket == 0) return;
  THelper& h = Helper();
  std::lock_guard<std::mutex> lock(h.Lock);
  if (h.Done.erase(ticket) > 0) return;
  auto waiting =
      std::find_if(h.Jobs.begin(), h.Jobs.end(), [ticket](const TJob& j) { return j.Ticket == ticket; });
  if (waiting != h.Jobs.end()) {
    sodium_memzero(waiting->Password.data(), waiting->Password.size());
    h.Jobs.erase(waiting);
    return;
  }
  if (h.Running && h.RunningTicket == ticket) h.Dropped.insert(ticket);
}

bool TPasswordChecks::TakeBudget() {
  return TakeToken();
}

void TPasswordChecks::SetBudget(uint32_t per_second) {
  BudgetPerSecond = std::clamp<uint32_t>(per_second, 1, kMaxBudget);
  Tokens = BudgetPerSecond;
}

uint32_t TPasswordChecks::Budget() {
  return BudgetPerSecond;
}

size_t TPasswordChecks::Outstanding() {
  THelper& h = Helper();
  std::lock_guard<std::mutex> lock(h.Lock);
  return h.Jobs.size() + (h.Running ? 1 : 0) + h.Done.size();
}

int64_t TPasswordChecks::MeanCheckMs() {
  THelper& h = Helper();
  std::lock_guard<std::mutex> lock(h.Lock);
  return h.WaitRule.MeanMs();
}

void TPasswordChecks::AwaitIdle() {
  THelper& h = Helper();
  std::unique_lock<std::mutex> lock(h.Lock);
  h.Idle.wait(lock, [&h] { return h.Jobs.empty() && !h.Running; });
}

// ---- TLoginMemory

TLoginMemory::TLoginMemory() : entries_(kSize) {
  EnsureSodium();
  randombytes_buf(secret_.data(), secret_.size());
}

TLoginMemory::~TLoginMemory() {
  Clear();
}

TLoginMemory::TKey TLoginMemory::KeyOf(uint32_t address, std::string_view identity,
                                       std::string_view password) const {
  // SipHash with its 128-bit output under the secret: a keyed hash of a few hundred instructions, made for
  // every request that carries credentials. Each part is preceded by its length, so that no two different
  // triples give the same input; the input is wiped once hashed (it holds the password).
  static_assert(sizeof(TKey) == crypto_shorthash_siphashx24_BYTES);
  static_assert(sizeof(secret_) == crypto_shorthash_siphashx24_KEYBYTES);
  const size_t size = 4 + 8 + identity.size() + 8 + password.size();
  std::array<uint8_t, 256> small;
  std::vector<uint8_t> large;
  uint8_t* const input = size <= small.size() ? small.data() : (large.resize(size), large.data());
  uint8_t* at = input;
  auto put = [&](uint64_t n, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(n >> (8 * i));
  };
  put(address, 4);
  for (std::string_view part : {identity, password}) {
    put(part.size(), 8);
    if (!part.empty()) std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  TKey key;
  crypto_shorthash_siphashx24(key.data(), input, size, secret_.data());
  sodium_memzero(input, size);
  return key;
}

bool TLoginMemory::Alive(const TEntry& e, int32_t now) const {
  switch (e.State) {
    case TState::kPending:
      return true;
    case TState::kAccepted:
      return now >= e.Stamp && now - e.Stamp < kAcceptedLifetime;
    case TState::kRefused:
      return now >= e.Stamp && now - e.Stamp < kRefusedLifetime;
    default:
      return false;
  }
}

void TLoginMemory::Forget(TEntry& e) {
  if (e.State == TState::kPending) {
    TPasswordChecks::Drop(e.Ticket);
    --pending_;
  }
  e.State = TState::kNone;
  e.User = nullptr;
  e.Ticket = 0;
  e.Askers.clear();
}

TLoginMemory::TEntry* TLoginMemory::Find(uint32_t address, std::string_view identity,
                                         std::string_view password, int32_t now) {
  const TKey key = KeyOf(address, identity, password);
  for (TEntry& e : entries_)
    if (e.State != TState::kNone && Alive(e, now) && sodium_memcmp(e.Key.data(), key.data(), key.size()) == 0)
      return &e;
  return nullptr;
}

TLoginMemory::TEntry& TLoginMemory::SlotFor(const TKey& key, int32_t now) {
  TEntry* slot = nullptr;
  for (TEntry& e : entries_) {
    if (e.State != TState::kNone && sodium_memcmp(e.Key.data(), key.data(), key.size()) == 0) {
      slot = &e;  // the same credentials again: replaced in place
      break;
    }
    // Otherwise a free or dead entry, else the oldest decided one, else the oldest pending one.
    auto rank = [&](const TEntry& x) { return !Alive(x, now) ? 0 : x.State != TState::kPending ? 1 : 2; };
    if (slot == nullptr || rank(e) < rank(*slot) || (rank(e) == rank(*slot) && e.Stamp < slot->Stamp))
      slot = &e;
  }
  Forget(*slot);
  slot->Key = key;
  slot->Stamp = now;
  return *slot;
}

void TLoginMemory::Remember(uint32_t address, std::string_view identity, std::string_view password,
                            const void* user, int32_t now) {
  TEntry& e = SlotFor(KeyOf(address, identity, password), now);
  e.State = user != nullptr ? TState::kAccepted : TState::kRefused;
  e.User = user;
}

TLoginMemory::TEntry& TLoginMemory::RememberPending(uint32_t address, std::string_view identity,
                                                    std::string_view password, uint64_t ticket,
                                                    std::vector<const void*> askers, int32_t now) {
  TEntry& e = SlotFor(KeyOf(address, identity, password), now);
  e.State = TState::kPending;
  ++pending_;
  e.Ticket = ticket;
  e.Askers = std::move(askers);
  return e;
}

void TLoginMemory::Decide(TEntry& entry, const void* user, int32_t now) {
  if (entry.State == TState::kPending) --pending_;
  entry.Ticket = 0;  // collected: nothing to give up
  entry.Askers.clear();
  entry.State = user != nullptr ? TState::kAccepted : TState::kRefused;
  entry.User = user;
  entry.Stamp = now;
}

namespace {
uint64_t MemoryClears = 1;
}  // namespace

void TLoginMemory::Clear() {
  for (TEntry& e : entries_) Forget(e);
  ++MemoryClears;
}

uint64_t TLoginMemory::Clears() {
  return MemoryClears;
}

size_t TLoginMemory::Count(int32_t now) const {
  size_t n = 0;
  for (const TEntry& e : entries_) n += e.State != TState::kPending && Alive(e, now) ? 1 : 0;
  return n;
}

size_t TLoginMemory::PendingCount() const {
  return pending_;
}
