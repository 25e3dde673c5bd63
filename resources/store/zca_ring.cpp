/*
 * Keeps records of equal size in one byte buffer, used as a ring behind a header. Prepare has to
 * run before records are added: it fits the capacity and checks or rebuilds the header, through
 * which Field finds a value. Add writes after the newest slot and, once the ring is full, over the
 * oldest. Slots count from 1 and may wrap, so the binary search works in order of age through
 * SlotAt. It relies on strictly rising times, which Add enforces and RingOrderHolds verifies.
 */
#include "resources/store/zca_ring.h"

#include <algorithm>
#include <cstring>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

// Header field offsets.
constexpr uint32_t kHdrSize = 0;
constexpr uint32_t kHdrVersion = 2;
constexpr uint32_t kHdrZero = 3;
constexpr uint32_t kHdrNewestTime = 4;
constexpr uint32_t kHdrRecordSize = 8;
constexpr uint32_t kHdrCount = 12;
constexpr uint32_t kHdrNewestSlot = 16;
// One 16-bit offset for each possible field: 103 * 2 = 206 bytes, so the table ends at 226, where
// the two 4-byte times of AckTime follow up to 234.
constexpr uint32_t kHdrOffsets = 20;
constexpr uint32_t kHdrAck = 226;
constexpr uint32_t kHdrReserved = 234;

// Joins the bytes one by one, lowest first, so the stored form does not depend on the host's byte
// order and p need not be aligned. Packed records need this: a Double may start at offset 6.
uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t LoadU16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
void SaveU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void SaveU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint64_t LoadU64(const uint8_t* p) {
  return uint64_t(LoadU32(p)) | uint64_t(LoadU32(p + 4)) << 32;
}
void SaveU64(uint8_t* p, uint64_t v) {
  SaveU32(p, uint32_t(v));
  SaveU32(p + 4, uint32_t(v >> 32));
}
double LoadDouble(const uint8_t* p) {
  uint64_t bits = LoadU64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
void SaveDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  SaveU64(p, bits);
}

// A "yyyymmddhhmmss" text (UTC) and, for a stamp, ".mmm": seconds since 2000 with their fraction.
constexpr int kDateFormatDigits = 8;

}  // namespace

// The byte limit gives way to least, but kZCACapacityMax does not. If the records are so large
// that fit is 0, a least of 1 still yields one record. least must not exceed kZCACapacityMax, or
// std::clamp gets an invalid range.
int FitZCACapacity(int64_t value, int least, uint32_t record_size) {
  int64_t fit = record_size == 0 ? kZCACapacityMax : (kZCAStoreBytesMax - kZCAHeaderSize) / record_size;
  int64_t top = std::min<int64_t>(kZCACapacityMax, std::max<int64_t>(least, fit));
  return int(std::clamp<int64_t>(value, least, top));
}

int ClampZCACapacity(int64_t value, uint32_t record_size) {
  return FitZCACapacity(value, kZCACapacityMin, record_size);
}

// Fields are packed without padding. Class 16 gets the offsets 0, 4, 5, 6 and 14 and a record size
// of 22. A field whose type takes 0 bytes shares its offset with the field after it.
TZCARecordLayout ZCARecordLayout(const TZCAFieldList& fields) {
  TZCARecordLayout layout;
  uint32_t offset = 0;
  for (size_t n = 0; n < fields.size() && n < size_t(kZCAFieldMax); ++n) {
    layout.Offsets[n] = uint16_t(offset);
    offset += uint32_t(ZCATypeRecordBytes(fields[n].Type));
  }
  layout.RecordSize = offset;
  return layout;
}

// Like the other header readers, answers 0 while the buffer is too short to hold a header.
uint32_t TZCARing::RecordSize() const {
  return buffer_.Size() < kZCAHeaderSize ? 0 : LoadU32(buffer_.Data() + kHdrRecordSize);
}
int TZCARing::Count() const {
  return buffer_.Size() < kZCAHeaderSize ? 0 : int(LoadU32(buffer_.Data() + kHdrCount));
}
int TZCARing::NewestSlot() const {
  return buffer_.Size() < kZCAHeaderSize ? 0 : int(LoadU32(buffer_.Data() + kHdrNewestSlot));
}
int32_t TZCARing::NewestTime() const {
  return buffer_.Size() < kZCAHeaderSize ? 0 : int32_t(LoadU32(buffer_.Data() + kHdrNewestTime));
}
int32_t TZCARing::AckTime(int center) const {
  if (buffer_.Size() < kZCAHeaderSize || center < 0 || center > 1) return 0;
  return int32_t(LoadU32(buffer_.Data() + kHdrAck + 4 * uint32_t(center)));
}
void TZCARing::SetAckTime(int center, int32_t time) {
  if (buffer_.Size() < kZCAHeaderSize || center < 0 || center > 1) return;
  SaveU32(buffer_.Data() + kHdrAck + 4 * uint32_t(center), uint32_t(time));
}

