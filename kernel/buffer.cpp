#include "kernel/buffer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "kernel/hooks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constinit TKernelLock BufferListLock("BufferListLock", &QueueLinkLock);

namespace {

TBuffer* TheFirstBuffer = nullptr;

// From this capacity on, growth is geometric (see Resize).
constexpr uint32_t kGeometricFrom = 65536;

uint32_t RoundSize(uint32_t n) {
  const uint32_t c = KernelHooks.MemRoundSizeHook(n);
  return c < n ? n : c;  // a hook that answers less than asked would let writes pass the block
}

// New size from an old size and a growth; a result beyond 32 bits is a programming fault.
uint32_t CheckedSize(uint64_t n) {
  if (n > UINT32_MAX) throw EKernelFault("TBuffer: size overflows 32 bits");
  return static_cast<uint32_t>(n);
}

}  // namespace

TBuffer* FirstBuffer() {
  return TheFirstBuffer;
}

TBuffer::TBuffer(uint32_t initial_capacity, uint32_t grow_step)
    : min_capacity_(RoundSize(initial_capacity)), grow_step_(RoundSize(grow_step)) {
  data_ = static_cast<uint8_t*>(KernelHooks.MemAllocHook(min_capacity_));
  if (data_ != nullptr) {
    capacity_ = min_capacity_;
  } else {
    data_ = static_cast<uint8_t*>(KernelHooks.MemAllocHook(0));
    capacity_ = 0;
  }
  TBuffer::Reset();
  TLockGuard guard(BufferListLock);
  TheFirstBuffer = static_cast<TBuffer*>(Link(TheFirstBuffer, false));
}

TBuffer::~TBuffer() {
  {
    TLockGuard guard(BufferListLock);
    TheFirstBuffer = static_cast<TBuffer*>(Unlink(TheFirstBuffer));
  }
  if (data_ != nullptr) KernelHooks.MemFreeHook(data_);
}

std::unique_ptr<TBuffer> TBuffer::CreateLike(uint32_t capacity, uint32_t grow_step) const {
  return std::make_unique<TBuffer>(capacity, grow_step);
}

std::unique_ptr<TBuffer> TBuffer::CreateFromBytes(const void* bytes, uint32_t n) {
  auto buffer = std::make_unique<TBuffer>(n, n);
  if (!buffer->Append(bytes, n)) return nullptr;
  return buffer;
}

bool TBuffer::Reallocate(uint32_t capacity, uint32_t keep) {
  uint8_t* block = static_cast<uint8_t*>(uncleared_growth_ ? MemAllocUncleared(capacity)
                                                           : KernelHooks.MemAllocHook(capacity));
  if (block == nullptr) return false;
  keep = std::min({keep, capacity, capacity_});
  if (keep > 0) std::memcpy(block, data_, keep);
  if (data_ != nullptr) KernelHooks.MemFreeHook(data_);
  data_ = block;
  capacity_ = capacity;
  return true;
}

bool TBuffer::Resize(uint32_t n, bool exact) {
  if (n > capacity_ || exact) {
    if (n > kMaxBlockSize) return false;
    uint32_t c = std::max(RoundSize(n), min_capacity_);
    if (c != capacity_) {
      if (!exact && grow_step_ != 0 && c > min_capacity_) {
        const uint64_t stepped = (static_cast<uint64_t>(c) + grow_step_ - 1) / grow_step_ * grow_step_;
        c = static_cast<uint32_t>(std::min<uint64_t>(stepped, kMaxBlockSize));
      }
      // A large buffer grows by half its size at least: fixed steps would copy the whole content again and
      // again while it fills (a body of many megabytes would cost time in the square of its size).
      if (!exact && capacity_ >= kGeometricFrom && n > capacity_) {
        const uint64_t half_more = static_cast<uint64_t>(capacity_) + capacity_ / 2;
        c = std::max(c, RoundSize(static_cast<uint32_t>(std::min<uint64_t>(half_more, kMaxBlockSize))));
      }
      if (!Reallocate(c, std::min(n, capacity_))) return false;
    }
  }
  size_ = n;
  position_ = 0;
  return true;
}

void TBuffer::Reset() {
  size_ = 0;
  position_ = 0;
}

// ---- Size and storage ----

