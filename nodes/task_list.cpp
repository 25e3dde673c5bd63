#include "nodes/task_list.h"

#include <algorithm>
#include <bit>

#include "kernel/clock.h"
#include "kernel/timers.h"
#include "nodes/node.h"

namespace {

constexpr uint32_t kHead = 0xFFFFFFFEu;  // prev_ of the first entry of a bucket

// The stamp-timer rule (MsTimerRemaining): a timer has expired once the stamp reached it, for 20 s.
bool Expired(uint16_t timer, uint16_t stamp) {
  return (static_cast<uint32_t>(stamp) + kMsTimerWrap - timer) % kMsTimerWrap <=
         kMsTimerWrap - kMsTimerMaxDelay;
}

uint32_t Bucket(uint16_t timer) {
  return timer >= kMsTimerWrap ? timer - kMsTimerWrap : timer;  // 60000 stands for 0 of the next minute
}

}  // namespace

TNodTaskList::TNodTaskList(uint32_t reserve) : heads_(kBuckets + 1, kNone) {
  slots_.reserve(reserve);
  next_.reserve(reserve);
  prev_.reserve(reserve);
  bucket_.reserve(reserve);
  due_.reserve((reserve + 63) / 64);
}

TNodTaskList::~TNodTaskList() {
  Clear();
}

void TNodTaskList::Add(TNod& node) {
  ++steps_;
  uint32_t slot = node.TaskSlot;
  if (slot == 0 || slot > slots_.size() || slots_[slot - 1] != &node) {
    slots_.push_back(&node);
    next_.push_back(kNone);
    prev_.push_back(kNone);
    bucket_.push_back(0);
    if (slots_.size() > due_.size() * 64) due_.push_back(0);
    slot = static_cast<uint32_t>(slots_.size());
    node.TaskSlot = slot;
  }
  Unlink(slot - 1);
  node.CycleTimer = kMsTimerStopped;
  SetDue(slot - 1, true);
}

void TNodTaskList::Remove(TNod& node) {
  ++steps_;
  const uint32_t slot = node.TaskSlot;
  if (slot == 0 || slot > slots_.size() || slots_[slot - 1] != &node) return;
  Unlink(slot - 1);
  SetDue(slot - 1, false);
  slots_[slot - 1] = nullptr;
  node.TaskSlot = 0;
  ++holes_;
}

void TNodTaskList::TimerChanged(TNod& node) {
  const uint32_t slot = node.TaskSlot;
  if (slot == 0 || slot > slots_.size() || slots_[slot - 1] != &node) return;
  const uint32_t index = slot - 1;
  Unlink(index);
  const uint16_t timer = node.CycleTimer;
  if (timer == kMsTimerStopped || node.PendingFree) {
    SetDue(index, true);
    return;
  }
  SetDue(index, false);
  const uint16_t now = GetMsStamp();
  // Armed for the longest delay: expired for a pass at this same stamp, else waiting in its bucket.
  const uint32_t ahead = (static_cast<uint32_t>(timer) + kMsTimerWrap - now) % kMsTimerWrap;
  if (ahead == kMsTimerMaxDelay) {
    Link(index, kFresh);
    return;
  }
  // Armed with no delay at the stamp of the last pass: its bucket was emptied already, so it is due now.
  if (stamp_known_ && Bucket(timer) == stamp_ && Expired(timer, now)) {
    MakeDue(index);
    return;
  }
  Link(index, Bucket(timer));
}

void TNodTaskList::Clear() {
  for (TNod* node : slots_) {
    if (node != nullptr) node->TaskSlot = 0;
  }
  steps_ += slots_.size();
  slots_.clear();
  next_.clear();
  prev_.clear();
  bucket_.clear();
  due_.clear();
  if (waiting_ != 0) std::fill(heads_.begin(), heads_.end(), kNone);
  waiting_ = 0;
  holes_ = 0;
}

