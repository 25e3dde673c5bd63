// Pointer, object and method lists kept in the bytes of a TBuffer.
//
// TPtrList: a list of pointers, each entry a pointer followed by the extra bytes its class declares.
// TObjList: the same list holding TObjQueue objects, walked by class.
// TMethodeList: a list of method pointers (TMethod), the subscriber list of nodes and other observers.
//
// Positions are 1-based; 0 means "not found" or "before the first entry". Every list has a cursor for
// walking (First/Next, Last/Prev) that skips emptied slots. Remove only empties a slot, so it is safe while
// a walk is running; Delete shifts the later entries (the cursor is moved with them). No list owns or frees
// what it points to.
#pragma once

#include <cstdint>
#include <span>

#include "kernel/buffer.h"
#include "kernel/method.h"
#include "kernel/object_queue.h"

// Compare callback of TPtrList::Sort: 0 when a and b are equal, 1 when a sorts after b, 2 when before.
using TListCompare = TMethodOf<int(void* a, void* b, int32_t argument)>;

class TPtrList : public TBuffer {
 public:
  // extra_size: bytes kept beside each pointer (0..255), fixed for the life of the list.
  explicit TPtrList(uint8_t extra_size = 0);

  // Empties the list and gives the storage back down to its initial capacity; the cursor is kept.
  void Reset() override;

  uint8_t ExtraSize() const { return static_cast<uint8_t>(entry_size_ - sizeof(void*)); }
  uint32_t EntrySize() const { return entry_size_; }
  uint32_t Count() const { return Size() / entry_size_; }  // emptied slots count
  bool PackPending() const { return pack_pending_; }
  uint32_t Cursor() const { return cursor_; }

  uint32_t IndexOf(const void* p) const;  // 0 for nullptr or absent
  bool Contains(const void* p) const { return IndexOf(p) != 0; }
  uint8_t* EntryAt(uint32_t position);   // pointer and extra bytes; nullptr for 0 or beyond the end
  void* Items(uint32_t position) const;  // nullptr for 0, beyond the end or an emptied slot

  bool Add(void* p);  // nullptr is not stored (true); false only when the storage cannot grow
  bool AddUnique(void* p);
  bool Remove(const void* p);  // empties the slot in place; false when absent; true for nullptr
  bool Delete(const void* p, bool shrink);
  bool DeleteAt(uint32_t position, bool shrink);
  bool MoveUp(const void* p);
  bool MoveDown(const void* p);
  void Pack();  // drops the emptied slots, keeping the order of the rest
  bool SetCapacity(uint32_t n);

  // Extra bytes of an entry; the span must hold ExtraSize() bytes. False without extra bytes, for an
  // absent pointer or a position beyond the end.
  bool GetExtra(const void* p, std::span<uint8_t> destination) const;
  bool SetExtra(const void* p, std::span<const uint8_t> source);
  bool GetExtraAt(uint32_t position, std::span<uint8_t> destination) const;

  void First() { cursor_ = 0; }
  bool Next(void*& out);
  void Last() { cursor_ = Count() + 1; }
  bool Prev(void*& out);

  // Heapsort of count entries from the 0-based entry start; entries move whole (pointer and extras).
  // An empty compare does nothing; a range outside the list is a programming fault.
  void Sort(uint32_t start, uint32_t count, const TListCompare& compare, int32_t argument, bool descending);

 protected:
  void* PointerAt(uint32_t index) const;  // 0-based, inside the list

 private:
  void SwapEntries(uint32_t a, uint32_t b);  // 0-based
  void ShiftCursorAfterDelete(uint32_t position);

  uint32_t cursor_ = 0;
  bool pack_pending_ = false;
  uint32_t entry_size_;
};

// A pointer list of objects. Its entries are TObjQueue pointers, so it can be walked by class.
class TObjList : public TPtrList {
 public:
  explicit TObjList(uint8_t extra_size = 0) : TPtrList(extra_size) {}

  uint32_t IndexOf(const TObjQueue* p) const { return TPtrList::IndexOf(p); }
  bool Contains(const TObjQueue* p) const { return IndexOf(p) != 0; }
  TObjQueue* Items(uint32_t position) const { return static_cast<TObjQueue*>(TPtrList::Items(position)); }
  bool Add(TObjQueue* p) { return TPtrList::Add(p); }
  bool AddUnique(TObjQueue* p) { return TPtrList::AddUnique(p); }
  bool Remove(const TObjQueue* p) { return TPtrList::Remove(p); }
  bool Delete(const TObjQueue* p, bool shrink) { return TPtrList::Delete(p, shrink); }
  bool MoveUp(const TObjQueue* p) { return TPtrList::MoveUp(p); }
  bool MoveDown(const TObjQueue* p) { return TPtrList::MoveDown(p); }
  bool GetExtra(const TObjQueue* p, std::span<uint8_t> d) const { return TPtrList::GetExtra(p, d); }
  bool SetExtra(const TObjQueue* p, std::span<const uint8_t> s) { return TPtrList::SetExtra(p, s); }

  bool Next(TObjQueue*& out);
  bool Prev(TObjQueue*& out);
  // Next (Prev) object that is a T or derives from it; false and nullptr at the end.
  template <class T>
  bool NextOfClass(T*& out);
  template <class T>
  bool PrevOfClass(T*& out);
};

template <class T>
bool TObjList::NextOfClass(T*& out) {
  TObjQueue* item = nullptr;
  while (Next(item)) {
    if (T* t = dynamic_cast<T*>(item)) {
      out = t;
      return true;
    }
  }
  out = nullptr;
  return false;
}

template <class T>
bool TObjList::PrevOfClass(T*& out) {
  TObjQueue* item = nullptr;
  while (Prev(item)) {
    if (T* t = dynamic_cast<T*>(item)) {
      out = t;
      return true;
    }
  }
  out = nullptr;
  return false;
}

// A list of method pointers. Empty methods are never stored and never found.
class TMethodeList : public TBuffer {
 public:
  static constexpr uint32_t kEntrySize = sizeof(TMethod);

  TMethodeList();

  void Reset() override;  // empties the list; the cursor is kept

  uint32_t Count() const { return Size() / kEntrySize; }  // emptied slots count
  uint32_t Cursor() const { return cursor_; }
  uint32_t IndexOf(const TMethod& m) const;  // 0 for an empty method or absent
  bool Contains(const TMethod& m) const { return IndexOf(m) != 0; }
  TMethod Get(uint32_t position) const;  // the empty method for 0 or beyond the end

  bool Add(const TMethod& m);                  // an empty method is not stored (true)
  bool AddUnique(const TMethod& m);            // false for an empty method; true without change when present
  bool Remove(const TMethod& m);               // empties the slot in place; false when absent; true for empty
  bool Delete(bool shrink, const TMethod& m);  // false for an empty method or when absent

  void First() { cursor_ = 0; }
  bool Next(TMethod& out);
  void Last() { cursor_ = Count() + 1; }
  bool Prev(TMethod& out);

 private:
  TMethod At(uint32_t index) const;  // 0-based, inside the list

  uint32_t cursor_ = 0;
};