bool TBuffer::GrowBy(uint32_t n, uint32_t& old_size) {
  old_size = size_;
  return SetSize(CheckedSize(static_cast<uint64_t>(size_) + n));
}

bool TBuffer::AppendSlow(const void* bytes, uint32_t n) {
  if (n == 0) return true;
  if (bytes == nullptr) return false;
  uint32_t old_size;
  const bool inside = Owns(bytes);
  const size_t source = inside ? static_cast<size_t>(static_cast<const uint8_t*>(bytes) - data_) : 0;
  if (!GrowBy(n, old_size)) return false;
  // A source inside this buffer is found again in the (possibly new) storage.
  const void* from = inside ? data_ + source : bytes;
  std::memmove(data_ + old_size, from, n);
  return true;
}

bool TBuffer::Reserve(uint32_t n) {
  if (n == 0 || n > kMaxBlockSize) return false;
  const uint32_t c = RoundSize(n);
  if (c <= capacity_) return true;
  return Reallocate(c, size_);
}

bool TBuffer::Shrink(bool only_when_empty) {
  if (only_when_empty && size_ != 0) return false;
  const uint32_t position = position_;
  if (!Resize(size_, true)) return false;
  position_ = std::min(position, size_);
  return true;
}

bool TBuffer::Clear() {
  return Resize(0, true);
}
void TBuffer::SetMinCapacity(uint32_t n) {
  min_capacity_ = RoundSize(n);
}
void TBuffer::SetGrowStep(uint32_t n) {
  grow_step_ = RoundSize(n);
}

void TBuffer::ZeroFill() {
  if (size_ > 0) std::memset(data_, 0, size_);
}

// ---- Appending ----

namespace {
constexpr uint8_t kTab = 9;
}  // namespace

