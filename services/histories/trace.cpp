/*
 * Packs samples into bytes, pushes them into the ring and reads them back along three paths: a
 * time window walked with a cursor, a neighbour looked up by exact time, and indexes that name
 * slots directly. Positions count from the oldest record and go through SlotOf, while an index is
 * a slot plus one, so the two differ once the ring has wrapped. SelectTimeWindow has to run before
 * the cursor reads, since it places the walk and sets the direction that Advance follows. The
 * digital and analog classes add typed appends and reads, and call the base readers to blank their
 * results on failure.
 */
#include "services/histories/trace.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

// Header offsets of the trace file image.
constexpr uint32_t kHeadCheck = 0;
// The fields are packed without padding, so a 32-bit field such as the capacity at 6 is unaligned
// and goes through ReadU32 and WriteU32 instead of a cast pointer. The last field ends before byte
// 30; the rest of the header stays zero.
constexpr uint32_t kHeadVersion = 4;
constexpr uint32_t kHeadKind = 5;
constexpr uint32_t kHeadCapacity = 6;
constexpr uint32_t kHeadRecordSize = 10;
constexpr uint32_t kHeadRingSize = 14;
constexpr uint32_t kHeadWriteIndex = 18;
constexpr uint32_t kHeadFillCount = 22;
constexpr uint32_t kHeadLastTime = 26;

uint32_t ReadU32(const uint8_t* p) {
  // Each byte is widened before its shift: a plain uint8_t would be promoted to int, and a top
  // byte of 0x80 or more shifted by 24 would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t x) {
  p[0] = static_cast<uint8_t>(x);
  p[1] = static_cast<uint8_t>(x >> 8);
  p[2] = static_cast<uint8_t>(x >> 16);
  p[3] = static_cast<uint8_t>(x >> 24);
}

// Serves records of each kind, because the layouts agree on the flag in byte 0 and the time in
// bytes 1 to 4.
int32_t RecordTime(const uint8_t* record) {
  return static_cast<int32_t>(ReadU32(record + 1));
}

}  // namespace

void EncodeDigitalRecord(const TTraceDigitalRecord& record, uint8_t* bytes) {
  bytes[0] = record.Flag;
  WriteU32(bytes + 1, static_cast<uint32_t>(record.Time));
  // Any non-zero value is stored as 1, so a Value of 5 reads back as 1.
  bytes[5] = record.Value != 0 ? 1 : 0;
}

TTraceDigitalRecord DecodeDigitalRecord(const uint8_t* bytes) {
  return TTraceDigitalRecord{bytes[0], RecordTime(bytes), bytes[5]};
}

void EncodeAnalogRecord(const TTraceAnalogRecord& record, uint8_t* bytes) {
  bytes[0] = record.Flag;
  WriteU32(bytes + 1, static_cast<uint32_t>(record.Time));
  // The double travels as its bit pattern, low word in bytes 5 to 8 and high word in 9 to 12, so
  // decoding returns the same bits without rounding.
  const auto bits = std::bit_cast<uint64_t>(record.Value);
  WriteU32(bytes + 5, static_cast<uint32_t>(bits));
  WriteU32(bytes + 9, static_cast<uint32_t>(bits >> 32));
}

TTraceAnalogRecord DecodeAnalogRecord(const uint8_t* bytes) {
  const uint64_t bits = static_cast<uint64_t>(ReadU32(bytes + 5)) | static_cast<uint64_t>(ReadU32(bytes + 9))
                                                                        << 32;
  return TTraceAnalogRecord{bytes[0], RecordTime(bytes), std::bit_cast<double>(bits)};
}

std::string DigitalValueText(bool value) {
  return value ? "True" : "False";
}

std::string AnalogValueText(double value) {
  return CutText(FloatToStr(value), kTraceSampleTextMax);
}

// ---- TTrace

std::unique_ptr<TTrace> TTrace::Create(TNod* owner, uint32_t capacity, uint8_t kind) {
  if (kind == kTraceKindDigital) return std::make_unique<TTraceDigital>(owner, capacity);
  if (kind == kTraceKindAnalog) return std::make_unique<TTraceAnalog>(owner, capacity);
  // The text kind also ends here although its record size is defined, so a caller has to handle
  // nullptr.
  return nullptr;
}

