// The task list of a root: the nodes that receive the run stage, in the order they joined it.
//
// Every node of the list keeps its 1-based slot (TNod::TaskSlot), so adding and removing a node cost the
// same whatever the length of the list. A removed node only empties its slot; Pack closes the gaps later,
// keeping the order of the rest.
//
// The list also knows which entries are due, so that a scheduler pass visits the entries that run and not
// the whole list. An entry whose cycle timer is stopped (TNod::CycleTimer == kMsTimerStopped) is due at
// every pass; an armed entry waits in the bucket of the millisecond stamp at which its timer expires and is
// made due, its timer stopped, by the pass whose stamp reaches that bucket (Advance). Due entries are a
// bitmap in slot order, so a pass still runs its entries in list order. A stamp that jumped by more than
// the 20 s that the stamp timers tolerate (a stalled loop, a clock moved backwards) is handled by checking
// every armed entry with the stamp-timer rule itself, and a timer armed for the longest delay waits one
// pass in a list of its own (it reads as expired while the stamp has not moved since), so the outcome never
// differs from checking each timer at each pass. An entry marked for freeing is due whatever its timer.
//
// Steps() counts the entries the list touched; tests bound it to show that adding and removing cost the
// same whatever the length of the list.
#pragma once

#include <cstdint>
#include <vector>

class TNod;

class TNodTaskList {
 public:
  explicit TNodTaskList(uint32_t reserve);
  ~TNodTaskList();
  TNodTaskList(const TNodTaskList&) = delete;
  TNodTaskList& operator=(const TNodTaskList&) = delete;

  // Entries, emptied slots included.
  uint32_t Count() const { return static_cast<uint32_t>(slots_.size()); }
  bool PackPending() const { return holes_ != 0; }
  // The node in the 1-based slot; nullptr for an emptied slot.
  TNod* At(uint32_t slot) const { return slots_[slot - 1]; }

  // Adds the node at the end unless it is in the list; either way its timer is stopped (due every pass).
  void Add(TNod& node);
  // Empties the node's slot (nothing when it is not in the list).
  void Remove(TNod& node);
  // The node's cycle timer changed (TNod::CycleTimer): the entry becomes due or waits for its stamp.
  void TimerChanged(TNod& node);
  // Drops every entry (their nodes forget their slots).
  void Clear();
  // Closes the emptied slots, keeping the order of the rest.
  void Pack();

  // Makes due every armed entry whose timer expired at the stamp (0..59999), as the stamp timers would.
  void Advance(uint16_t stamp);
  // The first due slot at or after the 1-based slot and not beyond the limit; 0 when there is none.
  uint32_t NextDue(uint32_t slot, uint32_t limit) const;

  uint64_t Steps() const { return steps_; }

 private:
  static constexpr uint32_t kBuckets = 60000;
  static constexpr uint32_t kFresh =
      kBuckets;  // timers armed for the longest delay, checked at the next pass
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  void SetDue(uint32_t index, bool due);
  void Link(uint32_t index, uint32_t bucket);
  void MakeDue(uint32_t index);
  void Unlink(uint32_t index);
  void CheckEveryTimer(uint16_t stamp);

  std::vector<TNod*> slots_;
  std::vector<uint64_t> due_;  // one bit per slot
  // Waiting entries: a doubly linked list per expiry stamp, indexes into slots_.
  std::vector<uint32_t> next_;
  std::vector<uint32_t> prev_;
  std::vector<uint16_t> bucket_;  // the bucket a waiting entry is in
  std::vector<uint32_t> heads_;   // kBuckets lists and the list kFresh
  uint32_t holes_ = 0;
  uint32_t waiting_ = 0;
  uint16_t stamp_ = 0;  // stamp of the last Advance
  bool stamp_known_ = false;
  uint64_t steps_ = 0;
};