bool TBuffer::AppendDecimal(int64_t n) {
  char digits[24];
  return Append(digits, static_cast<uint32_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
}

bool TBuffer::AppendPStr(std::string_view s) {
  const uint8_t length = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
  const bool inside = length > 0 && Owns(s.data());
  const size_t source = inside ? static_cast<size_t>(reinterpret_cast<const uint8_t*>(s.data()) - data_) : 0;
  uint32_t old_size;
  if (!GrowBy(1u + length, old_size)) return false;
  data_[old_size] = length;
  if (length > 0)
    std::memmove(data_ + old_size + 1, inside ? data_ + source : reinterpret_cast<const uint8_t*>(s.data()),
                 length);
  return true;
}

bool TBuffer::AppendCRLF() {
  static constexpr uint8_t kCRLF[2] = {13, 10};
  return Append(kCRLF, 2);
}

bool TBuffer::AppendTabStr(std::string_view s) {
  if (s.size() > UINT32_MAX - 1) throw EKernelFault("TBuffer: size overflows 32 bits");
  const bool inside = !s.empty() && Owns(s.data());
  const size_t source = inside ? static_cast<size_t>(reinterpret_cast<const uint8_t*>(s.data()) - data_) : 0;
  uint32_t old_size;
  if (!GrowBy(CheckedSize(1 + static_cast<uint64_t>(s.size())), old_size)) return false;
  data_[old_size] = kTab;
  if (!s.empty())
    std::memmove(data_ + old_size + 1, inside ? data_ + source : reinterpret_cast<const uint8_t*>(s.data()),
                 s.size());
  return true;
}

bool TBuffer::AppendTabByte(uint8_t b) {
  const uint8_t bytes[2] = {kTab, b};
  return Append(bytes, 2);
}

bool TBuffer::AppendFill(uint8_t b, int64_t n) {
  if (n <= 0) return true;
  uint32_t old_size;
  if (!GrowBy(CheckedSize(static_cast<uint64_t>(n)), old_size)) return false;
  std::memset(data_ + old_size, b, static_cast<size_t>(n));
  return true;
}

bool TBuffer::AppendBuffer(const TBuffer* other) {
  if (other == nullptr || other->size_ == 0) return true;
  return Append(other->data_, other->size_);
}

bool TBuffer::TakeBuffer(TBuffer* other, bool empty_other) {
  if (other == nullptr) return true;
  // Taking its own content would double it and then empty it: refused, nothing changes.
  if (other == this) return false;
  bool ok = true;
  if (other->size_ > 0) {
    if (FreeSpace() < other->size_ && other->FreeSpace() >= size_) {
      // The other's storage can hold both: put this content in front of it and exchange the blocks.
      other->position_ = 0;
      ok = other->Insert(data_, size_);
      if (ok) Swap(other);
    } else {
      ok = Append(other->data_, other->size_);
    }
  }
  if (ok || empty_other) other->Reset();
  return ok;
}

// ---- Inserting and overwriting ----

bool TBuffer::InsertFill(const void* bytes, uint8_t fill, uint32_t n) {
  if (n == 0) return true;
  if (position_ >= size_) {
    if (bytes != nullptr) return Append(bytes, n);
    return AppendFill(fill, n);
  }
  // A source inside this buffer is moved by the insertion itself: copy it first.
  std::string copy;
  if (bytes != nullptr && Owns(bytes)) {
    copy.assign(static_cast<const char*>(bytes), n);
    bytes = copy.data();
  }
  const uint32_t at = position_;
  const uint32_t old_size = size_;
  if (!SetSize(CheckedSize(static_cast<uint64_t>(old_size) + n))) return false;
  std::memmove(data_ + at + n, data_ + at, old_size - at);
  if (bytes != nullptr) {
    std::memcpy(data_ + at, bytes, n);
  } else {
    std::memset(data_ + at, fill, n);
  }
  position_ = at;
  return true;
}

bool TBuffer::Insert(const void* bytes, uint32_t n) {
  if (n == 0) return true;
  if (bytes == nullptr) return false;
  return InsertFill(bytes, 0, n);
}

bool TBuffer::InsertStr(std::string_view s) {
  if (s.size() > UINT32_MAX) throw EKernelFault("TBuffer: size overflows 32 bits");
  return Insert(s.data(), static_cast<uint32_t>(s.size()));
}

bool TBuffer::InsertChars(uint8_t b, int64_t n) {
  if (n <= 0) return true;
  return InsertFill(nullptr, b, CheckedSize(static_cast<uint64_t>(n)));
}

bool TBuffer::Overwrite(const void* bytes, uint32_t n, uint32_t offset) {
  if (static_cast<uint64_t>(offset) + n > size_) return false;
  if (n == 0) return true;
  if (bytes == nullptr) return false;
  std::memmove(data_ + offset, bytes, n);
  return true;
}

bool TBuffer::WriteAt(const void* bytes, uint32_t n, uint32_t offset) {
  const uint32_t end = CheckedSize(static_cast<uint64_t>(offset) + n);
  if (n > 0 && bytes == nullptr) return false;
  if (end > size_) {
    const bool inside = n > 0 && Owns(bytes);
    const size_t source = inside ? static_cast<size_t>(static_cast<const uint8_t*>(bytes) - data_) : 0;
    if (!Resize(end, false)) return false;
    if (inside) bytes = data_ + source;
  }
  return Overwrite(bytes, n, offset);
}

bool TBuffer::SetByteAt(uint8_t b, uint32_t offset) {
  if (offset >= size_) return false;
  data_[offset] = b;
  return true;
}

bool TBuffer::SetAsStr(std::string_view s) {
  if (s.size() > kMaxBlockSize) return false;
  std::string copy;
  if (!s.empty() && Owns(s.data())) {
    copy.assign(s);
    s = copy;
  }
  const uint32_t n = static_cast<uint32_t>(s.size());
  if (!Resize(n, true)) return false;
  if (n > 0) std::memcpy(data_, s.data(), n);
  return true;
}

// ---- Deleting and cutting ----

void TBuffer::RemoveRange(uint32_t from, uint32_t to, bool shrink) {
  std::memmove(data_ + from, data_ + to, size_ - to);
  const uint32_t n = size_ - (to - from);
  // Giving storage back may fail; the content is already right, so keep the old storage then.
  if (!Resize(n, shrink)) Resize(n, false);
}

bool TBuffer::DeleteRange(uint32_t from, uint32_t to, bool shrink) {
  if (from >= to || from >= size_) return true;
  RemoveRange(from, std::min(to, size_), shrink);
  return true;
}

std::unique_ptr<TBuffer> TBuffer::CutRange(uint32_t from, uint32_t to, bool shrink) {
  if (from >= to || to > size_) return nullptr;
  std::unique_ptr<TBuffer> cut = CreateLike(to - from, 0);
  if (!cut->Append(data_ + from, to - from)) return nullptr;
  RemoveRange(from, to, shrink);
  return cut;
}

bool TBuffer::CutRangeInto(uint32_t from, uint32_t to, TBuffer* destination, bool shrink) {
  // The range is checked before the destination is touched, so a refused cut changes neither buffer.
  if (destination == nullptr || destination == this || from >= to || to > size_) return false;
  if (!destination->Resize(to - from, false)) return false;
  std::memcpy(destination->data_, data_ + from, to - from);
  RemoveRange(from, to, shrink);
  return true;
}

std::unique_ptr<TBuffer> TBuffer::CutUntilChar(uint32_t from, char c, bool shrink) {
  uint32_t at;
  if (!FindChar(c, from, at)) return nullptr;
  return CutRange(from, at + 1, shrink);
}

bool TBuffer::CutUntilCharInto(uint32_t from, char c, TBuffer* destination, bool shrink) {
  uint32_t at;
  if (!FindChar(c, from, at)) return false;
  return CutRangeInto(from, at + 1, destination, shrink);
}

bool TBuffer::CutStrUntilChar(uint32_t from, char c, std::string& out, bool shrink) {
  out.clear();
  uint32_t at;
  if (!FindChar(c, from, at)) return false;
  out.assign(reinterpret_cast<const char*>(data_ + from), std::min<uint32_t>(at + 1 - from, 255));
  RemoveRange(from, at + 1, shrink);
  return true;
}

bool TBuffer::CutStr(uint32_t from, uint32_t n, std::string& out, bool shrink) {
  out.clear();
  if (from >= size_ || n == 0) return false;
  const uint32_t count = std::min({n, size_ - from, 255u});
  out.assign(reinterpret_cast<const char*>(data_ + from), count);
  RemoveRange(from, from + count, shrink);
  return true;
}

// ---- Reading ----

bool TBuffer::Read(void* destination, uint32_t n) {
  if (n == 0) return true;
  if (static_cast<uint64_t>(position_) + n > size_ || destination == nullptr) return false;
  std::memcpy(destination, data_ + position_, n);
  position_ += n;
  return true;
}

bool TBuffer::ReadAt(void* destination, uint32_t n, uint32_t offset) const {
  if (static_cast<uint64_t>(offset) + n > size_) return false;
  if (n == 0) return true;
  if (destination == nullptr) return false;
  std::memcpy(destination, data_ + offset, n);
  return true;
}

bool TBuffer::ReadByte(uint8_t& b) {
  if (position_ >= size_) {
    b = 0;
    return false;
  }
  b = data_[position_++];
  return true;
}

bool TBuffer::GetByteAt(uint8_t& b, uint32_t offset) const {
  if (offset >= size_) {
    b = 0;
    return false;
  }
  b = data_[offset];
  return true;
}

bool TBuffer::ReadStrUntil(std::string& out, char terminator) {
  out.clear();
  if (position_ >= size_) return false;
  const uint8_t* start = data_ + position_;
  const uint32_t rest = size_ - position_;
  const void* found = terminator != 0 ? std::memchr(start, static_cast<uint8_t>(terminator), rest) : nullptr;
  const uint32_t length =
      found != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(found) - start) : rest;
  out.assign(reinterpret_cast<const char*>(start), std::min<uint32_t>(length, 255));
  position_ += found != nullptr ? length + 1 : length;
  return true;
}

