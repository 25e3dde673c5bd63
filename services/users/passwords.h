// Password storage of the users: a password is never kept in the clear. What is stored is an Argon2id hash
// in libsodium's text form ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"), made with a fresh random salt at
// libsodium's interactive cost (2 passes over 64 MiB). A hash made with lower limits (an older file) is made
// again at the next successful login.
//
// A check costs tens to hundreds of milliseconds, so the servers never check on the loop: they hand the
// check to one helper thread (TPasswordChecks), which gets copies of the hashes and the password, touches
// nothing else, and leaves its verdict for the loop to collect on a later tick. A crowd of guessers cannot
// queue work without end: a check is taken only while the checks ahead of it are expected to be done within
// a bound of waiting (TCheckWaitRule, from the measured cost of the recent checks), and at most a budget of
// checks per second, shared by every server and client address, is taken; past either a login is answered
// "busy" at once, unchecked.
//
// The verdicts are remembered for a short time per client address and credentials (TLoginMemory): a client
// that sends its credentials with every request (BASIC authorization) costs one check, not one per request,
// and the server that asked for a check finds its verdict there. The memory keeps no password: its key is a
// keyed hash (SipHash, 128 bits) of address, identity and password under a key drawn at start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Argon2id limits of new hashes: libsodium's interactive level.
constexpr unsigned long long kPasswordOpsLimit = 2;
constexpr size_t kPasswordMemLimit = size_t{64} << 20;

// The hash of a password with a fresh salt; empty when it could not be made (no memory).
std::string HashPassword(std::string_view password);
// True when the password matches the stored hash. An empty or malformed hash matches nothing.
bool VerifyPassword(std::string_view hash, std::string_view password);
// True when the text is an Argon2id hash in the stored form (the form a saved configuration carries).
bool IsPasswordHash(std::string_view text);
// True when the hash was made with lower limits than the current ones (it is made again at the next
// successful check). A hash made with higher limits stays.
bool PasswordNeedsRehash(std::string_view hash);
// Costs one verification and matches nothing: a login whose identity names no user takes as long as one
// with a wrong password, so the answer time does not tell which identities exist.
void VerifyNoPassword(std::string_view password);
// A random password of `length` characters (letters and digits without the look-alikes 0, O, 1, l, I).
std::string RandomPassword(size_t length);

// The rule that admits a password check to the helper's queue: a check is taken only when the checks ahead
// of it (those waiting and the one running) are expected to be done within kWaitBoundMs, so that an
// admitted login is answered within about that bound plus its own check however loaded the machine is, and
// a login past it is answered busy at once instead of waiting. The cost of one check is a moving average of
// the checks completed (each new one weighs a quarter), kFirstEstimateMs until the first; a running check
// that has already taken longer than the average counts at its time so far for every check ahead, so a
// stalled helper stops admissions before its check ends. A check with nothing ahead is always taken: on a
// machine where one check costs more than the bound, logins are still answered, one at a time.
//
//   TCheckWaitRule rule;
//   if (rule.Admits(queued, running_for)) Queue(job);  // on the loop
//   rule.Completed(check_ms);                          // after each check
class TCheckWaitRule {
 public:
  static constexpr int64_t kWaitBoundMs = 2000;
  static constexpr int64_t kFirstEstimateMs = 250;

  // Milliseconds a new check would wait behind `queued` waiting checks and, when given, the one that has
  // been running for `running_ms`.
  int64_t ExpectedWaitMs(size_t queued, std::optional<int64_t> running_ms) const;
  // True when a new check may wait there: nothing ahead, or an expected wait below kWaitBoundMs.
  bool Admits(size_t queued, std::optional<int64_t> running_ms) const;
  // A check ended after `check_ms` milliseconds: the average moves towards it.
  void Completed(int64_t check_ms);
  // The average cost of one check, in milliseconds.
  int64_t MeanMs() const;

 private:
  double mean_ms_ = kFirstEstimateMs;
};

// The password checks of the helper thread, used from the loop's thread only. The thread starts with the
// first check and ends with the program.
class TPasswordChecks {
 public:
  // The budget when no setting gives one: checks per second, all servers and addresses together.
  static constexpr uint32_t kDefaultBudget = 8;
  static constexpr uint32_t kMaxBudget = 1000;

