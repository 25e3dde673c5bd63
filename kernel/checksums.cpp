#include "kernel/checksums.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "kernel/buffer.h"
#include "kernel/conversions.h"

namespace {

// Sixteen tables: the first is the classic byte table; table k advances a byte through k more zero bytes,
// so that sixteen bytes are folded per step (same result as the byte-by-byte step; a 10 MiB buffer costs a
// few milliseconds instead of tens).
constexpr std::array<std::array<uint16_t, 256>, 16> MakeCrc16Tables() {
  std::array<std::array<uint16_t, 256>, 16> tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    tables[0][i] = static_cast<uint16_t>(r);
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int t = 1; t < 16; ++t)
      tables[t][i] = static_cast<uint16_t>((tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF]);
  }
  return tables;
}

// Eight tables: the first is the classic byte table; table k advances a byte through k more zero bytes,
// so that eight bytes are folded per step (same result as the byte-by-byte step).
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Tables() {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    tables[0][i] = r;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int t = 1; t < 8; ++t) tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
  }
  return tables;
}

constexpr auto kCrc16 = MakeCrc16Tables();
constexpr auto kCrc32 = MakeCrc32Tables();

// MD5 (RFC 1321).
constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kMd5Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<uint32_t>(block[4 * i]) | (static_cast<uint32_t>(block[4 * i + 1]) << 8) |
           (static_cast<uint32_t>(block[4 * i + 2]) << 16) | (static_cast<uint32_t>(block[4 * i + 3]) << 24);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t next = b + Rotl(a + f + kMd5Sines[i] + m[g], kMd5Shifts[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t size) {
  // Sixteen bytes per table step (see MakeCrc16Tables), then byte by byte.
  while (size >= 16) {
    const uint32_t low = crc ^ (static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8));
    crc = static_cast<uint16_t>(
        kCrc16[15][low & 0xFF] ^ kCrc16[14][low >> 8] ^ kCrc16[13][data[2]] ^ kCrc16[12][data[3]] ^
        kCrc16[11][data[4]] ^ kCrc16[10][data[5]] ^ kCrc16[9][data[6]] ^ kCrc16[8][data[7]] ^
        kCrc16[7][data[8]] ^ kCrc16[6][data[9]] ^ kCrc16[5][data[10]] ^ kCrc16[4][data[11]] ^
        kCrc16[3][data[12]] ^ kCrc16[2][data[13]] ^ kCrc16[1][data[14]] ^ kCrc16[0][data[15]]);
    data += 16;
    size -= 16;
  }
  while (size-- > 0) crc = static_cast<uint16_t>(kCrc16[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8));
  return crc;
}

