#include "kernel/aes.h"

#include <array>
#include <cstring>

#include "kernel/buffer.h"

namespace {

constexpr uint8_t XTime(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// The S-box of FIPS-197: the multiplicative inverse in GF(2^8) followed by the affine transformation.
constexpr std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> s{};
  for (int x = 0; x < 256; ++x) {
    uint8_t inverse = 0;
    if (x != 0) {
      for (int y = 1; y < 256; ++y) {
        if (GfMul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
          inverse = static_cast<uint8_t>(y);
          break;
        }
      }
    }
    uint8_t b = inverse;
    uint8_t r = b;
    for (int k = 0; k < 4; ++k) {
      b = static_cast<uint8_t>((b << 1) | (b >> 7));
      r ^= b;
    }
    s[x] = static_cast<uint8_t>(r ^ 0x63);
  }
  return s;
}

constexpr std::array<uint8_t, 256> MakeInverseSbox(const std::array<uint8_t, 256>& s) {
  std::array<uint8_t, 256> inverse{};
  for (int x = 0; x < 256; ++x) inverse[s[x]] = static_cast<uint8_t>(x);
  return inverse;
}

constexpr uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(c) << 8) | d;
}

constexpr uint32_t Ror8(uint32_t w) {
  return (w >> 8) | (w << 24);
}

using Tables = std::array<std::array<uint32_t, 256>, 4>;

// Round tables: SubBytes and MixColumns of one byte for each of the four rows.
constexpr Tables MakeEncryptTables(const std::array<uint8_t, 256>& s) {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t v = s[x];
    t[0][x] = Word(GfMul(v, 2), v, v, GfMul(v, 3));
    for (int k = 1; k < 4; ++k) t[k][x] = Ror8(t[k - 1][x]);
  }
  return t;
}

constexpr Tables MakeDecryptTables(const std::array<uint8_t, 256>& inverse) {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t v = inverse[x];
    t[0][x] = Word(GfMul(v, 14), GfMul(v, 9), GfMul(v, 13), GfMul(v, 11));
    for (int k = 1; k < 4; ++k) t[k][x] = Ror8(t[k - 1][x]);
  }
  return t;
}

constexpr auto kSbox = MakeSbox();
constexpr auto kInverseSbox = MakeInverseSbox(kSbox);
constexpr Tables kTe = MakeEncryptTables(kSbox);
constexpr Tables kTd = MakeDecryptTables(kInverseSbox);
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED && kSbox[0xFF] == 0x16);

// The system's key-mode-2 table: an affine permutation of the byte values (167 is odd, so x -> 167 x + 89
// mod 256 is one-to-one).
constexpr std::array<uint8_t, 256> MakeSubstitutionTable() {
  std::array<uint8_t, 256> t{};
  for (int x = 0; x < 256; ++x) t[x] = static_cast<uint8_t>(x * 167 + 89);
  return t;
}
constexpr auto kSubstitution = MakeSubstitutionTable();

uint32_t Load(const uint8_t* p) {
  return Word(p[0], p[1], p[2], p[3]);
}

void Store(uint32_t w, uint8_t* p) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

uint32_t SubWord(uint32_t w) {
  return Word(kSbox[w >> 24], kSbox[(w >> 16) & 0xFF], kSbox[(w >> 8) & 0xFF], kSbox[w & 0xFF]);
}

// Schedule of a pass phrase, for enciphering or (inverse) for deciphering.
void ScheduleFromPhrase(std::string_view phrase, bool inverse, TAesKey& schedule) {
  uint8_t key[32];
  int key_bytes;
  AesKeyFromPhrase(phrase, key, key_bytes);
  if (!inverse) {
    AesExpandKey(key, key_bytes, schedule);
  } else {
    TAesKey forward;
    AesExpandKey(key, key_bytes, forward);
    AesInvertKey(forward, schedule);
  }
}

}  // namespace

void AesKeyFromPhrase(std::string_view phrase, uint8_t key[32], int& key_bytes) {
  std::memset(key, 0, 32);
  const size_t n = phrase.size() < 32 ? phrase.size() : 32;
  if (n > 0) std::memcpy(key, phrase.data(), n);
  key_bytes = phrase.size() <= 16 ? 16 : (phrase.size() <= 24 ? 24 : 32);
}

void AesExpandKey(const uint8_t* key, int key_bytes, TAesKey& schedule) {
  const int nk = key_bytes / 4;
  schedule.Rounds = nk + 6;
  const int total = 4 * (schedule.Rounds + 1);
  for (int i = 0; i < nk; ++i) schedule.Words[i] = Load(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = schedule.Words[i - 1];
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (static_cast<uint32_t>(rcon) << 24);
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    schedule.Words[i] = schedule.Words[i - nk] ^ temp;
  }
}

void AesInvertKey(const TAesKey& encrypt, TAesKey& decrypt) {
  const int rounds = encrypt.Rounds;
  decrypt.Rounds = rounds;
  // Round keys in reverse order; the middle ones through InvMixColumns.
  for (int r = 0; r <= rounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      uint32_t w = encrypt.Words[4 * (rounds - r) + c];
      if (r != 0 && r != rounds) {
        w = kTd[0][kSbox[w >> 24]] ^ kTd[1][kSbox[(w >> 16) & 0xFF]] ^ kTd[2][kSbox[(w >> 8) & 0xFF]] ^
            kTd[3][kSbox[w & 0xFF]];
      }
      decrypt.Words[4 * r + c] = w;
    }
  }
}

