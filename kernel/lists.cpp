/*
 * Stores entries as fixed-size records packed back to back in the inherited buffer, so the count
 * follows from the byte size and entries are copied in and out at index times entry size. Searches
 * turn a pointer or method into a position, which the removing, moving and extra-byte calls then
 * use. Removing leaves an empty slot that walks step over, while deleting closes the gap at once.
 * The cursor is shared by both walking directions, and deleting or packing corrects it so that a
 * running walk keeps its place.
 */
#include "kernel/lists.h"

#include <cstring>

#include "kernel/fault.h"
#include "kernel/hooks.h"

namespace {

constexpr uint32_t kPtrSize = sizeof(void*);

// Multiplies in 64 bits so an overflow is seen before narrowing: 0x20000000 entries of 8 bytes
// make 2^32, which throws instead of wrapping to offset 0.
uint32_t CheckedMul(uint32_t a, uint32_t b) {
  uint64_t r = static_cast<uint64_t>(a) * b;
  if (r > UINT32_MAX) throw EKernelFault("list position arithmetic overflows 32 bits");
  return static_cast<uint32_t>(r);
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------
// TPtrList

TPtrList::TPtrList(uint8_t extra_size)
    : TBuffer(4 * (kPtrSize + extra_size), 4 * (kPtrSize + extra_size)), entry_size_(kPtrSize + extra_size) {}

void TPtrList::Reset() {
  Resize(0, true);
  // With no entries left there are no emptied slots, so nothing waits for Pack.
  pack_pending_ = false;
}

void* TPtrList::PointerAt(uint32_t index) const {
  void* p;
  // Copied rather than read through a cast because extra bytes can leave entries unaligned: with
  // 8-byte pointers and 3 extra bytes, the second entry starts at byte 11.
  std::memcpy(&p, Data() + static_cast<size_t>(index) * entry_size_, kPtrSize);
  return p;
}

uint32_t TPtrList::IndexOf(const void* p) const {
  // Emptied slots hold nullptr, so searching for it would otherwise report one of them as a match.
  if (p == nullptr) return 0;
  const uint32_t n = Count();
  // A linear scan; when a pointer was added twice, the first position wins, so Remove and Delete
  // affect only that one.
  for (uint32_t i = 0; i < n; ++i)
    if (PointerAt(i) == p) return i + 1;
  return 0;
}

uint8_t* TPtrList::EntryAt(uint32_t position) {
  if (position == 0 || position > Count()) return nullptr;
  return Data() + static_cast<size_t>(position - 1) * entry_size_;
}

void* TPtrList::Items(uint32_t position) const {
  if (position == 0 || position > Count()) return nullptr;
  return PointerAt(position - 1);
}

bool TPtrList::Add(void* p) {
  if (p == nullptr) return true;
  const uint32_t old_size = Size();
  const uint32_t new_size = old_size + entry_size_;
  // Unsigned addition wraps, so a sum below the old size means the byte size no longer fits in 32
  // bits. This has to be known before SetSize would cut the list down.
  if (new_size < old_size) throw EKernelFault("list position arithmetic overflows 32 bits");
  if (!SetSize(new_size)) return false;
  uint8_t* entry = Data() + old_size;
  std::memcpy(entry, &p, kPtrSize);
  // Extra bytes read as zero until SetExtra fills them, whatever the storage held before.
  std::memset(entry + kPtrSize, 0, entry_size_ - kPtrSize);
  return true;
}

bool TPtrList::AddUnique(void* p) {
  if (Contains(p)) return true;
  return Add(p);
}

bool TPtrList::Remove(const void* p) {
  if (p == nullptr) return true;
  const uint32_t position = IndexOf(p);
  if (position == 0) return false;
  void* none = nullptr;
  // Only the pointer part is overwritten. Count, the later positions and the slot's extra bytes
  // stay as they are, which is why a running walk is not disturbed.
  std::memcpy(EntryAt(position), &none, kPtrSize);
  pack_pending_ = true;
  return true;
}

// With the cursor at 3, deleting position 2 or 3 sets it to 2, and Next goes on with the entry
// that was fourth. Deleting position 4 leaves the cursor alone. After Last it stays one past the
// new end.
void TPtrList::ShiftCursorAfterDelete(uint32_t position) {
  // The entry the walk returned last moves down with the rest, so the walk neither skips nor repeats one.
  if (cursor_ >= position && cursor_ > 0) cursor_--;
}

bool TPtrList::Delete(const void* p, bool shrink) {
  if (p == nullptr) return true;
  const uint32_t position = IndexOf(p);
  if (position == 0) return false;
  return DeleteAt(position, shrink);
}

bool TPtrList::DeleteAt(uint32_t position, bool shrink) {
  if (position == 0 || position > Count()) return false;
  // The byte range is half open: position 3 with 8-byte entries covers bytes 16 up to, but not
  // including, 24.
  const uint32_t from = CheckedMul(position - 1, entry_size_);
  // Without shrink the storage keeps its size, and the owner packs it later.
  if (!DeleteRange(from, from + entry_size_, shrink)) return false;
  if (!shrink) pack_pending_ = true;
  // Done only after DeleteRange has succeeded, so a failed delete leaves the walk where it was.
  ShiftCursorAfterDelete(position);
  return true;
}

void TPtrList::SwapEntries(uint32_t a, uint32_t b) {
  if (a == b) return;
  uint8_t* pa = Data() + static_cast<size_t>(a) * entry_size_;
  uint8_t* pb = Data() + static_cast<size_t>(b) * entry_size_;
  // Swapping byte by byte carries the extra bytes along with the pointer and needs no temporary
  // sized to the entry.
  for (uint32_t i = 0; i < entry_size_; ++i) {
    uint8_t t = pa[i];
    pa[i] = pb[i];
    pb[i] = t;
  }
}

bool TPtrList::MoveUp(const void* p) {
  const uint32_t position = IndexOf(p);
  // Covers both an absent pointer (0) and the first entry (1). It also keeps position - 2 below
  // from wrapping.
  if (position <= 1) return false;
  SwapEntries(position - 2, position - 1);
  return true;
}

bool TPtrList::MoveDown(const void* p) {
  const uint32_t position = IndexOf(p);
  if (position == 0 || position >= Count()) return false;
  SwapEntries(position - 1, position);
  return true;
}

// Slides the remaining entries forward in one pass and then cuts the tail. For A, empty, B, C with
// the cursor at 3 (B returned last), the list becomes A, B, C with the cursor at 2, so Next still
// returns C.
void TPtrList::Pack() {
  const uint32_t n = Count();
  uint32_t kept = 0;
  uint32_t cursor = 0;  // a walk keeps its place among the entries that stay
  for (uint32_t i = 0; i < n; ++i) {
    if (PointerAt(i) == nullptr) continue;
    if (kept != i)
      std::memmove(Data() + static_cast<size_t>(kept) * entry_size_,
                   Data() + static_cast<size_t>(i) * entry_size_, entry_size_);
    kept++;
    if (i < cursor_) cursor = kept;
  }
  // A cursor past the end, as set by Last, must end up past the new end, or Prev would miss the
  // last entry.
  cursor_ = cursor_ > n ? kept + 1 : cursor;
  Resize(kept * entry_size_, true);
  pack_pending_ = false;
}

bool TPtrList::SetCapacity(uint32_t n) {
  return Reserve(CheckedMul(n, entry_size_));
}

bool TPtrList::GetExtra(const void* p, std::span<uint8_t> destination) const {
  if (entry_size_ == kPtrSize) return false;
  const uint32_t position = IndexOf(p);
  if (position == 0) return false;
  return GetExtraAt(position, destination);
}

bool TPtrList::SetExtra(const void* p, std::span<const uint8_t> source) {
  if (entry_size_ == kPtrSize) return false;
  const uint32_t position = IndexOf(p);
  // A longer source is accepted; only its first ExtraSize() bytes are stored.
  if (position == 0 || source.size() < ExtraSize()) return false;
  std::memcpy(EntryAt(position) + kPtrSize, source.data(), ExtraSize());
  return true;
}

bool TPtrList::GetExtraAt(uint32_t position, std::span<uint8_t> destination) const {
  if (position == 0 || position > Count() || destination.size() < ExtraSize()) return false;
  std::memcpy(destination.data(), Data() + static_cast<size_t>(position - 1) * entry_size_ + kPtrSize,
              ExtraSize());
  return true;
}

// The cursor moves before the read, so it is the position of the entry returned last. At the end
// it stays on the last position, so a later call picks up entries added meanwhile.
bool TPtrList::Next(void*& out) {
  const uint32_t n = Count();
  while (cursor_ < n) {
    cursor_++;
    void* p = PointerAt(cursor_ - 1);
    if (p != nullptr) {
      out = p;
      return true;
    }
  }
  out = nullptr;
  return false;
}

bool TPtrList::Prev(void*& out) {
  const uint32_t n = Count();
  // The cursor can lie far beyond the end, since Reset keeps it while the list empties; pull it
  // back before stepping down.
  if (cursor_ > n + 1) cursor_ = n + 1;
  while (cursor_ > 1) {
    cursor_--;
    void* p = PointerAt(cursor_ - 1);
    if (p != nullptr) {
      out = p;
      return true;
    }
  }
  // Back before the first entry, so a following Next starts with position 1.
  cursor_ = 0;
  out = nullptr;
  return false;
}

// Emptied slots inside the range reach the compare callback as nullptr; call Pack first if it
// cannot take them. The cursor is not adjusted.
void TPtrList::Sort(uint32_t start, uint32_t count, const TListCompare& compare, int32_t argument,
                    bool descending) {
  if (compare.IsEmpty()) return;
  if (static_cast<uint64_t>(start) + count > Count()) throw EKernelFault("sort range outside the list");
  // Starting at 99 makes the very first step call IdleHook, and then every hundredth one does.
  uint32_t steps = 99;
  bool give_up = false;
  auto entry = [&](uint32_t i) { return PointerAt(start + i); };
  auto sift_down = [&](uint32_t r, uint32_t n) {
    // Heap indexes are relative to start; 64 bits keep 2 * r + 1 from wrapping for large ranges.
    uint64_t c = 2 * static_cast<uint64_t>(r) + 1;
    while (c < n) {
      steps++;
      if (steps % 100 == 0) {
        IdleHook();
        if (steps > 2000000000u) {
          // Ends the sort early without an error. The entries are then only partly ordered, but
          // none is lost because they only ever change places.
          give_up = true;
          return;
        }
      }
      uint32_t child = static_cast<uint32_t>(c);
      if (descending) {
        if (child + 1 < n && compare(entry(child + 1), entry(child), argument) == 2) child++;
        int order = compare(entry(r), entry(child), argument);
        if (order == 0 || order == 2) return;
      } else {
        // Ascending order keeps the entry that sorts last at the root; the descending branch keeps
        // the one that sorts first.
        if (child + 1 < n && compare(entry(child + 1), entry(child), argument) == 1) child++;
        int order = compare(entry(r), entry(child), argument);
        if (order == 0 || order == 1) return;
      }
      SwapEntries(start + r, start + child);
      r = child;
      c = 2 * static_cast<uint64_t>(r) + 1;
    }
  };
  if (count > 1) {
    // Only the first half has children, so building starts at the last parent: index 1 for five
    // entries. The signed type lets the loop end below zero.
    for (int64_t i = static_cast<int64_t>(count / 2) - 1; i >= 0 && !give_up; --i)
      sift_down(static_cast<uint32_t>(i), count);
    for (uint32_t i = count - 1; i >= 1 && !give_up; --i) {
      // The root is the entry that belongs at the end of the remaining heap. Put it there, then
      // repair the heap without it.
      SwapEntries(start, start + i);
      sift_down(0, i);
    }
  }
  IdleHook();
}

// -------------------------------------------------------------------------------------------------------------
// TObjList

bool TObjList::Next(TObjQueue*& out) {
  // A TObjQueue*& cannot bind to the void*& of the base call, so the result passes through a
  // local.
  void* p = nullptr;
  bool found = TPtrList::Next(p);
  out = static_cast<TObjQueue*>(p);
  return found;
}

bool TObjList::Prev(TObjQueue*& out) {
  void* p = nullptr;
  bool found = TPtrList::Prev(p);
  out = static_cast<TObjQueue*>(p);
  return found;
}

// -------------------------------------------------------------------------------------------------------------
// TMethodeList

TMethodeList::TMethodeList() : TBuffer(2 * kEntrySize, 2 * kEntrySize) {}

void TMethodeList::Reset() {
  Resize(0, true);
}

TMethod TMethodeList::At(uint32_t index) const {
  TMethod m;
  std::memcpy(static_cast<void*>(&m), Data() + static_cast<size_t>(index) * kEntrySize, kEntrySize);
  return m;
}

uint32_t TMethodeList::IndexOf(const TMethod& m) const {
  if (m.IsEmpty()) return 0;
  const uint32_t n = Count();
  // Equality needs both code and object, so the same member function bound on two objects makes
  // two distinct entries.
  for (uint32_t i = 0; i < n; ++i)
    if (At(i) == m) return i + 1;
  return 0;
}

TMethod TMethodeList::Get(uint32_t position) const {
  if (position == 0 || position > Count()) return TMethod();
  return At(position - 1);
}

bool TMethodeList::Add(const TMethod& m) {
  if (m.IsEmpty()) return true;
  return Append(&m, kEntrySize);
}

bool TMethodeList::AddUnique(const TMethod& m) {
  // Unlike Add, which reports true here, this tells the caller that an empty method was not
  // subscribed.
  if (m.IsEmpty()) return false;
  if (Contains(m)) return true;
  return Add(m);
}

bool TMethodeList::Remove(const TMethod& m) {
  if (m.IsEmpty()) return true;
  const uint32_t position = IndexOf(m);
  if (position == 0) return false;
  const TMethod none;
  std::memcpy(Data() + static_cast<size_t>(position - 1) * kEntrySize, static_cast<const void*>(&none),
              kEntrySize);
  return true;
}

bool TMethodeList::Delete(bool shrink, const TMethod& m) {
  if (m.IsEmpty()) return false;
  const uint32_t position = IndexOf(m);
  if (position == 0) return false;
  const uint32_t from = CheckedMul(position - 1, kEntrySize);
  if (!DeleteRange(from, from + kEntrySize, shrink)) return false;
  // Same cursor rule as in TPtrList: entries that moved down must not make the walk skip one.
  if (cursor_ >= position && cursor_ > 0) cursor_--;
  return true;
}

bool TMethodeList::Next(TMethod& out) {
  const uint32_t n = Count();
  while (cursor_ < n) {
    cursor_++;
    // Works on a copy, so a called method may remove its own entry during the walk without
    // changing what was returned.
    TMethod m = At(cursor_ - 1);
    if (!m.IsEmpty()) {
      out = m;
      return true;
    }
  }
  out = TMethod();
  return false;
}

bool TMethodeList::Prev(TMethod& out) {
  const uint32_t n = Count();
  if (cursor_ > n + 1) cursor_ = n + 1;
  while (cursor_ > 1) {
    cursor_--;
    TMethod m = At(cursor_ - 1);
    if (!m.IsEmpty()) {
      out = m;
      return true;
    }
  }
  cursor_ = 0;
  out = TMethod();
  return false;
}