bool TBuffer::ReadPStr(std::string& out, uint32_t max) {
  out.clear();
  if (position_ >= size_) return false;
  const uint32_t length = data_[position_];
  if (static_cast<uint64_t>(position_) + 1 + length > size_) return false;
  out.assign(reinterpret_cast<const char*>(data_ + position_ + 1), std::min({length, max, 255u}));
  position_ += 1 + length;
  return true;
}

std::unique_ptr<TBuffer> TBuffer::ReadUntilAsBuffer(char c) {
  uint32_t at;
  if (position_ >= size_ || !FindChar(c, position_, at)) return nullptr;
  std::unique_ptr<TBuffer> part = CreateLike(at - position_, 0);
  if (!part->Append(data_ + position_, at - position_)) return nullptr;
  position_ = at + 1;
  return part;
}

bool TBuffer::ReadToBuffer(TBuffer* destination, uint32_t n) {
  if (destination == nullptr || destination == this) return false;
  const uint32_t rest = size_ - position_;
  if (n == 0 || n > rest) n = rest;
  if (!destination->Append(data_ + position_, n)) return false;
  position_ += n;
  return true;
}

bool TBuffer::GetStrRange(std::string& out, uint32_t from, uint32_t to) const {
  out.clear();
  if (from >= to || to - from > 255 || from >= size_) return false;
  out.assign(reinterpret_cast<const char*>(data_ + from), std::min(to, size_) - from);
  return true;
}

