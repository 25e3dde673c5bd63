// IEC 60870-5-104 sites and object ranges: what the outstation publishes. A site
// (`TNodRessIESiteIEC104`) stands for one common address of ASDU on an IEC 104 connection; below it, ranges
// (`TNodRessIEC104AddRange`) of information objects. A monitor range (Types 1..6) takes its values from input
// pins wired to any point, keeps a ring of time-stamped changes for spontaneous transmission and answers
// interrogations; a command range (Types 7..10) turns received commands into output pins.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resources/points/ie_site.h"

// Child ids of the site.
enum : int32_t { kIec104SiteAddress = 46 };
// Child ids of the range.
enum : int32_t {
  kIec104RangeType = 35,
  kIec104RangeDate = 36,
  kIec104RangeAddress = 37,
  kIec104RangeCount = 38,
  kIec104RangeThreshold = 39,
  kIec104RangeRAMChgMax = 40,
  kIec104RangeChgCountMax = 41,
  kIec104RangeTopPeriod = 42,
  kIec104RangeChanged = 43,
  kIec104RangeFirstInput = 44,   // input pin n: 43 + n
  kIec104RangeFirstOutput = 76,  // output pin n (and its value): 75 + n
};
// Page codes and commands.
enum : int32_t { kIec104ServiceParameters = 13, kIec104CommandAddRange = 38 };

constexpr uint32_t kClassIdIec104Site = 395;
constexpr uint32_t kClassIdIec104Range = 396;
constexpr int kIec104PinsMax = 32;
constexpr int kIec104TypeMax = 14;
constexpr size_t kIec104ElementMax = 5;
constexpr uint32_t kIec104AddressMax = 0xFFFFFF;
constexpr int32_t kIec104RAMChgMaxLimit = 50000;
constexpr int32_t kIec104SiteAddressMax = 65535;
constexpr float kIec104ThresholdMax = 100;
constexpr int kIec104FirstOfferedPeriod = 6;

// One row of the Type table: label text, element octets per object, maximum Count, input and output pins
// per object, the pin class, the type identifications for Date 0, 1 and 2 (0: not reported).
struct TIec104Type {
  uint32_t Label;
  uint8_t Element;
  uint8_t Max;
  uint8_t InputsPer;
  uint8_t OutputsPer;
  const TNodClass* (*PinClass)();
  std::array<uint8_t, 3> TypeId;
};
// The row of Type 1..14 (Types 11..14 have no element and no pins).
const TIec104Type& Iec104Type(int type);
bool Iec104MonitorType(int type);   // 1..6
bool Iec104ReportedType(int type);  // 1..5: a change ring, spontaneous reports
bool Iec104CommandType(int type);   // 7..10

// One buffered change: the object index, its element octets and the local time of the change.
struct TIec104Change {
  uint8_t Index = 0;
  std::array<uint8_t, kIec104ElementMax> Element{};
  uint32_t Time = 0;
};

class TNodRessIESiteIEC104 : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  // The session keeps Connected; there is no time-out of its own.
  void Process() override {}
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  uint16_t CommonAddress() const { return static_cast<uint16_t>(address_); }

 private:
  int32_t address_ = 0;
};

