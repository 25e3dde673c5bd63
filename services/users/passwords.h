// Password storage of the users: a password is never kept in the clear. What is stored is an Argon2id hash
// in libsodium's text form ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"), made with a fresh random salt.
// Checking a password costs one hash: the limits are chosen so that one check stays within about 10 ms on
// the loop's one thread (the figure is measured by the users benchmark).
//
// Recently verified credentials are remembered for a short time per client address (TVerifiedLogins), so a
// client that sends its credentials with every request (BASIC authorization) costs one hash, not one per
// request. The cache keeps no password: its key is a keyed hash of address, identity and password under a
// key drawn at start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Argon2id limits of new hashes: 3 passes over 1 MiB.
constexpr unsigned long long kPasswordOpsLimit = 3;
constexpr size_t kPasswordMemLimit = size_t{1} << 20;

// The hash of a password with a fresh salt; empty when it could not be made (no memory).
std::string HashPassword(std::string_view password);
// True when the password matches the stored hash. An empty or malformed hash matches nothing.
bool VerifyPassword(std::string_view hash, std::string_view password);
// True when the text is an Argon2id hash in the stored form (the form a saved configuration carries).
bool IsPasswordHash(std::string_view text);
// True when the hash was made with other limits than the current ones (it is made again at the next
// successful check).
bool PasswordNeedsRehash(std::string_view hash);
// Costs one verification and matches nothing: a login whose identity names no user takes as long as one
// with a wrong password, so the answer time does not tell which identities exist.
void VerifyNoPassword(std::string_view password);
// A random password of `length` characters (letters and digits without the look-alikes 0, O, 1, l, I).
std::string RandomPassword(size_t length);

// Credentials verified recently, per client address: at most kSize entries, each valid kLifetime seconds
// of uptime after its verification. An entry names the user it found; its owner clears the memory whenever
// a user goes away or anything that decides a login changes.
class TVerifiedLogins {
 public:
  static constexpr size_t kSize = 64;
  static constexpr int32_t kLifetime = 60;

  TVerifiedLogins();
  // The user verified for these credentials from this address within the lifetime; nullptr when none.
  const void* Find(uint32_t address, std::string_view identity, std::string_view password, int32_t now) const;
  // Remembers a successful verification (replaces the oldest entry when all are in use).
  void Remember(uint32_t address, std::string_view identity, std::string_view password, const void* user,
                int32_t now);
  // Forgets every entry (a user's password, identity, kind or state changed, or a user went away).
  void Clear();
  size_t Count() const;

 private:
  using TKey = std::array<uint8_t, 32>;
  struct TEntry {
    TKey Key{};
    const void* User = nullptr;  // nullptr: free
    int32_t Stamp = 0;
  };
  TKey KeyOf(uint32_t address, std::string_view identity, std::string_view password) const;

  std::array<uint8_t, 32> secret_{};
  std::array<TEntry, kSize> entries_{};
};