bool TBuffer::GetAsStr(std::string& out) {
  position_ = 0;
  return ReadStrUntil(out, 0);
}

// ---- Searching ----

bool TBuffer::FindChar(char c, uint32_t from, uint32_t& offset) const {
  offset = 0;
  if (from >= size_) return false;
  const void* found = std::memchr(data_ + from, static_cast<uint8_t>(c), size_ - from);
  if (found == nullptr) return false;
  offset = static_cast<uint32_t>(static_cast<const uint8_t*>(found) - data_);
  return true;
}

namespace {

inline uint8_t FoldAsciiLetter(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// The other letter case of an ASCII letter; any other byte itself.
inline uint8_t OtherAsciiCase(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
  return c;
}

// The needle of a search, folded when the letter case does not count, with the bytes the scan looks for at
// each place before the needle is checked there: its first byte, the last one that differs from it (so that
// a text of one repeated letter and another does not stop at every place of a buffer made of that letter),
// and the bytes where checks kept failing (added as the search goes: a buffer that nearly repeats the text
// everywhere fails the checks at the same byte of the text).
struct TNeedle {
  static constexpr int kMaxProbes = 6;
  struct TProbe {
    size_t At = 0;
    uint8_t Cases[2] = {};  // the byte in both letter cases when folded
  };
  std::string Text;
  bool Fold = false;
  TProbe Probes[kMaxProbes];
  int ProbeCount = 0;

  TNeedle(std::string_view s, bool fold) : Text(s), Fold(fold) {
    if (fold)
      for (char& c : Text) c = static_cast<char>(FoldAsciiLetter(static_cast<uint8_t>(c)));
    AddProbe(0);
    size_t differing = Text.size() - 1;
    while (differing > 0 && Text[differing] == Text[0]) --differing;
    AddProbe(differing > 0 ? differing : Text.size() - 1);
  }
  void AddProbe(size_t at) {
    for (int k = 0; k < ProbeCount; ++k)
      if (Probes[k].At == at) return;
    if (ProbeCount == kMaxProbes) return;
    const uint8_t c = static_cast<uint8_t>(Text[at]);
    Probes[ProbeCount++] = TProbe{at, {c, Fold ? OtherAsciiCase(c) : c}};
  }
  // The length of the needle's match at p (which has room for it): its size when it stands there.
  size_t MatchAt(const uint8_t* p) const {
    size_t i = 0;
    if (Fold) {
      while (i < Text.size() && FoldAsciiLetter(p[i]) == static_cast<uint8_t>(Text[i])) ++i;
    } else {
      while (i < Text.size() && p[i] == static_cast<uint8_t>(Text[i])) ++i;
    }
    return i;
  }
  bool ProbesHold(const uint8_t* p) const {
    for (int k = 0; k < ProbeCount; ++k) {
      const uint8_t c = p[Probes[k].At];
      if (c != Probes[k].Cases[0] && c != Probes[k].Cases[1]) return false;
    }
    return true;
  }
};

// The first index in [i, m) where the needle and the m bytes at p differ (p folded when the needle is),
// m when none: sixteen bytes at a time.
size_t FirstDifference(const TNeedle& needle, const uint8_t* p, size_t i, size_t m) {
  const auto* n = reinterpret_cast<const uint8_t*>(needle.Text.data());
#if defined(__SSE2__)
  const __m128i shift = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i letters = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= m; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (needle.Fold) {
      // a..z moved to -128..-103 by the shift: below -102 as signed bytes, and only they.
      const __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, shift), letters);
      v = _mm_sub_epi8(v, _mm_and_si128(lower, case_bit));
    }
    const __m128i same = _mm_cmpeq_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i)));
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(same));
    if (mask != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~mask));
  }