class TNodRessIEC104AddRange : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  std::string GetStateText() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // ---- for the session
  // The element octets of objects 1..Count in order; the octet count.
  size_t FillCurrentValues(std::span<uint8_t> out);
  // Takes the oldest buffered change out of the buffer; false when none is buffered.
  bool PopChange(TIec104Change& out);
  // Several sessions read the buffer, each at a position of its own (`reader`: a number of the session's,
  // not 0), so that every change reaches each of them; a change goes once every reader has read it. A
  // reader not met before starts at the oldest change held. A buffer without readers keeps its changes (up
  // to ChgCountMax, the oldest dropped first).
  // The changes the reader has not read yet.
  uint32_t UnreadChanges(uint32_t reader);
  // The reader's next change; false when it has read every change held.
  bool ReadChange(uint32_t reader, TIec104Change& out);
  // The reader reads no more (its session stopped data transfer or closed).
  void DropReader(uint32_t reader);
  // Applies a received command to the object at the address (element octets as received).
  void ApplyCommand(uint32_t address, std::span<const uint8_t> element);
  // Whether the range belongs to the interrogation group (0: every range).
  bool InGroup(int group) const;

  // ---- state
  int Type() const { return type_; }
  int Date() const { return date_; }
  uint32_t Address() const { return address_; }
  int Count() const { return count_; }
  bool Contains(uint32_t address) const { return address >= address_ && address - address_ < Objects(); }
  // Information objects of the range (Count, 0 for Types 11..14).
  uint32_t Objects() const;
  size_t ElementSize() const { return Iec104Type(type_).Element; }
  // The type identification of the Type for the Date.
  uint8_t TypeId() const { return Iec104Type(type_).TypeId[date_]; }
  uint8_t SpontaneousTypeId() const { return Iec104Type(type_).TypeId[2]; }
  uint32_t ChangeCount() const { return ring_count_; }
  int32_t ChgCountMax() const { return chg_count_max_; }
  bool Overlaps() const { return overlap_; }
  float OutputValue(int n) const { return n >= 1 && n <= kIec104PinsMax ? outputs_[n - 1] : 0; }
  const std::string& LastCommand() const { return last_command_; }
  // Sets the overlap flag of every range of the site.
  void CheckOverlap();

 private:
  void ConfigurePins();
  void ResetRing();
  void ResizeRing();
  size_t RecordSize() const { return ElementSize() + 5; }
  void PushChange(int index);
  // The record at the absolute number n (ring_first_ .. ring_first_ + ring_count_ - 1).
  void CopyChange(uint64_t n, TIec104Change& out) const;
  // Drops the records every reader has read.
  void DropRead();
  struct TReader {
    uint32_t Id;
    uint64_t Next;  // absolute number of the next record to read
  };
  TReader& Reader(uint32_t id);
  void EncodeElement(int index, std::span<uint8_t> out);
  bool SignificantChange(int n);
  void ForcedReport();
  void InputChanged(int n);
  bool SetOutput(int n, float value);
  float NormalisedOutput(float value) const;
  bool InputBoolean(int n) const;
  int32_t InputInteger(int n) const;
  double InputAnalog(int n) const;
  int32_t Boundary() const;
  void TypeChanged();

  int8_t type_ = 1;
  int8_t date_ = 0;
  uint32_t address_ = 0;
  int8_t count_ = 1;
  float threshold_ = 0;
  int32_t ram_chg_max_ = 1000;
  int32_t chg_count_max_ = 100;
  int8_t top_period_ = 0;
  bool changed_ = true;
  std::array<float, kIec104PinsMax> outputs_{};
  std::array<double, kIec104PinsMax> last_reported_{};
  uint32_t bits_ = 0;
  // The change ring: ChgCountMax records of RecordSize octets, the oldest at ring_head_.
  std::vector<uint8_t> ring_;
  uint32_t ring_head_ = 0;
  uint32_t ring_count_ = 0;
  uint64_t ring_first_ = 0;  // absolute number of the oldest record held (counts every record ever pushed)
  std::vector<TReader> readers_;
  bool has_ring_ = false;
  int32_t last_boundary_ = 0;
  bool forced_ = false;
  bool overlap_ = false;
  bool started_ = false;
  std::string last_command_;
};

ORVO_NOD_CLASS(TNodRessIESiteIEC104);
ORVO_NOD_CLASS(TNodRessIEC104AddRange);

// The IEC 104 site whose Connexion alias is the listener node; nullptr for any other listener.
TNodRessIESiteIEC104* Iec104SiteOfListener(TNod* alias);
