#include "services/users/passwords.h"

#include <sodium.h>

#include <stdexcept>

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
constexpr char kAlphabet[] = "23456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";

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
  const std::string terminated(hash);
  return crypto_pwhash_str_needs_rehash(terminated.c_str(), kPasswordOpsLimit, kPasswordMemLimit) != 0;
}

void VerifyNoPassword(std::string_view password) {
  static const std::string stand_in = HashPassword(RandomPassword(15));
  (void)VerifyPassword(stand_in, password);
}

std::string RandomPassword(size_t length) {
  EnsureSodium();
  std::string out(length, '\0');
  for (char& c : out) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return out;
}

// ---- TVerifiedLogins

TVerifiedLogins::TVerifiedLogins() {
  EnsureSodium();
  randombytes_buf(secret_.data(), secret_.size());
}

TVerifiedLogins::TKey TVerifiedLogins::KeyOf(uint32_t address, std::string_view identity,
                                             std::string_view password) const {
  // Each part is preceded by its length, so that no two different triples give the same input.
  crypto_generichash_state state;
  crypto_generichash_init(&state, secret_.data(), secret_.size(), sizeof(TKey));
  const uint8_t head[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                           static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
  crypto_generichash_update(&state, head, sizeof head);
  for (std::string_view part : {identity, password}) {
    const uint64_t n = part.size();
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(n >> (8 * i));
    crypto_generichash_update(&state, length, sizeof length);
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(part.data()), part.size());
  }
  TKey key;
  crypto_generichash_final(&state, key.data(), key.size());
  return key;
}

const void* TVerifiedLogins::Find(uint32_t address, std::string_view identity, std::string_view password,
                                  int32_t now) const {
  const TKey key = KeyOf(address, identity, password);
  for (const TEntry& e : entries_) {
    if (e.User == nullptr || now - e.Stamp >= kLifetime || now < e.Stamp) continue;
    if (sodium_memcmp(e.Key.data(), key.data(), key.size()) == 0) return e.User;
  }
  return nullptr;
}

void TVerifiedLogins::Remember(uint32_t address, std::string_view identity, std::string_view password,
                               const void* user, int32_t now) {
  if (user == nullptr) return;
  const TKey key = KeyOf(address, identity, password);
  TEntry* slot = nullptr;
  for (TEntry& e : entries_) {
    if (e.User != nullptr && sodium_memcmp(e.Key.data(), key.data(), key.size()) == 0) {
      slot = &e;  // the same credentials again: refreshed in place
      break;
    }
    if (slot == nullptr || e.User == nullptr || (slot->User != nullptr && e.Stamp < slot->Stamp)) slot = &e;
  }
  slot->Key = key;
  slot->User = user;
  slot->Stamp = now;
}

void TVerifiedLogins::Clear() {
  for (TEntry& e : entries_) e = TEntry();
}

size_t TVerifiedLogins::Count() const {
  size_t n = 0;
  for (const TEntry& e : entries_) n += e.User != nullptr ? 1 : 0;
  return n;
}
