// TTrace: the sample ring of one history. A ring of fixed-size, time-stamped records over the kernel's
// TFIFO that overwrites its oldest record when full; times strictly increase from the oldest record to the
// newest. Every reader of histories goes through the window, cursor and index operations here; the trace
// file is an image of the ring behind a 256-byte header (SaveToBuffer / LoadFromBuffer).
//
// Records, packed, little-endian, written and read field by field:
//   digital (6 bytes)  flag u8, time i32, value u8 (0 or 1)
//   analog (13 bytes)  flag u8, time i32, value IEEE-754 double
//   text (261 bytes)   flag u8, time i32, length-prefixed string of up to 255 characters (format only)
// Times are local seconds since 2000. Indexes handed to callers are ring slot + 1 (0 means none).
//
// One thread uses rings; a ring has one read window and one cursor: a caller selects a window and reads it
// to the end within one call of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/fifo.h"

class TBuffer;
class TNod;

enum : uint8_t { kTraceKindDigital = 1, kTraceKindAnalog = 2, kTraceKindText = 3 };
enum : int32_t { kTraceRecordDigital = 6, kTraceRecordAnalog = 13, kTraceRecordText = 261 };
// Window modes: 0 the records inside the interval; 1 with the boundary samples (graphs, web service).
enum : uint8_t { kTraceWindowInside = 0, kTraceWindowBounded = 1 };
// Window directions: forward reads from older to newer; any other value from newer to older.
enum : uint8_t { kTraceForward = 0, kTraceBackward = 1 };

constexpr uint8_t kTraceSampleFlag = 2;
// The time that stands for an end that never comes (2059-12-31 23:59:59).
constexpr int32_t kTraceOpenEnd = 1893455999;
// Samples offered while the program has been up for this many seconds or less are dropped.
constexpr int32_t kTraceWarmUpSecs = 10;
// Sample texts (value and time) are cut to this length.
constexpr size_t kTraceSampleTextMax = 15;

// Trace file image.
constexpr uint32_t kTraceFileHeaderSize = 256;
constexpr uint8_t kTraceFileVersion = 1;

struct TTraceDigitalRecord {
  uint8_t Flag = kTraceSampleFlag;
  int32_t Time = 0;
  uint8_t Value = 0;
};

struct TTraceAnalogRecord {
  uint8_t Flag = kTraceSampleFlag;
  int32_t Time = 0;
  double Value = 0;
};

// A sample as the indexed readers see it: UTC time (0 when there is none), value, 1-based index.
struct TTracePoint {
  int32_t Time = 0;
  double Value = 0;
  uint32_t Index = 0;
};

class TTrace : public TFIFO {
 public:
  ~TTrace() override = default;

  // A digital or analog ring of the kind; nullptr for any other kind.
  static std::unique_ptr<TTrace> Create(TNod* owner, uint32_t capacity, uint8_t kind);

  uint32_t SampleCount() const { return FillCount(); }
  uint8_t Kind() const { return kind_; }
  uint32_t DeclaredCapacity() const { return declared_capacity_; }
  TNod* Owner() const { return owner_; }
  bool IsDigital() const { return kind_ == kTraceKindDigital; }
  bool IsAnalog() const { return kind_ == kTraceKindAnalog; }
  // The owner's title or identity changed: nothing to do.
  bool TitleChanged() { return true; }
  int32_t LastSampleTime() const { return last_sample_time_; }
  uint32_t WindowCount() const { return window_count_; }
  uint8_t Direction() const { return direction_; }
  float Step() const { return step_; }
  void SetStep(float seconds) { step_ = seconds; }

  // Time of the oldest record; 0 when empty or neither digital nor analog.
  int32_t OldestSampleTime();
  // Whole steps between the last sample time and now, clamped to 0..capacity-1; -2 when empty, -1 without
  // a positive step.
  int32_t StepsSinceLastSample();
  // Positions the read window and its cursor; false when the ring is empty.
  bool SelectTimeWindow(int32_t from, int32_t to, uint8_t direction, uint8_t mode);

