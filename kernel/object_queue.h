// TObjQueue: the root of nearly every class of the system. It makes each object an item of an intrusive
// doubly linked list of siblings, so an object can be kept in a list without storage besides the object
// itself. A list is addressed by its head (its first item, nullptr when empty); there is no header, count or
// tail. The list never owns its items: unlinking frees nothing, and an item must be unlinked before it is
// freed.
//
// Every operation runs under one of the two process-wide kernel locks: QueueLinkLock for the plain walks and
// relinks, QueuePositionLock (taken first, then the link lock inside) for the operations that combine them.
#pragma once

#include <cstdint>

#include "kernel/fault.h"

// A re-entrant lock for the single program thread: a depth counter. A lock may name an inner lock that must
// never be held when this one is first taken (the kernel's lock order); taking them the other way round is a
// programming fault.
class TKernelLock {
 public:
  constexpr TKernelLock(const char* name, const TKernelLock* inner) : name_(name), inner_(inner) {}
  TKernelLock(const TKernelLock&) = delete;
  TKernelLock& operator=(const TKernelLock&) = delete;

  void Enter() {
    if (depth_ == 0 && inner_ != nullptr && inner_->Held()) LockOrderFault();
    ++depth_;
  }
  void Leave() {
    if (depth_ > 0) --depth_;
  }
  bool Held() const { return depth_ > 0; }
  int Depth() const { return depth_; }
  const char* Name() const { return name_; }

 private:
  [[noreturn]] void LockOrderFault() const;

  const char* name_;
  const TKernelLock* inner_;
  int depth_ = 0;
};

// Holds a kernel lock for a scope; released also when an exception leaves it.
class TLockGuard {
 public:
  explicit TLockGuard(TKernelLock& lock) : lock_(lock) { lock_.Enter(); }
  ~TLockGuard() { lock_.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TKernelLock& lock_;
};

extern TKernelLock QueueLinkLock;
extern TKernelLock QueuePositionLock;

class TObjQueue {
 public:
  TObjQueue() = default;
  // Everything descends from this class and is deleted through it.
  virtual ~TObjQueue() = default;
  TObjQueue(const TObjQueue&) = delete;
  TObjQueue& operator=(const TObjQueue&) = delete;

  TObjQueue* Prev() const { return prev_; }
  TObjQueue* Next() const { return next_; }

  // Link-lock operations. The caller stores the returned head in place of the one it passed.
  // Links this item (which must be in no list) into the list of `head` (nullptr or a first item), at its end
  // or in front.
  TObjQueue* Link(TObjQueue* head, bool at_end);
  // Unlinks this item from the list of `head`. An item in no list is left alone (head unchanged).
  TObjQueue* Unlink(TObjQueue* head);
  // Links this item (which must be in no list) right after `item`, in constant time: appending to a list
  // whose last item the caller knows.
  void LinkAfter(TObjQueue* item);
  TObjQueue* First();
  TObjQueue* Last();
  // Items of this item's list, this one included (at least 1).
  int32_t Count();
  // Number of items before this one (0 for the first).
  int32_t Index();
  // Item n places after (n > 0) or before (n < 0) this one; this item for 0; nullptr past either end.
  TObjQueue* Offset(int32_t n);
  // Number of items before this one that are a T or derive from it.
  template <class T>
  int32_t CountBeforeOfClass();

  // Position-lock operations.
  // Number of items of the whole list that are a T or derive from it.
  template <class T>
  int32_t CountOfClass();
  // Item at a 0-based index from the first item of this item's list; nullptr when negative or beyond.
  TObjQueue* ItemAt(int32_t index);
  // Moves this item (in the list of `head`) to the index (clamped to the list); returns the new head.
  TObjQueue* MoveTo(TObjQueue* head, int32_t index);
  // True when `other` is an item of this item's list.
  bool Contains(const TObjQueue* other);

 private:
  static int32_t CountUp(int32_t n);

  TObjQueue* prev_ = nullptr;
  TObjQueue* next_ = nullptr;
};

template <class T>
int32_t TObjQueue::CountBeforeOfClass() {
  TLockGuard guard(QueueLinkLock);
  int32_t n = 0;
  for (TObjQueue* q = prev_; q != nullptr; q = q->prev_) {
    if (dynamic_cast<T*>(q) != nullptr) n = CountUp(n);
  }
  return n;
}

template <class T>
int32_t TObjQueue::CountOfClass() {
  TLockGuard position(QueuePositionLock);
  int32_t n = 0;
  for (TObjQueue* q = First(); q != nullptr; q = q->next_) {
    if (dynamic_cast<T*>(q) != nullptr) n = CountUp(n);
  }
  return n;
}