// Does not check the buffer, so the caller must know that a header exists. The three values
// describe one state and have to change together.
void TZCARing::SetHeaderCounts(int count, int newest, int32_t newest_time) {
  uint8_t* h = buffer_.Data();
  SaveU32(h + kHdrCount, uint32_t(count));
  SaveU32(h + kHdrNewestSlot, uint32_t(newest));
  SaveU32(h + kHdrNewestTime, uint32_t(newest_time));
}

// Loses all records and both AckTime values. capacity_ must already be fitted to the record size,
// as Prepare does, because the buffer size is computed from it.
void TZCARing::Rebuild(const TZCARecordLayout& layout) {
  uint32_t size = kZCAHeaderSize + layout.RecordSize * uint32_t(capacity_);
  if (!buffer_.Resize(size, true)) {
    buffer_.Clear();
    return;
  }
  std::memset(buffer_.Data(), 0, size);
  uint8_t* h = buffer_.Data();
  SaveU16(h + kHdrSize, uint16_t(kZCAHeaderSize));
  h[kHdrVersion] = kZCALayoutVersion;
  SaveU32(h + kHdrRecordSize, layout.RecordSize);
  for (int n = 0; n < kZCAFieldMax; ++n) SaveU16(h + kHdrOffsets + 2 * uint32_t(n), layout.Offsets[n]);
}

TZCAPrepared TZCARing::Prepare(bool reset) {
  const TZCARecordLayout layout = ZCARecordLayout(fields_);
  // Fitted first, because both the size comparison below and Rebuild use the result.
  capacity_ = FitZCACapacity(capacity_, 1, layout.RecordSize);
  const uint8_t* h = buffer_.Data();
  // The size test stands before the header reads, which need those bytes to exist. Sizes and
  // offsets are compared, not names or types, so swapping two Double fields keeps the records.
  bool layout_kept = !reset && buffer_.Size() >= kZCAHeaderSize && LoadU16(h + kHdrSize) == kZCAHeaderSize &&
                     h[kHdrVersion] == kZCALayoutVersion &&
                     LoadU32(h + kHdrRecordSize) == layout.RecordSize &&
                     buffer_.Size() == kZCAHeaderSize + layout.RecordSize * uint32_t(capacity_);
  for (int n = 0; layout_kept && n < kZCAFieldMax; ++n)
    layout_kept = LoadU16(h + kHdrOffsets + 2 * uint32_t(n)) == layout.Offsets[n];
  if (!layout_kept) {
    Rebuild(layout);
    return TZCAPrepared::kRebuilt;
  }
  // The layout fits here, so only the order of the records can still be wrong; in that case they
  // are dropped.
  if (RingOrderHolds()) return TZCAPrepared::kValid;
  Rebuild(layout);
  return TZCAPrepared::kRepaired;
}

// Count and newest slot in range, not full only while unwrapped, every time positive and increasing
// from the oldest to the newest, the header's newest time that of the newest slot.
bool TZCARing::RingOrderHolds() const {
  const int count = Count();
  const int newest = NewestSlot();
  if (count < 0 || count > capacity_ || newest < 0 || newest > capacity_) return false;
  if (count == 0) return newest == 0 && NewestTime() == 0;
  // With capacity 5 and count 3 the newest slot must be 3. With count 5 it may be any of 1 to 5. A
  // record under 4 bytes has no room for its time.
  if (newest == 0 || (count < capacity_ && newest != count) || RecordSize() < 4) return false;
  int32_t previous = 0;
  for (int i = 0; i < count; ++i) {
    int32_t t = RecordTime(SlotAt(i));
    // previous starts at 0, so this one test also rejects a first time that is zero or negative.
    if (t <= previous) return false;
    previous = t;
  }
  return previous == NewestTime();
}