namespace {

// Eight bytes per table step (see MakeCrc32Tables), then byte by byte.
uint32_t Crc32ByTables(uint32_t crc, const uint8_t* data, size_t size) {
  while (size >= 8) {
    const uint32_t low =
        crc ^ (static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
               (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24));
    crc = kCrc32[7][low & 0xFF] ^ kCrc32[6][(low >> 8) & 0xFF] ^ kCrc32[5][(low >> 16) & 0xFF] ^
          kCrc32[4][low >> 24] ^ kCrc32[3][data[4]] ^ kCrc32[2][data[5]] ^ kCrc32[1][data[6]] ^
          kCrc32[0][data[7]];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) crc = kCrc32[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Carry-less multiplication folds 64 bytes per step (Intel's white paper "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction", for the bit-reflected polynomial): four 16-byte lanes are each
// multiplied by x^(512+64) and x^512 modulo the polynomial and added to the next 64 bytes, the lanes are
// folded into one, the rest of the whole 16-byte blocks folded in, and the 128 bits left reduced to the
// 32-bit remainder (Barrett). The same remainder as the table steps, at a small part of their cost: a
// sealed configuration of megabytes is checked when it is written and again when it is read.
constexpr size_t kCrc32FoldMin = 64;

// One lane moved on by the power of x in k (its low half times k's low, its high half times k's high),
// plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t Crc32ByFolding(uint32_t crc, const uint8_t* data,
                                                                 size_t blocks) {
  // Powers of x modulo the polynomial (bit-reflected) that move a lane 512 bits on (four lanes) or 128 bits
  // on (one lane), the one that folds 64 bits to 32, and the polynomial with its Barrett quotient.
  const __m128i k4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(data + 16);
  __m128i x2 = load(data + 32);
  __m128i x3 = load(data + 48);
  data += 64;
  blocks -= 4;
  for (; blocks >= 4; blocks -= 4, data += 64) {
    x0 = Fold(x0, k4, load(data));
    x1 = Fold(x1, k4, load(data + 16));
    x2 = Fold(x2, k4, load(data + 32));
    x3 = Fold(x3, k4, load(data + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, k1, x1), k1, x2), k1, x3);
  for (; blocks > 0; --blocks, data += 16) x = Fold(x, k1, load(data));
  // 128 bits to 64 (adding 32 zero bits), 64 to 32, then the Barrett reduction.
  x = _mm_xor_si128(_mm_clmulepi64_si128(k1, x, 0x01), _mm_srli_si128(x, 8));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (size >= kCrc32FoldMin && HasCarrylessMultiply()) {
    const size_t whole = size & ~size_t{15};
    crc = Crc32ByFolding(crc, data, whole / 16);
    data += whole;
    size -= whole;
  }
#endif
  return Crc32ByTables(crc, data, size);
}

uint8_t LrcOf(const uint8_t* data, size_t size) {
  return static_cast<uint8_t>(-Sum8Of(data, size));
}

namespace {

// Sixteen byte lanes at a time: lanes add and exclusive-or without carries between them, so the bytes are
// combined sixteen at a time and the lanes folded at the end (the same 8-bit result as byte by byte).
using TByteLanes = uint8_t __attribute__((vector_size(16)));

template <class TCombine>
uint8_t CombineBytes(const uint8_t* data, size_t size, TCombine combine) {
  TByteLanes lanes{};
  for (; size >= 16; data += 16, size -= 16) {
    TByteLanes next;
    std::memcpy(&next, data, 16);
    lanes = combine(lanes, next);
  }
  uint8_t r = 0;
  for (int i = 0; i < 16; ++i) r = combine(r, lanes[i]);
  for (size_t i = 0; i < size; ++i) r = combine(r, data[i]);
  return r;
}

}  // namespace

uint8_t Xor8Of(const uint8_t* data, size_t size) {
  return CombineBytes(data, size, [](auto a, auto b) { return static_cast<decltype(a)>(a ^ b); });
}

uint8_t Sum8Of(const uint8_t* data, size_t size) {
  return CombineBytes(data, size, [](auto a, auto b) { return static_cast<decltype(a)>(a + b); });
}

uint8_t CheckChar6Of(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  const uint32_t rest = sum % 64;
  return static_cast<uint8_t>(rest == 0 ? 64 : 128 - rest);
}

void Md5Init(TMd5Context& context) {
  context.State[0] = 0x67452301;
  context.State[1] = 0xEFCDAB89;
  context.State[2] = 0x98BADCFE;
  context.State[3] = 0x10325476;
  context.Count[0] = 0;
  context.Count[1] = 0;
  std::memset(context.Block, 0, sizeof context.Block);
}

void Md5Update(TMd5Context& context, const uint8_t* data, size_t size) {
  size_t used = (context.Count[0] >> 3) & 0x3F;
  const uint64_t bits =
      (static_cast<uint64_t>(context.Count[1]) << 32 | context.Count[0]) + (uint64_t{size} << 3);
  context.Count[0] = static_cast<uint32_t>(bits);
  context.Count[1] = static_cast<uint32_t>(bits >> 32);
  while (size > 0) {
    const size_t take = size < 64 - used ? size : 64 - used;
    std::memcpy(context.Block + used, data, take);
    used += take;
    data += take;
    size -= take;
    if (used == 64) {
      Md5Transform(context.State, context.Block);
      used = 0;
    }
  }
}

std::string Md5Final(TMd5Context& context) {
  uint8_t length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<uint8_t>(context.Count[0] >> (8 * i));
    length[4 + i] = static_cast<uint8_t>(context.Count[1] >> (8 * i));
  }
  const size_t used = (context.Count[0] >> 3) & 0x3F;
  static constexpr uint8_t kPadding[64] = {0x80};
  Md5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  Md5Update(context, length, 8);
  std::string digest(16, '\0');
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<char>(context.State[i / 4] >> (8 * (i % 4)));
  Md5Init(context);
  return digest;
}

std::string MD5OfStr(std::string_view text) {
  TMd5Context context;
  Md5Init(context);
  Md5Update(context, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return Md5Final(context);
}

// ---- Check values of a TBuffer's content ----

namespace {

// Strips n check bytes at the end (position 0 afterwards).
void StripEnd(TBuffer& buffer, uint32_t n) {
  buffer.Resize(buffer.Size() - n, false);
}

}  // namespace

uint16_t TBuffer::CRC16(bool zero_start) const {
  if (Size() == 0) return 0;
  return Crc16Update(zero_start ? 0 : 0xFFFF, Data(), Size());
}

bool TBuffer::AppendCRC16(bool zero_start) {
  if (Size() == 0) return false;
  const uint16_t crc = CRC16(zero_start);
  const uint8_t bytes[2] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
  return Append(bytes, 2);
}

bool TBuffer::CheckCRC16(bool zero_start) {
  if (Size() < 2 || CRC16(zero_start) != 0) return false;
  StripEnd(*this, 2);
  return true;
}

uint32_t TBuffer::CRC32() const {
  if (Size() == 0) return 0;
  return Crc32Update(0xFFFFFFFF, Data(), Size());
}

bool TBuffer::AppendCRC32() {
  if (Size() == 0) return false;
  const uint32_t crc = CRC32();
  const uint8_t bytes[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                            static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
  return Append(bytes, 4);
}

bool TBuffer::CheckCRC32() {
  if (Size() == 0) return true;
  // Fewer than 4 bytes cannot carry a CRC-32.
  if (Size() < 4 || CRC32() != 0) return false;
  StripEnd(*this, 4);
  return true;
}

uint8_t TBuffer::LRC() const {
  return LrcOf(Data(), Size());
}

bool TBuffer::AppendLRC() {
  return Size() != 0 && AppendByte(LRC());
}

bool TBuffer::CheckLRC() {
  if (Size() == 0 || LrcOf(Data(), Size() - 1) != Data()[Size() - 1]) return false;
  StripEnd(*this, 1);
  return true;
}

uint8_t TBuffer::Xor8() const {
  return Xor8Of(Data(), Size());
}

bool TBuffer::AppendXor8() {
  return Size() != 0 && AppendByte(Xor8());
}

bool TBuffer::CheckXor8() {
  Seek(Size());
  return Size() != 0 && Xor8Of(Data(), Size() - 1) == Data()[Size() - 1];
}

uint8_t TBuffer::Sum8() const {
  return Sum8Of(Data(), Size());
}

bool TBuffer::CheckSum8() {
  Seek(Size());
  return Size() != 0 && Sum8Of(Data(), Size() - 1) == Data()[Size() - 1];
}

bool TBuffer::AppendHexSum8() {
  if (Size() == 0) return false;
  const uint8_t sum = Sum8();
  const uint8_t digits[2] = {static_cast<uint8_t>(kHexDigits[sum >> 4]),
                             static_cast<uint8_t>(kHexDigits[sum & 0xF])};
  return Append(digits, 2);
}

bool TBuffer::CheckHexSum8() {
  Seek(Size());
  if (Size() < 3) return false;
  const uint8_t* d = Data();
  const uint32_t n = Size();
  const uint8_t stated = HexToByte(std::string_view(reinterpret_cast<const char*>(d + n - 2), 2));
  return Sum8Of(d, n - 2) == stated;
}

uint8_t TBuffer::CheckChar6() const {
  return CheckChar6Of(Data(), Size());
}

bool TBuffer::AppendFrameEnd(bool line_feed, uint8_t end_byte) {
  if (Size() == 0) return false;
  if (!AppendByte('\t')) return false;
  const uint8_t tail[3] = {CheckChar6(), end_byte, '\n'};
  return Append(tail, line_feed ? 3 : 2);
}

bool TBuffer::CheckLineCheckChar() {
  uint8_t* d = Data();
  const uint32_t n = Size();
  uint32_t end = 0;
  while (end < n && d[end] != 3 && d[end] != 13) ++end;
  if (end == n) return false;  // no CR or ETX
  uint32_t kept = 0;
  uint32_t sum = 0;
  bool all_blanks = true;
  for (uint32_t i = 0; i < end; ++i) {
    const uint8_t b = d[i];
    if (b == 9 || b >= 32) {
      d[kept++] = b;
      sum += b;
      if (b != ' ') all_blanks = false;
    }
  }
  const bool valid = kept >= 2 && (sum % 64 == 0 || (d[kept - 1] == ' ' && d[end] == 13)) && !all_blanks;
  Resize(kept > 0 ? kept - 1 : 0, false);
  return valid;
}