#endif
  if (needle.Fold) {
    while (i < m && FoldAsciiLetter(p[i]) == n[i]) ++i;
  } else {
    while (i < m && p[i] == n[i]) ++i;
  }
  return i;
}

// The critical factorization of the needle (Crochemore and Perrin): the place where its right part starts,
// and the period of the needle's maximal suffix there.
size_t CriticalFactorization(const uint8_t* n, size_t m, size_t& period) {
  // The maximal suffix for one order of the bytes (`greater` turns it round), with its period.
  const auto maximal_suffix = [&](bool greater, size_t& suffix_period) {
    size_t suffix = SIZE_MAX, j = 0, k = 1, p = 1;  // suffix + 1 is where the suffix starts
    while (j + k < m) {
      const uint8_t a = n[j + k], b = n[suffix + k];
      if (greater ? b < a : a < b) {
        j += k;
        k = 1;
        p = j - suffix;
      } else if (a == b) {
        if (k != p) {
          ++k;
        } else {
          j += p;
          k = 1;
        }
      } else {
        suffix = j++;
        k = p = 1;
      }
    }
    suffix_period = p;
    return suffix;
  };
  size_t forward_period = 1, reverse_period = 1;
  const size_t forward = maximal_suffix(false, forward_period);
  const size_t reverse = maximal_suffix(true, reverse_period);
  // The later of the two starts (the unsigned wrap of "none" makes -1 + 1 = 0).
  if (reverse + 1 < forward + 1) {
    period = forward_period;
    return forward + 1;
  }
  period = reverse_period;
  return reverse + 1;
}

// The two-way search over [from, size): linear whatever the text (each byte compared about twice at most),
// with no table, the right part of each place compared sixteen bytes at a time.
bool FindTwoWay(const TNeedle& needle, const uint8_t* hay, size_t from, size_t size, size_t& found) {
  const auto* n = reinterpret_cast<const uint8_t*>(needle.Text.data());
  const size_t m = needle.Text.size();
  if (size - from < m) return false;
  size_t period = 1;
  const size_t suffix = CriticalFactorization(n, m, period);
  const auto same_left = [&](const uint8_t* p, size_t down_to, size_t i) {
    // Compares the left part from i - 1 down to `down_to`; the index below the last equal byte (+1).
    while (i > down_to && (needle.Fold ? FoldAsciiLetter(p[i - 1]) : p[i - 1]) == n[i - 1]) --i;
    return i;
  };
  const size_t last = size - m;
  if (std::memcmp(n, n + period, suffix) == 0) {
    // A periodic needle: after a whole match of the right part, the period's worth already compared is
    // remembered.
    size_t memory = 0;
    for (size_t j = from; j <= last;) {
      const size_t i = FirstDifference(needle, hay + j, std::max(suffix, memory), m);
      if (i < m) {
        j += i - suffix + 1;
        memory = 0;
        continue;
      }
      if (same_left(hay + j, memory, suffix) <= memory) {
        found = j;
        return true;
      }
      j += period;
      memory = m - period;
    }
    return false;
  }
  const size_t shift = std::max(suffix, m - suffix) + 1;
  for (size_t j = from; j <= last;) {
    const size_t i = FirstDifference(needle, hay + j, suffix, m);
    if (i < m) {
      j += i - suffix + 1;
      continue;
    }
    if (same_left(hay + j, 0, suffix) == 0) {
      found = j;
      return true;
    }
    j += shift;
  }
  return false;
}

#if defined(__SSE2__)
// The places among the 16 from p where every probe of the needle holds: a bit each.
inline uint32_t CandidatePlaces(const TNeedle& needle, const uint8_t* p) {
  __m128i all = _mm_set1_epi8(-1);
  for (int k = 0; k < needle.ProbeCount; ++k) {
    const TNeedle::TProbe& probe = needle.Probes[k];
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe.At));
    const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(probe.Cases[0]))),
                                        _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(probe.Cases[1]))));
    all = _mm_and_si128(all, either);
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(all));
}
#endif

