/*
 * Relinks and walks doubly linked lists whose pointers sit inside the items themselves. Link and
 * Unlink return the head the caller must keep from then on, since no list object stores it. Counts
 * and positions are not cached: they are found by following the pointers at each call, so their
 * cost grows with the list. ItemAt, MoveTo and Contains hold the position lock and build on the
 * simpler operations, which take the link lock inside it.
 */
#include "kernel/object_queue.h"

#include <limits>
#include <string>

// The link lock is the innermost: the position lock (and the buffer-list lock) are taken around it.
constinit TKernelLock QueueLinkLock("QueueLinkLock", nullptr);
constinit TKernelLock QueuePositionLock("QueuePositionLock", &QueueLinkLock);

// Enter calls this before it raises the depth, so the throw leaves the refused lock as it was and
// no Leave is due.
void TKernelLock::LockOrderFault() const {
  throw EKernelFault(std::string("Lock order: ") + name_ + " taken inside " + inner_->Name());
}

// The limit is tested before the addition because signed overflow is undefined.
int32_t TObjQueue::CountUp(int32_t n) {
  if (n == std::numeric_limits<int32_t>::max()) throw EKernelFault("TObjQueue: count overflow");
  return n + 1;
}

TObjQueue* TObjQueue::Link(TObjQueue* head, bool at_end) {
  TLockGuard guard(QueueLinkLock);
  // Linking an item that is still in a list would cut that list; linking an item into itself would close a
  // ring. Both are faults of the caller.
  if (prev_ != nullptr || next_ != nullptr) throw EKernelFault("TObjQueue.Link: item is already in a list");
  // An item alone in its list has two null pointers and passes the test above, so it has to be
  // recognised by its address.
  if (head == this) throw EKernelFault("TObjQueue.Link: item is the head of the list");
  if (head != nullptr && head->prev_ != nullptr)
    throw EKernelFault("TObjQueue.Link: head is not a first item");
  if (head == nullptr) return this;
  if (at_end) {
    TObjQueue* last = head;
    while (last->next_ != nullptr) last = last->next_;
    prev_ = last;
    last->next_ = this;
    return head;
  }
  next_ = head;
  head->prev_ = this;
  return this;
}

void TObjQueue::LinkAfter(TObjQueue* item) {
  TLockGuard guard(QueueLinkLock);
  if (prev_ != nullptr || next_ != nullptr) {
    throw EKernelFault("TObjQueue.LinkAfter: item is already in a list");
  }
  if (item == nullptr || item == this) throw EKernelFault("TObjQueue.LinkAfter: no item to link after");
  // The successor is read from the item before the last line overwrites that pointer; otherwise
  // the rest of the list would be lost.
  next_ = item->next_;
  if (next_ != nullptr) next_->prev_ = this;
  prev_ = item;
  item->next_ = this;
}

TObjQueue* TObjQueue::Unlink(TObjQueue* head) {
  TLockGuard guard(QueueLinkLock);
  if (prev_ == nullptr && this != head) {
    // Not a member of this list: an item in no list is left alone (unlinking twice is harmless); the head of
    // another list is a fault of the caller.
    if (next_ == nullptr) return head;
    throw EKernelFault("TObjQueue.Unlink: item is not in this list");
  }
  TObjQueue* result = head;
  if (next_ != nullptr) next_->prev_ = prev_;
  if (prev_ != nullptr) {
    prev_->next_ = next_;
    prev_ = nullptr;
  } else {
    // The first item is leaving, so its successor becomes the head, or nullptr when it was alone.
    result = next_;
  }
  next_ = nullptr;
  return result;
}

TObjQueue* TObjQueue::First() {
  TLockGuard guard(QueueLinkLock);
  TObjQueue* q = this;
  while (q->prev_ != nullptr) q = q->prev_;
  return q;
}

TObjQueue* TObjQueue::Last() {
  TLockGuard guard(QueueLinkLock);
  TObjQueue* q = this;
  while (q->next_ != nullptr) q = q->next_;
  return q;
}

// Walks both ways from this item, so any item of the list gives the same total.
int32_t TObjQueue::Count() {
  TLockGuard guard(QueueLinkLock);
  int32_t n = 1;
  for (TObjQueue* q = next_; q != nullptr; q = q->next_) n = CountUp(n);
  for (TObjQueue* q = prev_; q != nullptr; q = q->prev_) n = CountUp(n);
  return n;
}

int32_t TObjQueue::Index() {
  TLockGuard guard(QueueLinkLock);
  int32_t n = 0;
  for (TObjQueue* q = prev_; q != nullptr; q = q->prev_) n = CountUp(n);
  return n;
}

TObjQueue* TObjQueue::Offset(int32_t n) {
  TLockGuard guard(QueueLinkLock);
  TObjQueue* q = this;
  // At most one of the two loops moves: the first ends with n at 0 or q null, and either stops the
  // second.
  for (; n > 0 && q != nullptr; --n) q = q->next_;
  for (; n < 0 && q != nullptr; ++n) q = q->prev_;
  return q;
}

TObjQueue* TObjQueue::ItemAt(int32_t index) {
  TLockGuard position(QueuePositionLock);
  if (index < 0) return nullptr;
  TObjQueue* q = First();
  for (; index > 0 && q != nullptr; --index) q = q->next_;
  return q;
}

TObjQueue* TObjQueue::MoveTo(TObjQueue* head, int32_t index) {
  TLockGuard position(QueuePositionLock);
  if (index == Index()) return head;
  if (index < 0) index = 0;
  // Counted while this item is still linked, so count - 1 is the last index it can have after the
  // move.
  int32_t count = Count();
  if (index >= count) index = count - 1;
  head = Unlink(head);
  if (index == 0) return Link(head, false);
  // The index now refers to the list without this item. Moving A of A, B, C to 2 leaves B, C;
  // ItemAt(1) is C, and linking behind it gives B, C, A.
  TObjQueue* before = head != nullptr ? head->ItemAt(index - 1) : nullptr;
  if (before == nullptr) return Link(head, true);
  TLockGuard guard(QueueLinkLock);
  prev_ = before;
  next_ = before->next_;
  if (next_ != nullptr) next_->prev_ = this;
  before->next_ = this;
  return head;
}

// Compares addresses only, so `other` is not dereferenced.
bool TObjQueue::Contains(const TObjQueue* other) {
  TLockGuard position(QueuePositionLock);
  if (other == nullptr) return false;
  for (TObjQueue* q = First(); q != nullptr; q = q->next_) {
    if (q == other) return true;
  }
  return false;
}
