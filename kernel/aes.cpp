#include "kernel/aes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "kernel/buffer.h"

namespace {

// The system's key-mode-2 table: an affine permutation of the byte values (167 is odd, so x -> 167 x + 89
// mod 256 is one-to-one).
constexpr std::array<uint8_t, 256> MakeSubstitutionTable() {
  std::array<uint8_t, 256> t{};
  for (int x = 0; x < 256; ++x) t[x] = static_cast<uint8_t>(x * 167 + 89);
  return t;
}
constexpr auto kSubstitution = MakeSubstitutionTable();

const EVP_CIPHER* EcbCipher(int key_bytes) {
  return key_bytes == 16 ? EVP_aes_128_ecb() : key_bytes == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// Runs the blocks of an area through the cipher of the key in place (electronic code book, no padding):
// the library's AES, which uses the processor's AES instructions where there are some. False when the
// library refuses (no memory).
bool CipherBlocks(const uint8_t* key, int key_bytes, bool encrypt, uint8_t* area, uint32_t size) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return false;
  bool ok = EVP_CipherInit_ex(context, EcbCipher(key_bytes), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, 0) == 1;
  // The library takes at most INT_MAX bytes a call.
  for (uint32_t offset = 0; ok && offset < size;) {
    const uint32_t n = std::min<uint32_t>(size - offset, 1u << 30);
    int out = 0;
    ok = EVP_CipherUpdate(context, area + offset, &out, area + offset, static_cast<int>(n)) == 1 &&
         out == static_cast<int>(n);
    offset += n;
  }
  EVP_CIPHER_CTX_free(context);
  return ok;
}

}  // namespace

void AesKeyFromPhrase(std::string_view phrase, uint8_t key[32], int& key_bytes) {
  std::memset(key, 0, 32);
  const size_t n = phrase.size() < 32 ? phrase.size() : 32;
  if (n > 0) std::memcpy(key, phrase.data(), n);
  key_bytes = phrase.size() <= 16 ? 16 : (phrase.size() <= 24 ? 24 : 32);
}

void AesExpandKey(const uint8_t* key, int key_bytes, TAesKey& schedule) {
  std::memset(schedule.Key, 0, sizeof schedule.Key);
  schedule.KeyBytes = key_bytes == 16 || key_bytes == 24 ? key_bytes : 32;
  std::memcpy(schedule.Key, key, static_cast<size_t>(schedule.KeyBytes));
  schedule.Rounds = schedule.KeyBytes / 4 + 6;
}

void AesInvertKey(const TAesKey& encrypt, TAesKey& decrypt) {
  decrypt = encrypt;
}

void AesEncryptBlock(const TAesKey& schedule, const uint8_t in[16], uint8_t out[16]) {
  if (out != in) std::memcpy(out, in, 16);
  CipherBlocks(schedule.Key, schedule.KeyBytes, true, out, 16);
}

void AesDecryptBlock(const TAesKey& inverse, const uint8_t in[16], uint8_t out[16]) {
  if (out != in) std::memcpy(out, in, 16);
  CipherBlocks(inverse.Key, inverse.KeyBytes, false, out, 16);
}

uint32_t CipherSize(uint32_t n) {
  return 16 * ((n + 4) / 16 + 1);
}

bool AesEncipherBytes(uint8_t* area, uint32_t n, uint32_t padded_size, const uint8_t* table,
                      std::string_view phrase) {
  if (area == nullptr || n == 0 || n >= padded_size || phrase.empty()) return true;
  if (padded_size % 16 != 0 || padded_size - n < 4) return true;
  for (int k = 0; k < 4; ++k) area[padded_size - 4 + k] = static_cast<uint8_t>(n >> (8 * k));
  uint8_t key[32];
  int key_bytes;
  AesKeyFromPhrase(phrase, key, key_bytes);
  if (!CipherBlocks(key, key_bytes, true, area, padded_size)) {
    // No plain byte may stay behind as if it were enciphered.
    std::memset(area, 0, padded_size);
    return false;
  }
  if (table != nullptr) SubstituteInverse(area, padded_size, table);
  return true;
}

uint32_t AesDecipherBytes(uint8_t* area, uint32_t size, std::string_view phrase, const uint8_t* table) {
  if (area == nullptr || size == 0 || size % 16 != 0 || phrase.empty()) return 0;
  if (table != nullptr) SubstituteBytes(area, size, table);
  uint8_t key[32];
  int key_bytes;
  AesKeyFromPhrase(phrase, key, key_bytes);
  // A refusal of the library answers a length that no content of this size can state.
  if (!CipherBlocks(key, key_bytes, false, area, size)) return size;
  return static_cast<uint32_t>(area[size - 4]) | (static_cast<uint32_t>(area[size - 3]) << 8) |
         (static_cast<uint32_t>(area[size - 2]) << 16) | (static_cast<uint32_t>(area[size - 1]) << 24);
}

void SubstituteBytes(uint8_t* area, uint32_t n, const uint8_t* table) {
  for (uint32_t i = 0; i < n; ++i) area[i] = table[area[i]];
}

void SubstituteInverse(uint8_t* area, uint32_t n, const uint8_t* table) {
  uint8_t inverse[256];
  for (int i = 0; i < 256; ++i) inverse[table[i]] = static_cast<uint8_t>(i);
  for (uint32_t i = 0; i < n; ++i) area[i] = inverse[area[i]];
}

const uint8_t* CipherSubstitutionTable() {
  return kSubstitution.data();
}

bool TBuffer::Encipher(std::string_view phrase, const uint8_t* table) {
  const uint32_t n = Size();
  if (n > UINT32_MAX - 32) return false;
  const uint32_t padded = CipherSize(n);
  if (!Resize(padded, false)) return false;
  // The filler is zeroed so that no earlier content of the storage ends up in the enciphered copy.
  std::memset(Data() + n, 0, padded - n);
  if (AesEncipherBytes(Data(), n, padded, table, phrase)) return true;
  Resize(0, false);
  return false;
}

bool TBuffer::Decipher(std::string_view phrase, const uint8_t* table) {
  const uint32_t size = Size();
  if (size == 0 || phrase.empty()) return Resize(0, false);
  // A damaged content, or one deciphered with a wrong pass phrase, is refused and leaves the buffer
  // empty: a size that is not a whole number of blocks, or a stated length beyond the bytes before it.
  if (size % 16 != 0) {
    Resize(0, false);
    return false;
  }
  const uint32_t n = AesDecipherBytes(Data(), size, phrase, table);
  if (n > size - 4) {
    Resize(0, false);
    return false;
  }
  return Resize(n, false);
}