void TZCARing::Clear() {
  if (buffer_.Size() < kZCAHeaderSize) return;
  // The record bytes stay, but a count of 0 hides them from the searches. A newest time of 0 lets
  // Add accept any positive time again.
  SetHeaderCounts(0, 0, 0);
  SetAckTime(0, 0);
  SetAckTime(1, 0);
}

void TZCARing::ChangeCapacity(int capacity) {
  const uint32_t rs = RecordSize();
  // There are no records to move yet, so only the capacity is noted for the next Prepare.
  if (buffer_.Size() < kZCAHeaderSize || rs == 0) {
    capacity_ = FitZCACapacity(capacity, 1, rs);
    return;
  }
  const int m = FitZCACapacity(capacity, 1, rs);
  int count = Count();
  int newest = NewestSlot();
  int32_t newest_time = NewestTime();
  uint8_t* records = buffer_.Data() + kZCAHeaderSize;
  // With capacity 5 and newest slot 2 the age order is 3, 4, 5, 1, 2; the rotation makes it 1 to
  // 5. A larger ring would otherwise have its empty slots in the middle.
  if (newest < count) {
    // Wrapped: the slots after the newest hold the oldest readings; put them first.
    std::rotate(records, records + size_t(newest) * rs, records + size_t(capacity_) * rs);
    newest = capacity_;
  }
  if (m < count) {
    // Drops the oldest readings. From 5 to 3 slots, the records 3 to 5 move to 1 to 3. The ranges
    // can overlap, hence memmove.
    std::memmove(records, records + size_t(count - m) * rs, size_t(m) * rs);
    count = newest = m;
  }
  const uint32_t size = kZCAHeaderSize + rs * uint32_t(m);
  // Resize keeps the bytes up to the smaller size; the read position it resets is not used here.
  if (!buffer_.Resize(size, true)) return;
  // Slots past the readings are empty.
  const uint32_t used = kZCAHeaderSize + rs * uint32_t(count);
  // Data() is called again because resizing may have moved the buffer, which makes the earlier
  // records pointer unusable.
  std::memset(buffer_.Data() + used, 0, size - used);
  capacity_ = m;
  // The newest reading survives any change of size, as m is at least 1, so its time is written
  // back as read.
  SetHeaderCounts(count, newest, newest_time);
}

const uint8_t* TZCARing::Field(int slot, int n) const {
  const uint32_t rs = RecordSize();
  // The slot is checked against the capacity and not the count, because Add has to reach slots
  // that are still empty. For class 16, field 4 of slot 2 lies 22 + 6 = 28 bytes behind the
  // header.
  if (slot < 1 || slot > capacity_ || n < 1 || n > int(fields_.size()) || rs == 0) return nullptr;
  const uint32_t at =
      kZCAHeaderSize + uint32_t(slot - 1) * rs + LoadU16(buffer_.Data() + kHdrOffsets + 2 * uint32_t(n - 1));
  if (at + uint32_t(ZCATypeRecordBytes(fields_[size_t(n - 1)].Type)) > buffer_.Size()) return nullptr;
  return buffer_.Data() + at;
}
uint8_t* TZCARing::MutableField(int slot, int n) {
  return const_cast<uint8_t*>(Field(slot, n));
}

int TZCARing::OldestSlot() const {
  const int count = Count();
  if (count == 0) return 0;
  // Until the ring is full it has not wrapped, so slot 1 is the oldest. After that the oldest is
  // the one Add will overwrite next.
  return count < capacity_ ? 1 : NextSlot(NewestSlot());
}
int TZCARing::SlotAt(int i) const {
  const int oldest = OldestSlot();
  // i counts from 0 at the oldest and must be below the count. With capacity 5 and oldest slot 3,
  // i = 2 gives 4 % 5 + 1 = 5 and i = 3 gives 5 % 5 + 1 = 1.
  return (oldest - 1 + i) % capacity_ + 1;
}

bool TZCARing::NextNewerSlot(int& slot) const {
  const int count = Count();
  if (count < capacity_) {
    if (slot >= count) return false;
    ++slot;
    return true;
  }
  const int newest = NewestSlot();
  // In a full ring the walk ends at the newest slot, not at the highest number.
  if (newest == 0 || slot == newest) return false;
  slot = slot >= capacity_ ? 1 : slot + 1;
  return true;
}