  struct TVerdict {
    int Match = -1;       // index of the first hash the password matches, -1 for none
    std::string NewHash;  // with a match whose hash has lower limits: the password hashed anew
  };

  // Starts the check of the password against the hashes, in order (none: a stand-in that matches nothing,
  // at the same cost). A ticket (never 0) for the verdict; 0 when the checks ahead would make it wait too
  // long (TCheckWaitRule), this second's budget is spent or as many checks as the budget allows per second
  // already wait.
  static uint64_t Start(std::vector<std::string> hashes, std::string_view password);
  // The verdict of a ticket once the helper gave it (the ticket is then forgotten); false while it runs.
  static bool Collect(uint64_t ticket, TVerdict& out);
  // Gives a ticket up: its verdict is dropped when it comes.
  static void Drop(uint64_t ticket);
  // One check of the budget for a check made on the loop itself; false when the budget is spent.
  static bool TakeBudget();
  // Checks per second (1..kMaxBudget); the budget fills up again at once.
  static void SetBudget(uint32_t per_second);
  static uint32_t Budget();
  // Checks started or waiting on the helper, and verdicts not collected yet.
  static size_t Outstanding();
  // The measured average cost of one check on the helper, in milliseconds (TCheckWaitRule::MeanMs).
  static int64_t MeanCheckMs();
  // Blocks until the helper has given every verdict of the checks started so far (tests, benchmarks).
  static void AwaitIdle();
};

// The verdicts on credentials per client address: accepted (the user found) for kAcceptedLifetime seconds of
// uptime, refused for kRefusedLifetime, or pending while a check of the helper runs (its ticket). At most
// kSize entries: a new one replaces the oldest decided one (a pending one only when all are pending, its
// check then given up). Its owner clears the memory whenever a user goes away or anything that decides a
// login changes.
class TLoginMemory {
 public:
  static constexpr size_t kSize = 256;
  static constexpr int32_t kAcceptedLifetime = 60;
  static constexpr int32_t kRefusedLifetime = 10;

  enum class TState : uint8_t { kNone, kPending, kAccepted, kRefused };
  struct TEntry {
    std::array<uint8_t, 16> Key{};
    TState State = TState::kNone;
    int32_t Stamp = 0;
    const void* User = nullptr;       // accepted: the user found
    uint64_t Ticket = 0;              // pending: the helper's ticket
    std::vector<const void*> Askers;  // pending: the users whose hashes are checked, in order
  };

  TLoginMemory();
  ~TLoginMemory();
  TLoginMemory(const TLoginMemory&) = delete;
  TLoginMemory& operator=(const TLoginMemory&) = delete;

  // The live entry for these credentials from this address (expired ones count as none); nullptr when none.
  TEntry* Find(uint32_t address, std::string_view identity, std::string_view password, int32_t now);
  // A verdict (user nullptr: refused), replacing what the credentials had.
  void Remember(uint32_t address, std::string_view identity, std::string_view password, const void* user,
                int32_t now);
  // A check under way for these credentials.
  TEntry& RememberPending(uint32_t address, std::string_view identity, std::string_view password,
                          uint64_t ticket, std::vector<const void*> askers, int32_t now);
  // The pending entries, for their owner to collect their verdicts.
  template <class TVisit>
  void ForEachPending(TVisit visit) {
    if (pending_ == 0) return;  // the common case: every verdict is in
    for (TEntry& e : entries_)
      if (e.State == TState::kPending) visit(e);
  }
  // Turns a pending entry into a verdict.
  void Decide(TEntry& entry, const void* user, int32_t now);
  // Forgets every entry; checks under way are given up.
  void Clear();
  // How many times any memory was cleared (from 1 on): a verdict taken from one holds while it stays.
  static uint64_t Clears();
  // Decided entries still alive, and pending ones.
  size_t Count(int32_t now) const;
  size_t PendingCount() const;

 private:
  using TKey = std::array<uint8_t, 16>;
  TKey KeyOf(uint32_t address, std::string_view identity, std::string_view password) const;
  bool Alive(const TEntry& e, int32_t now) const;
  TEntry& SlotFor(const TKey& key, int32_t now);
  void Forget(TEntry& e);

  std::array<uint8_t, 16> secret_{};
  std::vector<TEntry> entries_;
  size_t pending_ = 0;  // entries in kPending
};