  // ---- cursor reads (the base answers false with empty results)
  virtual bool ReadDigitalSample(TTraceDigitalRecord& record);
  virtual bool ReadAnalogSample(TTraceAnalogRecord& record);
  // The value text ("True"/"False", or the number with up to 8 decimals) and the time in date format 8,
  // both cut to 15 characters; both empty when nothing is read.
  virtual bool ReadSampleTexts(std::string& value, std::string& time);
  // The time under the cursor, then a step; 0 and false at the end.
  virtual bool ReadSampleTime(int32_t& time);
  // The neighbour of the record stored at the time, with its value against the record before it in percent
  // (0 when that value is 0).
  virtual bool FindAnalogSampleAt(TTraceAnalogRecord& record, double& percentage, int32_t time,
                                  bool backward);
  virtual bool FindDigitalSampleAt(TTraceDigitalRecord& record, int32_t time, bool backward);

  // ---- indexed access (1-based indexes)
  bool GetSampleAt(uint32_t index, int32_t& time, double& value);
  // Moves to the next newer stored record; false at the newest. Hides the ring's 0-based NextIndex.
  bool NextIndex(uint32_t& index) const;
  // The first record with time > t; 0 when the newest record is not after t.
  uint32_t IndexAfterTime(int32_t t);
  TTracePoint FindFirstFrom(int32_t utc);
  TTracePoint NextSample(uint32_t index);

  // ---- the trace file image
  // nullptr without storage or samples.
  std::unique_ptr<TBuffer> SaveToBuffer();
  // False (ring unchanged) for a short image, a wrong check value, a header that does not match the ring,
  // or indexes out of range.
  bool LoadFromBuffer(TBuffer* buffer);

 protected:
  TTrace(TNod* owner, uint32_t capacity, uint8_t kind, int32_t record_size);
  // Stores the record bytes under the append rule.
  bool AppendRecord(int32_t time, const uint8_t* bytes);
  // The record under the cursor (nullptr at the end); Advance steps in the window's direction.
  const uint8_t* CursorRecord();
  void Advance();
  // Logical position 0 (oldest) .. SampleCount()-1 to ring slot, and the time stored in a slot.
  uint32_t SlotOf(uint32_t position) const;
  int32_t TimeAt(uint32_t slot);
  // The logical position of the record stored at the time; false when none is.
  bool FindPositionOfTime(int32_t time, uint32_t& position);

 private:
  uint8_t kind_ = 0;
  uint32_t declared_capacity_ = 0;
  TNod* owner_ = nullptr;
  int32_t last_sample_time_ = 0;
  uint32_t window_count_ = 0;
  uint8_t direction_ = kTraceForward;
  float step_ = 0;
};

class TTraceDigital : public TTrace {
 public:
  TTraceDigital(TNod* owner, uint32_t capacity);
  bool Append(const TTraceDigitalRecord& record);
  bool ReadDigitalSample(TTraceDigitalRecord& record) override;
  bool ReadSampleTexts(std::string& value, std::string& time) override;
  bool FindDigitalSampleAt(TTraceDigitalRecord& record, int32_t time, bool backward) override;
};

class TTraceAnalog : public TTrace {
 public:
  TTraceAnalog(TNod* owner, uint32_t capacity);
  bool Append(const TTraceAnalogRecord& record);
  bool ReadAnalogSample(TTraceAnalogRecord& record) override;
  bool ReadSampleTexts(std::string& value, std::string& time) override;
  bool FindAnalogSampleAt(TTraceAnalogRecord& record, double& percentage, int32_t time,
                          bool backward) override;
};

// Record codecs (little-endian, field by field).
void EncodeDigitalRecord(const TTraceDigitalRecord& record, uint8_t* bytes);
TTraceDigitalRecord DecodeDigitalRecord(const uint8_t* bytes);
void EncodeAnalogRecord(const TTraceAnalogRecord& record, uint8_t* bytes);
TTraceAnalogRecord DecodeAnalogRecord(const uint8_t* bytes);
// The value text of a sample: "True"/"False", or the number with up to 8 decimals.
std::string DigitalValueText(bool value);
std::string AnalogValueText(double value);