void AesEncryptBlock(const TAesKey& schedule, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* rk = schedule.Words;
  uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1], s2 = Load(in + 8) ^ rk[2],
           s3 = Load(in + 12) ^ rk[3];
  for (int round = 1; round < schedule.Rounds; ++round) {
    rk += 4;
    const uint32_t t0 =
        kTe[0][s0 >> 24] ^ kTe[1][(s1 >> 16) & 0xFF] ^ kTe[2][(s2 >> 8) & 0xFF] ^ kTe[3][s3 & 0xFF] ^ rk[0];
    const uint32_t t1 =
        kTe[0][s1 >> 24] ^ kTe[1][(s2 >> 16) & 0xFF] ^ kTe[2][(s3 >> 8) & 0xFF] ^ kTe[3][s0 & 0xFF] ^ rk[1];
    const uint32_t t2 =
        kTe[0][s2 >> 24] ^ kTe[1][(s3 >> 16) & 0xFF] ^ kTe[2][(s0 >> 8) & 0xFF] ^ kTe[3][s1 & 0xFF] ^ rk[2];
    const uint32_t t3 =
        kTe[0][s3 >> 24] ^ kTe[1][(s0 >> 16) & 0xFF] ^ kTe[2][(s1 >> 8) & 0xFF] ^ kTe[3][s2 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return Word(kSbox[a >> 24], kSbox[(b >> 16) & 0xFF], kSbox[(c >> 8) & 0xFF], kSbox[d & 0xFF]) ^ k;
  };
  Store(last(s0, s1, s2, s3, rk[0]), out);
  Store(last(s1, s2, s3, s0, rk[1]), out + 4);
  Store(last(s2, s3, s0, s1, rk[2]), out + 8);
  Store(last(s3, s0, s1, s2, rk[3]), out + 12);
}

void AesDecryptBlock(const TAesKey& inverse, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* rk = inverse.Words;
  uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1], s2 = Load(in + 8) ^ rk[2],
           s3 = Load(in + 12) ^ rk[3];
  for (int round = 1; round < inverse.Rounds; ++round) {
    rk += 4;
    const uint32_t t0 =
        kTd[0][s0 >> 24] ^ kTd[1][(s3 >> 16) & 0xFF] ^ kTd[2][(s2 >> 8) & 0xFF] ^ kTd[3][s1 & 0xFF] ^ rk[0];
    const uint32_t t1 =
        kTd[0][s1 >> 24] ^ kTd[1][(s0 >> 16) & 0xFF] ^ kTd[2][(s3 >> 8) & 0xFF] ^ kTd[3][s2 & 0xFF] ^ rk[1];
    const uint32_t t2 =
        kTd[0][s2 >> 24] ^ kTd[1][(s1 >> 16) & 0xFF] ^ kTd[2][(s0 >> 8) & 0xFF] ^ kTd[3][s3 & 0xFF] ^ rk[2];
    const uint32_t t3 =
        kTd[0][s3 >> 24] ^ kTd[1][(s2 >> 16) & 0xFF] ^ kTd[2][(s1 >> 8) & 0xFF] ^ kTd[3][s0 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return Word(kInverseSbox[a >> 24], kInverseSbox[(b >> 16) & 0xFF], kInverseSbox[(c >> 8) & 0xFF],
                kInverseSbox[d & 0xFF]) ^
           k;
  };
  Store(last(s0, s3, s2, s1, rk[0]), out);
  Store(last(s1, s0, s3, s2, rk[1]), out + 4);
  Store(last(s2, s1, s0, s3, rk[2]), out + 8);
  Store(last(s3, s2, s1, s0, rk[3]), out + 12);
}

uint32_t CipherSize(uint32_t n) {
  return 16 * ((n + 4) / 16 + 1);
}

void AesEncipherBytes(uint8_t* area, uint32_t n, uint32_t padded_size, const uint8_t* table,
                      std::string_view phrase) {
  if (area == nullptr || n == 0 || n >= padded_size || phrase.empty()) return;
  if (padded_size % 16 != 0 || padded_size - n < 4) return;
  for (int k = 0; k < 4; ++k) area[padded_size - 4 + k] = static_cast<uint8_t>(n >> (8 * k));
  TAesKey schedule;
  ScheduleFromPhrase(phrase, false, schedule);
  for (uint32_t offset = 0; offset < padded_size; offset += 16) {
    AesEncryptBlock(schedule, area + offset, area + offset);
  }
  if (table != nullptr) SubstituteInverse(area, padded_size, table);
}

uint32_t AesDecipherBytes(uint8_t* area, uint32_t size, std::string_view phrase, const uint8_t* table) {
  if (area == nullptr || size == 0 || size % 16 != 0 || phrase.empty()) return 0;
  if (table != nullptr) SubstituteBytes(area, size, table);
  TAesKey schedule;
  ScheduleFromPhrase(phrase, true, schedule);
  for (uint32_t offset = 0; offset < size; offset += 16)
    AesDecryptBlock(schedule, area + offset, area + offset);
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
  AesEncipherBytes(Data(), n, padded, table, phrase);
  return true;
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