bool TZCARing::NextOlderSlot(int& slot) const {
  if (Count() < capacity_) {
    if (slot <= 1) return false;
    --slot;
    return true;
  }
  const int older = slot <= 1 ? capacity_ : slot - 1;
  // Stepping back onto the newest slot means that slot was the oldest, so the walk stops and slot
  // keeps its value.
  if (older == NewestSlot()) return false;
  slot = older;
  return true;
}

int32_t TZCARing::RecordTime(int slot) const {
  const uint8_t* f = Field(slot, 1);
  return f ? int32_t(LoadU32(f)) : 0;
}

// Binary search by age for the number of records earlier than t. With the times 10, 20 and 30, t =
// 20 gives 1 and t = 25 gives 2. The result is also the SlotAt index of the first record not
// earlier than t.
int TZCARing::CountBelow(int32_t t) const {
  int lo = 0;
  int hi = Count();
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (RecordTime(SlotAt(mid)) < t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int TZCARing::RecordBefore(int32_t t) const {
  const int below = CountBelow(t);
  return below == 0 ? 0 : SlotAt(below - 1);
}

// Walks back from the newest record and stops at the first time below t. On an ordered ring this
// gives the slot RecordBefore finds.
int TZCARing::RecordBeforeLinear(int32_t t) const {
  int slot = NewestSlot();
  if (Count() == 0) return 0;
  do {
    if (RecordTime(slot) < t) return slot;
  } while (NextOlderSlot(slot));
  return 0;
}

int TZCARing::RecordAfter(int32_t t) const {
  // Nothing can be later, and t + 1 below would overflow.
  if (t == INT32_MAX) return 0;
  // Counting the times below t + 1 counts those up to t, so a record at exactly t is passed over:
  // with 10, 20 and 30, t = 20 leads to the record at 30.
  const int not_above = CountBelow(t + 1);
  return not_above >= Count() ? 0 : SlotAt(not_above);
}

int TZCARing::FirstRecordAfter(int32_t t) const {
  if (Count() == 0 || t >= NewestTime() || OldestRecordTime() <= 0) return 0;
  return RecordAfter(t);
}

double TZCARing::FieldAsDouble(int slot, int n) const {
  const uint8_t* f = Field(slot, n);
  if (!f) return 0;
  switch (fields_[size_t(n - 1)].Type) {
    case kZCABoolean:
    case kZCAByte:
      return f[0];
    case kZCAInteger:
    case kZCADate:
    case kZCAZDate:
      return int32_t(LoadU32(f));
    case kZCADouble:
    case kZCADateTime:
      return LoadDouble(f);
    case kZCAStr31:
    case kZCAStr255:
      // Text fields are converted from their stored text; types without a numeric reading end in
      // the default case as 0.
      return StrToFloat(FieldText(slot, n));
    default:
      return 0;
  }
}

std::string_view TZCARing::FieldText(int slot, int n) const {
  const uint8_t* f = Field(slot, n);
  if (!f) return {};
  const uint8_t type = fields_[size_t(n - 1)].Type;
  if (type != kZCAStr31 && type != kZCAStr255) return {};
  // The first byte is the length. Capping it keeps a damaged length from reaching past the text.
  // The view points into the buffer and is valid only until the buffer changes.
  return std::string_view(reinterpret_cast<const char*>(f + 1), std::min<size_t>(f[0], kZCATextMax));
}

TZCANearValue TZCARing::ValueNear(int32_t t, bool inclusive, bool after, int n) const {
  TZCANearValue out;
  if (t <= 0 || n < 1 || n > int(fields_.size())) return out;
  // Times are whole numbers, so moving t by 1 turns the strict searches into inclusive ones. With
  // 10, 20 and 30, looking back from 20 finds 20 when inclusive and 10 otherwise.
  const int slot = after ? RecordAfter(inclusive ? t - 1 : t) : RecordBefore(inclusive ? t + 1 : t);
  if (slot == 0) return out;
  out = {RecordTime(slot), FieldAsDouble(slot, n), slot};
  return out;
}

// slot is a local copy, so the caller continues from the slot in the result.
TZCANearValue TZCARing::NextValue(int slot, int n) const {
  TZCANearValue out;
  if (n < 1 || n > int(fields_.size()) || !NextNewerSlot(slot)) return out;
  out = {RecordTime(slot), FieldAsDouble(slot, n), slot};
  return out;
}

bool TZCARing::FieldDelta(int32_t t1, int32_t t2, int n, double& out) const {
  out = 0;
  if (t1 >= t2 || t1 <= 0 || t2 <= 0 || n <= kZCAStepFieldCount || n > int(fields_.size())) return false;
  const int later = RecordBefore(t2 == INT32_MAX ? t2 : t2 + 1);
  // Without a reading after t1 and up to t2 there is no change to report.
  if (later == 0 || RecordTime(later) <= t1) return false;
  int earlier = RecordBefore(t1 + 1);
  // If nothing was recorded up to t1, the oldest reading serves as the start. With the times 10,
  // 20 and 30, t1 = 15 and t2 = 30 subtract the value at 10 from that at 30; t1 = 5 also starts at
  // 10.
  if (earlier == 0) earlier = OldestSlot();
  out = FieldAsDouble(later, n) - FieldAsDouble(earlier, n);
  return true;
}

void TZCARing::StoreValue(uint8_t* at, uint8_t type, const TZODValue& value) {
  switch (type) {
    case kZCABoolean:
      at[0] = ValueAsBool(value) ? 1 : 0;
      break;
    case kZCAByte:
      // Limits instead of wrapping: 300 is stored as 255 and -1 as 0.
      at[0] = uint8_t(std::clamp<int32_t>(ValueAsLong(value), 0, 255));
      break;
    case kZCAInteger:
      SaveU32(at, uint32_t(ValueAsLong(value)));
      break;
    case kZCADouble:
      SaveDouble(at, ValueAsDouble(value));
      break;
    case kZCAStr31:
    case kZCAStr255: {
      std::string text = ValueAsStr(value);
      const size_t n = std::min(text.size(), kZCATextMax);
      at[0] = uint8_t(n);
      std::memcpy(at + 1, text.data(), n);
      // The slot may have held an older record, so the rest of the text area is cleared.
      std::memset(at + 1 + n, 0, kZCATextMax - n);
      break;
    }
    case kZCADate:
    case kZCAZDate:
      SaveU32(at, uint32_t(ParseDateTime(ValueAsStr(value), kDateFormatDigits)));
      break;
    case kZCADateTime:
      SaveDouble(at, ParseStampText(ValueAsStr(value)));
      break;
    default:
      break;
  }
}

// The time must be later than the newest one, which keeps the order the binary search depends on;
// in an empty ring it must be positive. The fields must start with the three step fields, since
// positions 1 to 3 are written directly.
bool TZCARing::Add(uint8_t kind, int32_t time, TZCAValueSource& source, const TPeriodClock& clock) {
  if (buffer_.Size() < kZCAHeaderSize || RecordSize() == 0 || time <= NewestTime()) return false;
  const int count = Count();
  const int target = NextSlot(NewestSlot());
  SaveU32(MutableField(target, 1), uint32_t(time));
  MutableField(target, 2)[0] = kind;
  uint8_t highest = 0;
  for (int n = kZCAStepFieldCount + 1; n <= int(fields_.size()); ++n) {
    const TZCAFieldDescriptor& f = fields_[size_t(n - 1)];
    uint8_t* at = MutableField(target, n);
    // Types without record bytes are skipped before the source is asked for a value.
    if (!at || ZCATypeRecordBytes(f.Type) == 0) continue;
    // A Date field of this name is computed from the record time and the clock's shift. The source
    // is not asked, so it adds nothing to the quality.
    if (f.Type == kZCADate && SameText(f.Name, "LocalTime")) {
      SaveU32(at, uint32_t(time + clock.LocalShift(time)));
      continue;
    }
    TZODValue value;
    uint8_t quality = 0;
    source.FieldValue(f.Name, n, value, quality);
    StoreValue(at, f.Type, value);
    highest = std::max(highest, quality);
  }
  // StepLevel gets the highest quality reported: 0, 2 and 1 give 2. It can be written only after
  // the loop.
  MutableField(target, 3)[0] = highest;
  // Written last, so the header names the record as newest only when its fields are filled. While
  // the ring fills, target is count + 1 and the count grows; once full, target is at most the
  // count, which then stays.
  SetHeaderCounts(std::max(count, target), target, time);
  return true;
}