TTrace::TTrace(TNod* owner, uint32_t capacity, uint8_t kind, int32_t record_size)
    : TFIFO(record_size, capacity) {
  // A ring whose storage could not be had keeps no owner, kind or declared capacity.
  if (!BlockPresent()) return;
  kind_ = kind;
  declared_capacity_ = capacity;
  owner_ = owner;
}

uint32_t TTrace::SlotOf(uint32_t position) const {
  // In a full ring the next slot to be written holds the oldest record; before that the records
  // start at slot 0. With capacity 5 and write index 3, position 0 is slot 3, and position 2 gives
  // 5, which wraps to slot 0. The 64-bit sum cannot overflow before the wrap.
  const uint32_t oldest = IsFull() ? WriteIndex() : 0;
  const uint64_t slot = static_cast<uint64_t>(oldest) + position;
  return static_cast<uint32_t>(slot >= Capacity() ? slot - Capacity() : slot);
}

int32_t TTrace::TimeAt(uint32_t slot) {
  const uint8_t* record = RecordAt(slot);
  return record != nullptr ? RecordTime(record) : 0;
}

bool TTrace::AppendRecord(int32_t time, const uint8_t* bytes) {
  if (GetUptime() <= kTraceWarmUpSecs) return false;
  last_sample_time_ = time;
  const uint32_t n = SampleCount();
  // Only a strictly later time is stored, because the searches stop at the first record past their
  // target and rely on rising times. After a record at 100, another at 100 or 90 is refused with
  // false; an empty ring has nothing to compare with.
  if (n != 0 && time <= TimeAt(SlotOf(n - 1))) return false;
  return Push(bytes);
}

int32_t TTrace::OldestSampleTime() {
  if (SampleCount() == 0 || (!IsDigital() && !IsAnalog())) return 0;
  return TimeAt(SlotOf(0));
}

int32_t TTrace::StepsSinceLastSample() {
  if (SampleCount() == 0) return -2;
  // The step is cut to whole seconds first, so 0.5 becomes 0 and answers -1, which also keeps zero
  // out of the division below.
  const auto step = static_cast<int32_t>(step_);
  if (step <= 0) return -1;
  const int32_t now = NowLocal();
  // A clock behind the last sample counts as no step elapsed. Otherwise, with a step of 60 and a
  // last sample 150 seconds ago, the answer is 2; in a ring of 100 slots a long pause stops at 99.
  if (now < last_sample_time_) return 0;
  const int64_t steps = (static_cast<int64_t>(now) - last_sample_time_) / step;
  return static_cast<int32_t>(std::clamp<int64_t>(steps, 0, static_cast<int64_t>(Capacity()) - 1));
}

// For stored times 10, 20, 30, 40 and the interval 15 to 35, the inside mode selects 20 and 30,
// and the bounded mode selects 10 to 40, adding the nearest record on each side. In the inside
// mode `from` itself is excluded and `to` is included.
bool TTrace::SelectTimeWindow(int32_t from, int32_t to, uint8_t direction, uint8_t mode) {
  const uint32_t n = SampleCount();
  window_count_ = 0;
  if (n == 0) return false;
  // One walk from the oldest record over the two contiguous runs of the ring, reading only the times.
  const uint32_t oldest = IsFull() ? WriteIndex() : 0;
  const int32_t size = RecordSize();
  uint32_t first = 0;
  uint32_t last = n - 1;
  bool first_found = false;
  uint32_t position = 0;
  for (uint32_t run = 0; run < 2 && position < n; ++run) {
    // The first run goes from the oldest slot towards the end of the storage, the second from slot
    // 0 up to the oldest. A ring that is not yet full has its oldest record in slot 0 and ends
    // after the first run, when position reaches n.
    const uint32_t start = run == 0 ? oldest : 0;
    const auto end =
        run == 0 ? static_cast<uint32_t>(std::min<uint64_t>(Capacity(), uint64_t{oldest} + n)) : oldest;
    const uint8_t* record = RecordAt(start);
    bool done = false;
    for (uint32_t slot = start; slot < end && position < n; ++slot, ++position, record += size) {
      const int32_t t = RecordTime(record);
      if (mode == kTraceWindowBounded) {
        if (t <= from) {
          // Moves on with each record not after `from`, so it ends on the latest of them; when
          // there is none it stays at position 0.
          first = position;
        } else if (t >= to) {
          last = position;
          done = true;
        }
      } else if (!first_found) {
        if (t > from) {
          first_found = true;
          first = position;
          // When the first record after `from` is already at or past `to`, it becomes the whole
          // window: times 10 and 40 with the interval 15 to 30 select 40 alone. Callers that need
          // strict limits must compare the times themselves.
          if (t >= to) {
            last = position;
            done = true;
          }
        }
      } else if (t > to) {
        last = position - 1;
        done = true;
      }
      if (done) break;
    }
    if (done) break;
  }
  // Mode 0 with no record after `from`: the newest record alone.
  if (mode != kTraceWindowBounded && !first_found) first = n - 1;
  window_count_ = last - first + 1;
  direction_ = direction;
  // The slots are passed in age order whatever the direction; the last argument alone asks for the
  // walk from newer to older.
  SetWalk(SlotOf(first), SlotOf(last), direction != kTraceForward);
  return true;
}