// The first place at or after `from` where the needle stands. The scan looks at the needle's probe bytes
// at sixteen places at a time and checks the whole needle only where they all hold. Checks that fail cost
// a budget that the scanned bytes refill; when it runs out the byte where the last check failed becomes a
// probe too, and once there are as many probes as the needle keeps the rest is searched by the two-way
// search, so that the cost stays linear in the buffer whatever the text.
bool FindNeedle(TNeedle& needle, const uint8_t* hay, size_t from, size_t size, size_t& found) {
  constexpr size_t kBudget = 65536;
  const size_t m = needle.Text.size();
  const size_t last = size - m;  // the last place the needle fits (size >= m)
  size_t budget = kBudget;
  // A check that failed after `matched` bytes: false when the search is to go on by the two-way search.
  const auto failed = [&](size_t matched) {
    budget -= std::min(budget, matched + 1);
    if (budget > 0) return true;
    if (needle.ProbeCount == TNeedle::kMaxProbes) return false;
    needle.AddProbe(matched);
    budget = kBudget;
    return true;
  };
  size_t i = from;
#if defined(__SSE2__)
  // Sixteen places at a time while all of them leave room for the needle (every load then stays inside).
  while (i + 15 <= last) {
    uint32_t places = CandidatePlaces(needle, hay + i);
    size_t next = i + 16;
    for (; places != 0; places &= places - 1) {
      const size_t p = i + static_cast<size_t>(__builtin_ctz(places));
      const size_t matched = needle.MatchAt(hay + p);
      if (matched == m) {
        found = p;
        return true;
      }
      const int probes = needle.ProbeCount;
      if (!failed(matched)) return FindTwoWay(needle, hay, p + 1, size, found);
      if (needle.ProbeCount != probes) {
        next = p + 1;  // the rest of these places again, with the new probe
        break;
      }
    }
    budget += 16;
    i = next;
  }
#endif
  for (; i <= last; ++i) {
    if (!needle.ProbesHold(hay + i)) continue;
    const size_t matched = needle.MatchAt(hay + i);
    if (matched == m) {
      found = i;
      return true;
    }
    if (!failed(matched)) return FindTwoWay(needle, hay, i + 1, size, found);
  }
  return false;
}

}  // namespace

bool TBuffer::FindStr(std::string_view s, uint32_t from, bool case_sensitive, uint32_t& offset) const {
  offset = 0;
  if (s.empty() || s.size() > size_ || from >= size_) return false;
  if (s.size() == 1 && case_sensitive) return FindChar(s[0], from, offset);
  size_t found = 0;
  TNeedle needle(s, !case_sensitive);
  if (s.size() > size_ - from || !FindNeedle(needle, data_, from, size_, found)) return false;
  offset = static_cast<uint32_t>(found);
  return true;
}

// ---- Whole buffers ----

void TBuffer::Swap(TBuffer* other) {
  if (other == nullptr) {
    Reset();
    return;
  }
  if (other == this) return;
  std::swap(data_, other->data_);
  std::swap(size_, other->size_);
  std::swap(position_, other->position_);
  std::swap(capacity_, other->capacity_);
}

bool TBuffer::Equals(const TBuffer* other) const {
  if (other == nullptr) return size_ == 0;
  return size_ == other->size_ && (size_ == 0 || std::memcmp(data_, other->data_, size_) == 0);
}

std::unique_ptr<TBuffer> TBuffer::Clone() const {
  std::unique_ptr<TBuffer> copy = CreateLike(size_, grow_step_);
  if (!copy->Append(data_, size_)) return nullptr;
  return copy;
}

bool TBuffer::CopyAllTo(TBuffer* destination) {
  if (destination == nullptr) return false;
  if (!destination->Append(data_, size_)) return false;
  position_ = size_;
  return true;
}

// ---- The global list ----

bool CompactAllBuffers() {
  for (TBuffer* b = TheFirstBuffer; b != nullptr; b = static_cast<TBuffer*>(b->Next())) {
    if (!b->Shrink(false)) return false;
    IdleHook();
  }
  return true;
}

TBufferStatistics BufferStatistics() {
  TBufferStatistics s;
  for (TBuffer* b = TheFirstBuffer; b != nullptr; b = static_cast<TBuffer*>(b->Next())) {
    ++s.Count;
    s.Size += b->Size();
    s.Capacity += b->Capacity();
  }
  return s;
}
