// TFIFO: a ring of fixed-size records. Pushing writes the next record; when the ring is full a push
// overwrites the oldest one. Records are read by index or walked from the oldest or the newest record in
// either direction. The trace rings and the sample memories of the delay blocks derive from it.
//
// The record block comes from the kernel's memory hooks. A ring without a block (capacity or record size
// 0, or a failed allocation) answers false or nullptr to every push and read. Every ring is linked at the
// end of one global list of rings while it exists.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/object_queue.h"

class TFIFO : public TObjQueue {
 public:
  TFIFO(int32_t record_size, uint32_t capacity);
  ~TFIFO() override;
  TFIFO(const TFIFO&) = delete;
  TFIFO& operator=(const TFIFO&) = delete;

  // A new ring of this ring's class with another record size and capacity.
  virtual std::unique_ptr<TFIFO> CreateLike(int32_t record_size, uint32_t capacity) const;
  // Empties the ring and zeroes the whole block.
  virtual void Clear();

  uint32_t Capacity() const { return capacity_; }
  uint32_t FillCount() const { return fill_count_; }
  int32_t RecordSize() const { return record_size_; }
  uint32_t WriteIndex() const { return write_index_; }
  uint32_t BlockSize() const { return block_size_; }
  bool BlockPresent() const { return block_present_; }
  bool IsFull() const { return fill_count_ == capacity_; }
  bool WalkActive() const { return walk_active_; }
  uint32_t WalkCursor() const { return walk_cursor_; }

  uint8_t* RecordAt(uint32_t index);        // nullptr without block or at or beyond the capacity
  uint8_t* FilledRecordAt(uint32_t index);  // also nullptr above the fill count
  bool Push(const void* source);            // copies one record in
  // Replaces the whole block with an image of it (block size bytes) and sets the write index and fill
  // count. Refused (false, ring unchanged) without block, for a short image, or for indexes that no
  // sequence of pushes gives: a fill count above the capacity, a write index not below it, or a ring that
  // is not full whose write index differs from its fill count.
  bool RestoreImage(const uint8_t* image, uint32_t size, uint32_t write_index, uint32_t fill_count);
  bool GetAt(void* destination, uint32_t index);
  bool LastIndex(uint32_t& index) const;  // index of the newest record
  bool NextIndex(uint32_t& index) const;  // the next newer index; unchanged on false

  bool BeginWalk(bool from_newest);
  void SetWalk(uint32_t oldest, uint32_t newest, bool from_newest);
  uint8_t* CurrentRecord();  // nullptr (and the walk ends) when there is none
  bool StepBack();           // to the next older record; false at the oldest end
  bool StepForward();        // to the next newer record; false at the newest end

 private:
  uint8_t* records_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t fill_count_ = 0;
  int32_t record_size_ = 0;
  uint32_t write_index_ = 0;
  uint32_t block_size_ = 0;
  bool block_present_ = false;
  uint32_t walk_oldest_ = 0;
  uint32_t walk_newest_ = 0;
  uint32_t walk_cursor_ = 0;
  bool walk_active_ = false;
};

// Head of the global list of rings (oldest ring first); walk it with Next().
TFIFO* FirstFIFO();
