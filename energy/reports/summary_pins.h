// The summary input pins of a report (TNodRessBilan, energy/reports/report.h): analog inputs TR01..TR20
// whose class decides the number a summary row takes of the input: the value itself (86), its change since
// the previous row of the same summary kind (87), its change since the start of the kind's current table
// (88) or the mean of one sample a minute since the previous row (89). Each pin also carries its column's
// presentation: title, unit, integer digits, decimals and the grid's colour thresholds.
//
//   pin->TakeRowValue(kSummaryDay)   // Relative: input 12.5 after a row at 10 -> 2.5, the reference 12.5
#pragma once

#include <cstdint>
#include <string>

#include "resources/pins.h"

class THTMLBuffer;

// The summary kinds, in the order of the report's kind records.
constexpr int kSummaryDay = 0;
constexpr int kSummaryWeek = 1;
constexpr int kSummaryMonth = 2;
constexpr int kSummaryYearDay = 3;
constexpr int kSummaryYearMonth = 4;
constexpr int kSummaryKindCount = 5;

// Class ids of the four pin classes (the report's column classes TC01..TC20).
enum : int32_t {
  kBilanPinAbsolute = 86,
  kBilanPinRelative = 87,
  kBilanPinRelCum = 88,
  kBilanPinIntegral = 89,
};

// Child ids of a summary pin (1 is the input's link); 10..14 the per-kind references of classes 87 and 88.
enum : int32_t {
  kBilanPinLibelle = 2,
  kBilanPinMinLimit = 3,
  kBilanPinMaxLimit = 4,
  kBilanPinDecimal = 5,
  kBilanPinDigit = 6,
  kBilanPinUnit = 7,
  kBilanPinMinLevel = 8,
  kBilanPinMaxLevel = 9,
  kBilanPinKindValue = 10,  // + summary kind
};

constexpr size_t kBilanPinUnitMax = 15;
constexpr size_t kBilanCellMax = 31;

class TNodPropIOInBilanTrack : public TNodPropIOInAnalog {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  // The editor rows of the pin, written while the page's current node is the pin.
  virtual void WriteSettingsRows(THTMLBuffer& page);
  // The input held to MinLimit..MaxLimit (unchanged when both are 0).
  virtual double GetLimitedValue();
  // Once a minute, with the enable flags of the report's five kinds.
  virtual void MinuteTick(const bool (&enabled)[kSummaryKindCount]);
  // The value of a row of the kind being written.
  virtual double TakeRowValue(int kind);
  // A new table of the kind was made; at_boundary: at its configured start.
  virtual void TableStarted(int kind, bool at_boundary);

  // The column's title: Libelle, else "Column" and the two-digit column number.
  std::string ColumnTitle(int column) const;
  // A row value as the tables show it: Digit integer digits, Decimal decimals, a blank and the unit when
  // there is one, 31 characters.
  std::string ValueText(double v) const;
  double MinLevel() const { return min_level_; }
  double MaxLevel() const { return max_level_; }
  const std::string& Libelle() const { return libelle_; }
  const std::string& UnitText() const { return unit_; }

 protected:
  double kind_value_[kSummaryKindCount] = {0, 0, 0, 0, 0};  // LastValue / FirstValue of the kinds

 private:
  std::string libelle_;
  double min_limit_ = 0;
  double max_limit_ = 0;
  int8_t digit_ = 0;
  std::string unit_;
  double min_level_ = 0;
  double max_level_ = 90;
};

class TNodPropIOInBilanAbsolute : public TNodPropIOInBilanTrack {
 public:
  const TNodClass& Class() const override;
  double TakeRowValue(int kind) override;
};

class TNodPropIOInBilanRelative : public TNodPropIOInBilanTrack {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  double TakeRowValue(int kind) override;
  double LastValue(int kind) const { return kind_value_[kind]; }
};

class TNodPropIOInBilanRelCum : public TNodPropIOInBilanTrack {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  double TakeRowValue(int kind) override;
  void TableStarted(int kind, bool at_boundary) override;
  double FirstValue(int kind) const { return kind_value_[kind]; }
};

class TNodPropIOInBilanIntegral : public TNodPropIOInBilanTrack {
 public:
  const TNodClass& Class() const override;
  void MinuteTick(const bool (&enabled)[kSummaryKindCount]) override;
  double TakeRowValue(int kind) override;
  int32_t SampleCount(int kind) const { return count_[kind]; }

 private:
  int32_t count_[kSummaryKindCount] = {0, 0, 0, 0, 0};
  double sum_[kSummaryKindCount] = {0, 0, 0, 0, 0};
};

// The pin class of a column class id (86..89), nullptr for any other.
const TNodClass* BilanPinClass(int32_t class_id);
// The kind label of a pin class id ("Input value" ...), empty for any other.
std::string BilanPinKindLabel(int32_t class_id);

ORVO_NOD_CLASS(TNodPropIOInBilanTrack);
ORVO_NOD_CLASS(TNodPropIOInBilanAbsolute);
ORVO_NOD_CLASS(TNodPropIOInBilanRelative);
ORVO_NOD_CLASS(TNodPropIOInBilanRelCum);
ORVO_NOD_CLASS(TNodPropIOInBilanIntegral);
