// The ring of a record store: a 256-byte header followed by a fixed number of fixed-size records, all in
// one byte buffer (the store node's value, saved with the configuration). The layout is a stored format,
// written and read byte by byte, least significant byte first:
//
//   0 header size (2, always 256)   2 layout version (1, 1)   3 zero (1)   4 newest time (4, signed)
//   8 record size (4)   12 records held (4)   16 newest slot (4, 0 when empty)
//   20 103 field offsets (2 each)   226 acknowledged time A (4)   230 acknowledged time B (4)   234 zero (8)
//   242 kept as found (14)
//
// Slot s (1..capacity) starts at 256 + (s - 1) x record size. A ring borrows the buffer and the field
// list; it owns neither:
//
//   TZCARing ring(buffer, fields, 10);
//   ring.Prepare(false);                    // validates or rebuilds the buffer
//   ring.Add(2, now, source);               // one reading, newer than the newest
//   int slot = ring.RecordBefore(t);        // newest reading older than t
//   double v = ring.FieldAsDouble(slot, 4);
//
// Times are seconds since 2000-01-01 UTC and strictly increase from the oldest slot to the newest; a
// buffer that breaks that (or whose count or newest slot is out of range) is rebuilt empty by Prepare,
// which says so, so that the time queries may search by halves.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "resources/period_clock.h"
#include "resources/store/zca_fields.h"

inline constexpr uint32_t kZCAHeaderSize = 256;
inline constexpr uint8_t kZCALayoutVersion = 1;
inline constexpr int kZCACapacityMin = 5;
inline constexpr int kZCACapacityMax = 100000;
// The largest store buffer: the capacity is lowered so that header and records fit (a record of 103
// text fields takes 3,296 bytes, which would ask for 330 MB at the full capacity).
inline constexpr uint32_t kZCAStoreBytesMax = 64u << 20;
// Strings take a length byte and at most 31 characters.
inline constexpr size_t kZCATextMax = 31;

// The capacity clamped to least..100,000 and to what fits kZCAStoreBytesMax with the record size. A ring
// takes any capacity from 1; the store's capacity property is clamped from 5 (ClampZCACapacity).
int FitZCACapacity(int64_t value, int least, uint32_t record_size);
int ClampZCACapacity(int64_t value, uint32_t record_size);

// Byte offsets of fields 1..103 in a record (0 above the count) and the record size.
struct TZCARecordLayout {
  uint16_t Offsets[kZCAFieldMax] = {};
  uint32_t RecordSize = 0;
};
TZCARecordLayout ZCARecordLayout(const TZCAFieldList& fields);

// What gives the value of a data field at a reading. Quality starts at 0; 1 not guaranteed, 2 occasionally
// bad, 3 or more bad.
class TZCAValueSource {
 public:
  virtual void FieldValue(std::string_view name, int index, TZODValue& value, uint8_t& quality) = 0;

 protected:
  ~TZCAValueSource() = default;
};

// How Prepare found the buffer.
enum class TZCAPrepared : uint8_t {
  kValid,    // header, layout, length and ring order held: the readings are kept
  kRebuilt,  // layout or length did not match the field list and capacity (or a reset was asked): empty
  kRepaired  // the header's count, newest slot, newest time or the time order was broken: rebuilt empty
};

// A reading's field n at slot s and its value, as the queries answer it (all 0 when none).
struct TZCANearValue {
  int32_t Time = 0;
  double Value = 0;
  int32_t Slot = 0;
};

class TZCARing {
 public:
  TZCARing(TBuffer& buffer, const TZCAFieldList& fields, int capacity)
      : buffer_(buffer), fields_(fields), capacity_(capacity) {}

  // Checks the buffer against the list and capacity, rebuilding it empty when it does not hold; with reset
  // it is always rebuilt.
  TZCAPrepared Prepare(bool reset);
  // Empties the ring (count, newest slot, newest time and both acknowledged times 0).
  void Clear();
  // The capacity change: the readings are put in time order, the oldest dropped when they no longer fit,
  // and the buffer resized to the new capacity (FitZCACapacity from 1). The buffer must have been prepared.
  void ChangeCapacity(int capacity);

  int Capacity() const { return capacity_; }
  uint32_t RecordSize() const;
  int Count() const;
  int NewestSlot() const;
  int32_t NewestTime() const;
  bool Full() const { return Count() >= capacity_; }
  int32_t AckTime(int center) const;  // center 0 (A) or 1 (B)
  void SetAckTime(int center, int32_t time);

  // Adds one reading of the kind at the time (> the newest time, else false). Field 1 is the time, 2 the
  // kind, 3 the highest quality the source gave; "LocalTime" Date fields take the local time of the clock.
  bool Add(uint8_t kind, int32_t time, TZCAValueSource& source,
           const TPeriodClock& clock = KernelPeriodClock());

  // ---- navigation (slots 1..capacity; 0 is none)
  int NextSlot(int slot) const { return slot >= capacity_ ? 1 : slot + 1; }
  int OldestSlot() const;
  bool NextNewerSlot(int& slot) const;
  bool NextOlderSlot(int& slot) const;
  int32_t RecordTime(int slot) const;
  int32_t OldestRecordTime() const { return RecordTime(OldestSlot()); }

  // ---- time queries
  int RecordBefore(int32_t t) const;      // newest reading with time < t
  int RecordAfter(int32_t t) const;       // oldest reading with time > t
  int FirstRecordAfter(int32_t t) const;  // as RecordAfter, 0 when t is not below the newest time
  // The same walks reading slot by slot, newest to oldest: the reference the searches are measured on.
  int RecordBeforeLinear(int32_t t) const;
  double FieldAsDouble(int slot, int n) const;
  // Str31 and Str255 fields; empty for another type or a slot out of range.
  std::string_view FieldText(int slot, int n) const;
  TZCANearValue ValueNear(int32_t t, bool inclusive, bool after, int n) const;
  TZCANearValue NextValue(int slot, int n) const;
  // The change of field n between the newest readings at or before t1 and t2 (the oldest reading standing
  // in for t1 when none is that old); false when there is no reading at or before t2 newer than t1.
  bool FieldDelta(int32_t t1, int32_t t2, int n, double& out) const;

 private:
  const uint8_t* Field(int slot, int n) const;
  uint8_t* MutableField(int slot, int n);
  void SetHeaderCounts(int count, int newest, int32_t newest_time);
  // The slot of the i-th reading from the oldest (0-based); the ring must hold more than i readings.
  int SlotAt(int i) const;
  // How many readings (from the oldest) have a time below t.
  int CountBelow(int32_t t) const;
  bool RingOrderHolds() const;
  void Rebuild(const TZCARecordLayout& layout);
  void StoreValue(uint8_t* at, uint8_t type, const TZODValue& value);

  TBuffer& buffer_;
  const TZCAFieldList& fields_;
  int capacity_;
};