const uint8_t* TTrace::CursorRecord() {
  return CurrentRecord();
}

void TTrace::Advance() {
  if (direction_ == kTraceForward)
    StepForward();
  else
    StepBack();
}

// Answers for a ring of another kind: a digital read on an analog ring gives a default record and
// false, and the cursor does not move. The typed overrides also call it when the cursor has run
// out.
bool TTrace::ReadDigitalSample(TTraceDigitalRecord& record) {
  record = TTraceDigitalRecord{};
  return false;
}

bool TTrace::ReadAnalogSample(TTraceAnalogRecord& record) {
  record = TTraceAnalogRecord{};
  return false;
}

bool TTrace::ReadSampleTexts(std::string& value, std::string& time) {
  value.clear();
  time.clear();
  return false;
}

// Shares the cursor with the other reads and uses up one record per call, so calling it before
// ReadAnalogSample gives the time of one record and the value of the next.
bool TTrace::ReadSampleTime(int32_t& time) {
  const uint8_t* record = (IsDigital() || IsAnalog()) ? CursorRecord() : nullptr;
  if (record == nullptr) {
    time = 0;
    return false;
  }
  time = RecordTime(record);
  Advance();
  return true;
}

bool TTrace::FindAnalogSampleAt(TTraceAnalogRecord& record, double& percentage, int32_t, bool) {
  record = TTraceAnalogRecord{};
  percentage = 0;
  return false;
}

bool TTrace::FindDigitalSampleAt(TTraceDigitalRecord& record, int32_t, bool) {
  record = TTraceDigitalRecord{};
  return false;
}

bool TTrace::FindPositionOfTime(int32_t time, uint32_t& position) {
  const uint32_t n = SampleCount();
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t t = TimeAt(SlotOf(i));
    if (t == time) {
      position = i;
      return true;
    }
    if (t > time) return false;  // times increase: no later record holds it
  }
  return false;
}

bool TTrace::GetSampleAt(uint32_t index, int32_t& time, double& value) {
  time = 0;
  value = 0;
  // The index addresses a slot, not an age. Before the ring is full the used slots are 0 to count
  // - 1, and afterwards each slot is in use, so the count is the right limit in both cases.
  if (index < 1 || index > SampleCount()) return false;
  const uint8_t* record = RecordAt(index - 1);
  if (record == nullptr) return false;
  time = RecordTime(record);
  if (IsDigital())
    value = DecodeDigitalRecord(record).Value != 0 ? 1 : 0;
  else if (IsAnalog())
    value = DecodeAnalogRecord(record).Value;
  else
    value = StrToFloat(std::string_view(reinterpret_cast<const char*>(record + 6), record[5]));
  return true;
}

bool TTrace::NextIndex(uint32_t& index) const {
  if (index < 1) return false;
  // Works on a copy, so the caller's index keeps its value when there is no newer record. In a
  // full ring of 5 slots, index 5 is followed by index 1 unless it is the newest.
  uint32_t slot = index - 1;
  if (!TFIFO::NextIndex(slot)) return false;
  index = slot + 1;
  return true;
}

uint32_t TTrace::IndexAfterTime(int32_t t) {
  const uint32_t n = SampleCount();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t slot = SlotOf(i);
    if (TimeAt(slot) > t) return slot + 1;
  }
  return 0;
}

