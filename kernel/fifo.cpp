/*
 * Keeps fixed-size records in one block from the memory hooks and treats it as a ring. Push writes
 * at the write index, which wraps to 0 at the capacity; until the ring is full that index equals
 * the fill count, afterwards it marks the oldest record. Index queries and BeginWalk derive the
 * oldest and newest slots from these two numbers. BeginWalk or SetWalk must come before
 * CurrentRecord, StepBack and StepForward, which share one cursor, so a ring has one walk at a
 * time.
 */
#include "kernel/fifo.h"

#include <cstring>

#include "kernel/hooks.h"

namespace {

TObjQueue* Rings = nullptr;

}  // namespace

TFIFO::TFIFO(int32_t record_size, uint32_t capacity) : capacity_(capacity), record_size_(record_size) {
  // The product is taken in 64 bits, as a 32-bit one could wrap to a small size that passes the
  // limit below.
  const uint64_t bytes = record_size > 0 ? static_cast<uint64_t>(record_size) * capacity : 0;
  // A block beyond what the hooks deal in cannot be obtained: the ring is then without block.
  if (bytes > 0 && bytes <= kMaxBlockSize) {
    block_size_ = KernelHooks.MemRoundSizeHook(static_cast<uint32_t>(bytes));
    records_ = static_cast<uint8_t*>(KernelHooks.MemAllocHook(block_size_));
    block_present_ = records_ != nullptr;
    if (!block_present_) block_size_ = 0;
  }
  TFIFO::Clear();
  Rings = Link(Rings, true);
}

TFIFO::~TFIFO() {
  Rings = Unlink(Rings);
  if (records_ != nullptr) KernelHooks.MemFreeHook(records_);
}

std::unique_ptr<TFIFO> TFIFO::CreateLike(int32_t record_size, uint32_t capacity) const {
  return std::make_unique<TFIFO>(record_size, capacity);
}

void TFIFO::Clear() {
  fill_count_ = 0;
  write_index_ = 0;
  if (block_present_) std::memset(records_, 0, block_size_);
}

uint8_t* TFIFO::RecordAt(uint32_t index) {
  if (!block_present_ || index >= capacity_) return nullptr;
  return records_ + static_cast<size_t>(index) * static_cast<size_t>(record_size_);
}

// An index equal to the fill count passes: this is how Push reaches the next free slot of a ring
// that is not yet full.
uint8_t* TFIFO::FilledRecordAt(uint32_t index) {
  if (index > fill_count_) return nullptr;
  return RecordAt(index);
}

bool TFIFO::Push(const void* source) {
  uint8_t* record = FilledRecordAt(write_index_);
  if (record == nullptr || source == nullptr) return false;
  std::memmove(record, source, static_cast<size_t>(record_size_));
  write_index_++;
  // The fill count is raised before the wrap. With capacity 3 the third push makes both 3, then
  // the index returns to 0; the fourth push makes the index 1 and the fill count stays 3.
  if (fill_count_ < write_index_) fill_count_ = write_index_;
  if (write_index_ >= capacity_) write_index_ = 0;
  return true;
}

bool TFIFO::RestoreImage(const uint8_t* image, uint32_t size, uint32_t write_index, uint32_t fill_count) {
  const uint64_t bytes = static_cast<uint64_t>(record_size_) * capacity_;
  if (!block_present_ || image == nullptr || size < bytes) return false;
  if (fill_count > capacity_ || write_index >= capacity_) return false;
  if (fill_count < capacity_ && write_index != fill_count) return false;
  std::memcpy(records_, image, static_cast<size_t>(bytes));
  write_index_ = write_index;
  fill_count_ = fill_count;
  return true;
}

bool TFIFO::GetAt(void* destination, uint32_t index) {
  const uint8_t* record = FilledRecordAt(index);
  if (record == nullptr || destination == nullptr) return false;
  std::memmove(destination, record, static_cast<size_t>(record_size_));
  return true;
}

bool TFIFO::LastIndex(uint32_t& index) const {
  if (!block_present_) {
    index = 0;
    return false;
  }
  if (IsFull()) {
    index = write_index_ == 0 ? capacity_ - 1 : write_index_ - 1;
    return true;
  }
  if (write_index_ == 0) {
    index = 0;
    return false;
  }
  index = write_index_ - 1;
  return true;
}

bool TFIFO::NextIndex(uint32_t& index) const {
  if (!block_present_) return false;
  if (!IsFull()) {
    if (static_cast<uint64_t>(index) + 1 >= fill_count_) return false;
    index++;
    return true;
  }
  uint32_t next = index + 1 >= capacity_ ? 0 : index + 1;
  // Reaching the write index means index was already the newest. With capacity 4 and write index 2
  // the order is 2, 3, 0, 1, and 1 has no successor.
  if (next == write_index_) return false;
  index = next;
  return true;
}

bool TFIFO::BeginWalk(bool from_newest) {
  walk_active_ = block_present_;
  if (IsFull()) {
    walk_newest_ = write_index_ == 0 ? capacity_ - 1 : write_index_ - 1;
    walk_oldest_ = walk_newest_ + 1 >= capacity_ ? 0 : walk_newest_ + 1;
  } else {
    walk_oldest_ = 0;
    if (write_index_ == 0) {
      walk_newest_ = 0;
      walk_active_ = false;
    } else {
      walk_newest_ = write_index_ - 1;
    }
  }
  if (!block_present_) walk_oldest_ = walk_newest_ = 0;
  walk_cursor_ = from_newest ? walk_newest_ : walk_oldest_;
  return walk_active_;
}

// The bounds are taken as given; CurrentRecord ends the walk when the cursor lies at or beyond the
// capacity or above the fill count.
void TFIFO::SetWalk(uint32_t oldest, uint32_t newest, bool from_newest) {
  walk_oldest_ = oldest;
  walk_newest_ = newest;
  walk_cursor_ = from_newest ? newest : oldest;
  walk_active_ = true;
}

uint8_t* TFIFO::CurrentRecord() {
  if (!walk_active_) return nullptr;
  uint8_t* record = FilledRecordAt(walk_cursor_);
  if (record == nullptr) walk_active_ = false;
  return record;
}

bool TFIFO::StepBack() {
  if (!walk_active_) return false;
  if (walk_cursor_ == walk_oldest_ || capacity_ == 0) {
    walk_active_ = false;
  } else {
    walk_cursor_ = walk_cursor_ == 0 ? capacity_ - 1 : walk_cursor_ - 1;
  }
  return walk_active_;
}

bool TFIFO::StepForward() {
  if (!walk_active_) return false;
  if (walk_cursor_ == walk_newest_ || capacity_ == 0) {
    walk_active_ = false;
  } else {
    walk_cursor_ = walk_cursor_ + 1 >= capacity_ ? 0 : walk_cursor_ + 1;
  }
  return walk_active_;
}

TFIFO* FirstFIFO() {
  // The cast holds because only the TFIFO constructor links objects into Rings.
  return static_cast<TFIFO*>(Rings);
}
