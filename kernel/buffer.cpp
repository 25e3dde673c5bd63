#include "kernel/buffer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/hooks.h"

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

bool TBuffer::SetSize(uint32_t n) {
  if (n > capacity_) return Resize(n, false);
  size_ = n;
  position_ = 0;
  return true;
}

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

void TBuffer::Seek(uint32_t n) {
  position_ = std::min(n, size_);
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
}  // namespace

// Both searches take time linear in the searched bytes whatever the text (a 255-character text searched
// for in a buffer of megabytes must not cost their product): memmem for the exact search, and for the
// search without letter case a Knuth-Morris-Pratt walk over the folded bytes.
bool TBuffer::FindStr(std::string_view s, uint32_t from, bool case_sensitive, uint32_t& offset) const {
  offset = 0;
  if (s.empty() || s.size() > size_ || from >= size_) return false;
  const uint8_t* hay = data_ + from;
  const size_t hay_size = size_ - from;
  if (case_sensitive) {
    const void* at = ::memmem(hay, hay_size, s.data(), s.size());
    if (at == nullptr) return false;
    offset = static_cast<uint32_t>(static_cast<const uint8_t*>(at) - data_);
    return true;
  }
  std::string needle(s);
  for (char& c : needle) c = static_cast<char>(FoldAsciiLetter(static_cast<uint8_t>(c)));
  // fail[k]: the length of the longest proper border of needle[0..k].
  std::vector<uint32_t> fail(needle.size(), 0);
  for (size_t k = 1, b = 0; k < needle.size(); ++k) {
    while (b > 0 && needle[k] != needle[b]) b = fail[b - 1];
    if (needle[k] == needle[b]) ++b;
    fail[k] = static_cast<uint32_t>(b);
  }
  size_t matched = 0;
  for (size_t i = 0; i < hay_size; ++i) {
    const char c = static_cast<char>(FoldAsciiLetter(hay[i]));
    while (matched > 0 && c != needle[matched]) matched = fail[matched - 1];
    if (c == needle[matched]) ++matched;
    if (matched == needle.size()) {
      offset = static_cast<uint32_t>(from + i + 1 - needle.size());
      return true;
    }
  }
  return false;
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