TTracePoint TTrace::FindFirstFrom(int32_t utc) {
  if (utc <= 0) return {};
  // IndexAfterTime wants a strictly later time, so one second is taken off to let a sample at
  // exactly `utc` match: local time 500 searches after 499.
  const uint32_t index = IndexAfterTime(UtcToLocal(utc) - 1);
  TTracePoint point;
  if (index == 0 || !GetSampleAt(index, point.Time, point.Value)) return {};
  point.Time = LocalToUtc(point.Time);
  point.Index = index;
  return point;
}

// A caller goes on by passing the returned Index back until it gets 0. The index names a slot, so
// after appends to a full ring it may stand for a newer record than before.
TTracePoint TTrace::NextSample(uint32_t index) {
  if (index == 0 || !NextIndex(index)) return {};
  TTracePoint point;
  if (!GetSampleAt(index, point.Time, point.Value)) return {};
  point.Time = LocalToUtc(point.Time);
  point.Index = index;
  return point;
}

std::unique_ptr<TBuffer> TTrace::SaveToBuffer() {
  if (!BlockPresent() || SampleCount() == 0) return nullptr;
  // The whole storage is saved, unused slots too, so the size depends only on the ring: 100 analog
  // records make 256 + 1300 = 1556 bytes.
  const uint32_t ring_size = Capacity() * static_cast<uint32_t>(RecordSize());
  auto buffer = std::make_unique<TBuffer>(kTraceFileHeaderSize + ring_size, 0);
  uint8_t header[kTraceFileHeaderSize] = {};
  header[kHeadVersion] = kTraceFileVersion;
  header[kHeadKind] = kind_;
  WriteU32(header + kHeadCapacity, Capacity());
  WriteU32(header + kHeadRecordSize, static_cast<uint32_t>(RecordSize()));
  WriteU32(header + kHeadRingSize, ring_size);
  WriteU32(header + kHeadWriteIndex, WriteIndex());
  WriteU32(header + kHeadFillCount, FillCount());
  WriteU32(header + kHeadLastTime, static_cast<uint32_t>(last_sample_time_));
  if (!buffer->Append(header, kTraceFileHeaderSize) || !buffer->Append(RecordAt(0), ring_size))
    return nullptr;
  uint8_t check[4];
  // The check value is computed while its own field is still zero and is written in afterwards;
  // LoadFromBuffer has to clear the field to get the same value.
  WriteU32(check, buffer->CRC32());
  buffer->Overwrite(check, 4, kHeadCheck);
  return buffer;
}

bool TTrace::LoadFromBuffer(TBuffer* buffer) {
  if (buffer == nullptr || !BlockPresent()) return false;
  if (buffer->Size() < kTraceFileHeaderSize) return false;
  uint8_t* data = buffer->Data();
  const uint32_t stored = ReadU32(data + kHeadCheck);
  WriteU32(data + kHeadCheck, 0);
  const bool check_ok = buffer->CRC32() == stored;
  // Put back before the result is looked at, so the caller's buffer is the same after success and
  // failure.
  WriteU32(data + kHeadCheck, stored);
  if (!check_ok) return false;
  const uint32_t ring_size = Capacity() * static_cast<uint32_t>(RecordSize());
  if (data[kHeadKind] != kind_ || ReadU32(data + kHeadCapacity) != Capacity() ||
      ReadU32(data + kHeadRecordSize) != static_cast<uint32_t>(RecordSize()) ||
      ReadU32(data + kHeadRingSize) != ring_size)
    return false;
  // The subtraction cannot wrap, because the size was compared with the header size above. Bytes
  // after the ring are ignored.
  if (buffer->Size() - kTraceFileHeaderSize < ring_size) return false;
  // The check value does not vouch for the indexes: the ring refuses any it could not have written.
  if (!RestoreImage(data + kTraceFileHeaderSize, ring_size, ReadU32(data + kHeadWriteIndex),
                    ReadU32(data + kHeadFillCount)))
    return false;
  last_sample_time_ = static_cast<int32_t>(ReadU32(data + kHeadLastTime));
  // A window selected before the load refers to the replaced records, so its count is dropped;
  // select a new one before reading.
  window_count_ = 0;
  return true;
}

// ---- TTraceDigital