void TNodTaskList::Pack() {
  if (holes_ == 0) return;
  steps_ += slots_.size();
  // Entries move down over the emptied slots, keeping their due bit and, when waiting, their bucket (prev_
  // marks a waiting entry until the buckets are made again below).
  uint32_t to = 0;
  for (uint32_t from = 0; from < slots_.size(); ++from) {
    TNod* node = slots_[from];
    if (node == nullptr) continue;
    const bool due = (due_[from >> 6] >> (from & 63)) & 1;
    const bool waiting = prev_[from] != kNone;
    slots_[to] = node;
    bucket_[to] = bucket_[from];
    prev_[to] = waiting ? kHead : kNone;
    node->TaskSlot = to + 1;
    SetDue(to, due);
    ++to;
  }
  slots_.resize(to);
  next_.resize(to);
  prev_.resize(to);
  bucket_.resize(to);
  due_.resize((to + 63) / 64);
  if (to % 64 != 0) due_.back() &= (uint64_t{1} << (to % 64)) - 1;
  std::fill(heads_.begin(), heads_.end(), kNone);
  waiting_ = 0;
  for (uint32_t i = 0; i < to; ++i) {
    const bool waiting = prev_[i] != kNone;
    next_[i] = kNone;
    prev_[i] = kNone;
    if (waiting) Link(i, bucket_[i]);
  }
  holes_ = 0;
}

void TNodTaskList::Advance(uint16_t stamp) {
  // Timers armed for the longest delay since the last pass: expired only when the stamp has not moved.
  while (heads_[kFresh] != kNone) {
    const uint32_t index = heads_[kFresh];
    Unlink(index);
    const uint16_t timer = slots_[index]->CycleTimer;
    if (Expired(timer, stamp)) {
      MakeDue(index);
    } else {
      Link(index, Bucket(timer));
    }
  }
  if (!stamp_known_) {
    stamp_known_ = true;
    CheckEveryTimer(stamp);
  } else {
    const uint32_t step = (static_cast<uint32_t>(stamp) + kMsTimerWrap - stamp_) % kMsTimerWrap;
    if (step > kMsTimerWrap - kMsTimerMaxDelay) {
      CheckEveryTimer(stamp);
    } else if (waiting_ != 0) {
      uint32_t bucket = stamp_;
      for (uint32_t k = 0; k < step; ++k) {
        if (++bucket == kBuckets) bucket = 0;
        while (heads_[bucket] != kNone) MakeDue(heads_[bucket]);
      }
    }
  }
  stamp_ = stamp;
}

uint32_t TNodTaskList::NextDue(uint32_t slot, uint32_t limit) const {
  limit = std::min(limit, static_cast<uint32_t>(slots_.size()));
  if (slot == 0 || slot > limit) return 0;
  uint32_t index = slot - 1;
  uint32_t word = index >> 6;
  uint64_t bits = due_[word] & (~uint64_t{0} << (index & 63));
  const uint32_t last_word = (limit - 1) >> 6;
  for (;;) {
    if (bits != 0) {
      const uint32_t found = (word << 6) + static_cast<uint32_t>(std::countr_zero(bits));
      return found < limit ? found + 1 : 0;
    }
    if (++word > last_word) return 0;
    bits = due_[word];
  }
}

void TNodTaskList::SetDue(uint32_t index, bool due) {
  const uint64_t bit = uint64_t{1} << (index & 63);
  if (due) {
    due_[index >> 6] |= bit;
  } else {
    due_[index >> 6] &= ~bit;
  }
}

// The entry's timer expired: stopped (as the stamp timers stop an expired timer) and the entry due.
void TNodTaskList::MakeDue(uint32_t index) {
  ++steps_;
  Unlink(index);
  slots_[index]->CycleTimer = kMsTimerStopped;
  SetDue(index, true);
}

void TNodTaskList::Link(uint32_t index, uint32_t bucket) {
  const uint32_t head = heads_[bucket];
  bucket_[index] = static_cast<uint16_t>(bucket);
  next_[index] = head;
  prev_[index] = kHead;
  if (head != kNone) prev_[head] = index;
  heads_[bucket] = index;
  ++waiting_;
}

void TNodTaskList::Unlink(uint32_t index) {
  const uint32_t prev = prev_[index];
  if (prev == kNone) return;
  const uint32_t next = next_[index];
  if (prev == kHead) {
    heads_[bucket_[index]] = next;
  } else {
    next_[prev] = next;
  }
  if (next != kNone) prev_[next] = prev;
  next_[index] = kNone;
  prev_[index] = kNone;
  --waiting_;
}

void TNodTaskList::CheckEveryTimer(uint16_t stamp) {
  if (waiting_ == 0) return;
  steps_ += slots_.size();
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    if (prev_[i] == kNone) continue;
    if (Expired(slots_[i]->CycleTimer, stamp)) MakeDue(i);
  }
}