TTraceDigital::TTraceDigital(TNod* owner, uint32_t capacity)
    : TTrace(owner, capacity, kTraceKindDigital, kTraceRecordDigital) {}

bool TTraceDigital::Append(const TTraceDigitalRecord& record) {
  uint8_t bytes[kTraceRecordDigital];
  EncodeDigitalRecord(record, bytes);
  return AppendRecord(record.Time, bytes);
}

bool TTraceDigital::ReadDigitalSample(TTraceDigitalRecord& record) {
  const uint8_t* bytes = CursorRecord();
  if (bytes == nullptr) return TTrace::ReadDigitalSample(record);
  record = DecodeDigitalRecord(bytes);
  Advance();
  return true;
}

bool TTraceDigital::ReadSampleTexts(std::string& value, std::string& time) {
  TTraceDigitalRecord record;
  if (!ReadDigitalSample(record)) return TTrace::ReadSampleTexts(value, time);
  value = DigitalValueText(record.Value != 0);
  time.clear();
  AppendDateTime(time, SecsToDateRecord(record.Time), 8);
  return true;
}

// The time must match a stored record exactly, and the answer is its neighbour, not the match.
// With times 10, 20, 30, a search for 20 gives 30 forward and 10 backward; 30 forward and 10
// backward fail.
bool TTraceDigital::FindDigitalSampleAt(TTraceDigitalRecord& record, int32_t time, bool backward) {
  uint32_t position = 0;
  if (!FindPositionOfTime(time, position)) return TTrace::FindDigitalSampleAt(record, time, backward);
  if (backward ? position == 0 : position + 1 >= SampleCount())
    return TTrace::FindDigitalSampleAt(record, time, backward);
  const uint32_t slot = SlotOf(backward ? position - 1 : position + 1);
  record = DecodeDigitalRecord(RecordAt(slot));
  return true;
}

// ---- TTraceAnalog

TTraceAnalog::TTraceAnalog(TNod* owner, uint32_t capacity)
    : TTrace(owner, capacity, kTraceKindAnalog, kTraceRecordAnalog) {}

bool TTraceAnalog::Append(const TTraceAnalogRecord& record) {
  uint8_t bytes[kTraceRecordAnalog];
  EncodeAnalogRecord(record, bytes);
  return AppendRecord(record.Time, bytes);
}

bool TTraceAnalog::ReadAnalogSample(TTraceAnalogRecord& record) {
  const uint8_t* bytes = CursorRecord();
  if (bytes == nullptr) return TTrace::ReadAnalogSample(record);
  record = DecodeAnalogRecord(bytes);
  Advance();
  return true;
}

bool TTraceAnalog::ReadSampleTexts(std::string& value, std::string& time) {
  TTraceAnalogRecord record;
  if (!ReadAnalogSample(record)) return TTrace::ReadSampleTexts(value, time);
  value = AnalogValueText(record.Value);
  time.clear();
  AppendDateTime(time, SecsToDateRecord(record.Time), 8);
  return true;
}

bool TTraceAnalog::FindAnalogSampleAt(TTraceAnalogRecord& record, double& percentage, int32_t time,
                                      bool backward) {
  uint32_t position = 0;
  if (!FindPositionOfTime(time, position))
    return TTrace::FindAnalogSampleAt(record, percentage, time, backward);
  // Forward: the next record against the found one; backward: the record before the found one against the
  // one before it.
  uint32_t answered = 0;
  uint32_t reference = 0;
  if (backward) {
    if (position < 2) return TTrace::FindAnalogSampleAt(record, percentage, time, backward);
    answered = position - 1;
    reference = position - 2;
  } else {
    if (position + 1 >= SampleCount()) return TTrace::FindAnalogSampleAt(record, percentage, time, backward);
    answered = position + 1;
    reference = position;
  }
  record = DecodeAnalogRecord(RecordAt(SlotOf(answered)));
  // The percentage is a ratio, not a change. With values 40, 50, 75 and the time of the second
  // record, forward answers 75 against 50, which is 150; with the time of the third, backward
  // answers 50 against 40, which is 125.
  const double base = DecodeAnalogRecord(RecordAt(SlotOf(reference))).Value;
  // No percentage of a zero reference: 0 stands for "none".
  percentage = base == 0 ? 0 : RoundTo(record.Value * 100 / base, 2);
  return true;
}
