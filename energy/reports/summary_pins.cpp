/*
 * Turns an analog input into the values of a summary table's column. The base class holds the
 * legend, limits, unit, number format and colour levels, and brings the input within its limits;
 * the subclasses decide what a row shows: the reading itself, the change since the last row, the
 * change since the table started, or the mean of the minute samples. MinuteTick collects samples,
 * TableStarted sets the starting point and TakeRowValue yields the row's value. State is kept per
 * summary kind, so a day table and a month table can use the same pin without disturbing each
 * other.
 */
#include "energy/reports/summary_pins.h"

#include <algorithm>
#include <cmath>

#include "energy/reports/report_texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "tree/properties/count_properties.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIOInBilanTrack, TNodPropIOInAnalog, NodInfo(kKindDouble, 0, kIconPin, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodPropIOInBilanAbsolute, TNodPropIOInBilanTrack,
                      NodInfo(kKindDouble, kBilanPinAbsolute, kIconPin, kTextBilanPinAbsolute));
ORVO_NOD_CLASS_DEFINE(TNodPropIOInBilanRelative, TNodPropIOInBilanTrack,
                      NodInfo(kKindDouble, kBilanPinRelative, kIconPin, kTextBilanPinAbsolute + 1));
ORVO_NOD_CLASS_DEFINE(TNodPropIOInBilanRelCum, TNodPropIOInBilanTrack,
                      NodInfo(kKindDouble, kBilanPinRelCum, kIconPin, kTextBilanPinAbsolute + 2));
ORVO_NOD_CLASS_DEFINE(TNodPropIOInBilanIntegral, TNodPropIOInBilanTrack,
                      NodInfo(kKindDouble, kBilanPinIntegral, kIconPin, kTextBilanPinAbsolute + 3));

namespace {

// From this many decimals on, ValueText leaves the number format to FloatToStr.
constexpr int8_t kBilanDecimalAuto = 9;

// Indexed by id minus kBilanPinLibelle, so the order here must follow the child ids.
constexpr const char* kBilanPinNames[] = {"Libelle", "MinLimit", "MaxLimit", "Decimal",
                                          "Digit",   "Unit",     "MinLevel", "MaxLevel"};
constexpr const char* kBilanPinLastNames[] = {"LastValueBDay", "LastValueBWeek", "LastValueBMonth",
                                              "LastValueBYearD", "LastValueBYearM"};
constexpr const char* kBilanPinFirstNames[] = {"FirstValueBDay", "FirstValueBWeek", "FirstValueBMonth",
                                               "FirstValueBYearD", "FirstValueBYearM"};

bool IsKindValueId(int32_t id) {
  return id >= kBilanPinKindValue && id < kBilanPinKindValue + kSummaryKindCount;
}

// Only these two classes declare the per-kind children. For the other pins the same ids fall
// through to the base class.
bool KeepsKindValues(const TNod& pin) {
  return pin.IsOfClass(ClassTNodPropIOInBilanRelative) || pin.IsOfClass(ClassTNodPropIOInBilanRelCum);
}

}  // namespace

const TNodClass* BilanPinClass(int32_t class_id) {
  switch (class_id) {
    case kBilanPinAbsolute:
      return &ClassTNodPropIOInBilanAbsolute;
    case kBilanPinRelative:
      return &ClassTNodPropIOInBilanRelative;
    case kBilanPinRelCum:
      return &ClassTNodPropIOInBilanRelCum;
    case kBilanPinIntegral:
      return &ClassTNodPropIOInBilanIntegral;
    // Class 0, a column without a pin, ends here too, so callers must expect nullptr.
    default:
      return nullptr;
  }
}

std::string BilanPinKindLabel(int32_t class_id) {
  if (class_id < kBilanPinAbsolute || class_id > kBilanPinIntegral) return std::string();
  // The class ids must be consecutive and in the order of the texts: the class two after
  // kBilanPinAbsolute reads text 923710 + 2 = 923712.
  return GetText(kTextBilanPinAbsolute + static_cast<uint32_t>(class_id - kBilanPinAbsolute));
}

// ======== the pin base

void TNodPropIOInBilanTrack::HandleStage(uint8_t stage) {
  TNodPropIOInAnalog::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kBilanPinLibelle, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kBilanPinMinLimit, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kBilanPinMaxLimit, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  // A new pin starts with one decimal.
  if (TNod* d = DeclareProperty(kBilanPinDecimal, ClassTNodPropDecimalCount, kNodDeclared, 0))
    SetAsSmall(*d, 1);
  DeclareProperty(kBilanPinDigit, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kBilanPinUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kBilanPinMinLevel, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kBilanPinMaxLevel, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

void TNodPropIOInBilanRelative::HandleStage(uint8_t stage) {
  TNodPropIOInBilanTrack::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (int k = 0; k < kSummaryKindCount; ++k)
    DeclareProperty(kBilanPinKindValue + k, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

void TNodPropIOInBilanRelCum::HandleStage(uint8_t stage) {
  TNodPropIOInBilanTrack::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (int k = 0; k < kSummaryKindCount; ++k)
    DeclareProperty(kBilanPinKindValue + k, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

std::string TNodPropIOInBilanTrack::GetChildName(int32_t id) const {
  if (id >= kBilanPinLibelle && id <= kBilanPinMaxLevel) return kBilanPinNames[id - kBilanPinLibelle];
  if (IsKindValueId(id) && KeepsKindValues(*this)) {
    const auto k = static_cast<size_t>(id - kBilanPinKindValue);
    // Both classes keep their number in the same kind_value_ slot but under different names,
    // because it means the last reading for one and the table's starting reading for the other.
    return IsOfClass(ClassTNodPropIOInBilanRelative) ? kBilanPinLastNames[k] : kBilanPinFirstNames[k];
  }
  return TNodPropIOInAnalog::GetChildName(id);
}

bool TNodPropIOInBilanTrack::GetChildValue(int32_t id, TZODValue& value) {
  // kBilanPinDecimal has no case here or in SetChildValue. Its value is set on the child node
  // itself, and ValueText reads it from there.
  switch (id) {
    case kBilanPinLibelle:
      ValueFromStr(value, libelle_);
      return true;
    case kBilanPinMinLimit:
      ValueFromDouble(value, min_limit_);
      return true;
    case kBilanPinMaxLimit:
      ValueFromDouble(value, max_limit_);
      return true;
    case kBilanPinDigit:
      ValueFromSmall(value, digit_);
      return true;
    case kBilanPinUnit:
      ValueFromStr(value, unit_);
      return true;
    case kBilanPinMinLevel:
      ValueFromDouble(value, min_level_);
      return true;
    case kBilanPinMaxLevel:
      ValueFromDouble(value, max_level_);
      return true;
    default:
      if (IsKindValueId(id) && KeepsKindValues(*this)) {
        ValueFromDouble(value, kind_value_[id - kBilanPinKindValue]);
        return true;
      }
      return TNodPropIOInAnalog::GetChildValue(id, value);
  }
}

bool TNodPropIOInBilanTrack::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kBilanPinLibelle:
      StoreChildString(*this, id, value, libelle_, kPinTextMax);
      return true;
    case kBilanPinMinLimit:
      StoreChildDouble(*this, id, value, min_limit_);
      return true;
    case kBilanPinMaxLimit:
      StoreChildDouble(*this, id, value, max_limit_);
      return true;
    case kBilanPinDigit:
      // The digit count is held within 0 to 14 whatever is written.
      StoreChildSmallClamped(*this, id, value, digit_, 0, 14);
      return true;
    case kBilanPinUnit:
      StoreChildTruncated(*this, id, value, unit_, kBilanPinUnitMax);
      return true;
    case kBilanPinMinLevel:
      StoreChildDouble(*this, id, value, min_level_);
      return true;
    case kBilanPinMaxLevel:
      StoreChildDouble(*this, id, value, max_level_);
      return true;
    default:
      if (IsKindValueId(id) && KeepsKindValues(*this)) {
        StoreChildDouble(*this, id, value, kind_value_[id - kBilanPinKindValue]);
        return true;
      }
      return TNodPropIOInAnalog::SetChildValue(id, value);
  }
}

void TNodPropIOInBilanTrack::NodeChanged(TNod* node) {
  // Either end can break the order, so a change of the minimum is checked as well as one of the
  // maximum. With a maximum of 0, entering a minimum of 10 makes the maximum 11 at once, before
  // the user has entered one. The negated comparison also catches a maximum that is not a number.
  if (node != nullptr && node->Parent() == this) {
    const int32_t id = node->Id();
    // A maximum below its minimum becomes the minimum + 1, for the input limits and the colour levels.
    if ((id == kBilanPinMinLimit || id == kBilanPinMaxLimit) && !(max_limit_ >= min_limit_))
      UpdateDoubleField(*this, kBilanPinMaxLimit, min_limit_ + 1, max_limit_);
    if ((id == kBilanPinMinLevel || id == kBilanPinMaxLevel) && !(max_level_ >= min_level_))
      UpdateDoubleField(*this, kBilanPinMaxLevel, min_level_ + 1, max_level_);
  }
  TNodPropIOInAnalog::NodeChanged(node);
}

double TNodPropIOInBilanTrack::GetLimitedValue() {
  double v = GetValue();
  // Two zeros mean that no limits are set. With limits 0 and 100, a reading of -5 gives 0 and one
  // of 130 gives 100.
  if (min_limit_ == 0 && max_limit_ == 0) return v;
  if (v < min_limit_) v = min_limit_;
  if (v > max_limit_) v = max_limit_;
  return v;
}

void TNodPropIOInBilanTrack::MinuteTick(const bool (&enabled)[kSummaryKindCount]) {
  (void)enabled;
}

double TNodPropIOInBilanTrack::TakeRowValue(int kind) {
  (void)kind;
  // A plain pin contributes 0; the subclasses replace this.
  return 0;
}

void TNodPropIOInBilanTrack::TableStarted(int kind, bool at_boundary) {
  (void)kind;
  (void)at_boundary;
}

std::string TNodPropIOInBilanTrack::ColumnTitle(int column) const {
  // The legend wins when there is one; otherwise the title is the word for column and the number
  // in two digits, such as 07.
  if (!libelle_.empty()) return CutText(libelle_, kBilanCellMax);
  return GetText(kTextBilanColumn) + " " + TwoDigits(column);
}

std::string TNodPropIOInBilanTrack::ValueText(double v) const {
  const int8_t decimals = GetChildSmall(*this, kBilanPinDecimal);
  std::string text =
      decimals >= kBilanDecimalAuto ? FloatToStr(v) : FloatToStrFixed(v, digit_, std::max<int>(decimals, 0));
  // The unit is added before the cut, so in a long text it is the unit that gets shortened first.
  if (!unit_.empty()) text += " " + unit_;
  return CutText(text, kBilanCellMax);
}

// ======== the four classes

double TNodPropIOInBilanAbsolute::TakeRowValue(int kind) {
  (void)kind;
  return GetLimitedValue();
}

double TNodPropIOInBilanRelative::TakeRowValue(int kind) {
  if (kind < 0 || kind >= kSummaryKindCount) return 0;
  const double v = GetLimitedValue();
  // The change is taken before the stored reading is replaced. With 100 stored, a reading of 130
  // gives 30 and stores 130, so a following 150 gives 20. Taking the value consumes it: a second
  // call for the same kind with an unchanged input returns 0, so call it once per row.
  const double change = v - kind_value_[kind];
  UpdateDoubleField(*this, kBilanPinKindValue + kind, v, kind_value_[kind]);
  return change;
}

double TNodPropIOInBilanRelCum::TakeRowValue(int kind) {
  if (kind < 0 || kind >= kSummaryKindCount) return 0;
  // The starting point is left alone, so the rows grow along the table: started at 100, readings
  // of 130 and 150 give 30 and 50. TableStarted must have run for the table, or the difference
  // still counts from the previous one.
  return GetLimitedValue() - kind_value_[kind];
}

void TNodPropIOInBilanRelCum::TableStarted(int kind, bool at_boundary) {
  if (kind < 0 || kind >= kSummaryKindCount) return;
  // A table that starts away from its boundary has no proper starting reading, so 0 is stored and
  // its rows show the full limited reading, for example 130 instead of 30.
  UpdateDoubleField(*this, kBilanPinKindValue + kind, at_boundary ? GetLimitedValue() : 0, kind_value_[kind]);
}

void TNodPropIOInBilanIntegral::MinuteTick(const bool (&enabled)[kSummaryKindCount]) {
  // Read once for all kinds, so every kind that is on averages the same sample. Kinds that are off
  // collect nothing.
  const double v = GetLimitedValue();
  for (int k = 0; k < kSummaryKindCount; ++k) {
    if (!enabled[k]) continue;
    ++count_[k];
    sum_[k] += v;
  }
}

double TNodPropIOInBilanIntegral::TakeRowValue(int kind) {
  if (kind < 0 || kind >= kSummaryKindCount) return 0;
  // Samples of 10, 20 and 30 give 20. Without a sample the row gets 0, which also avoids a
  // division by zero. The count and sum are then cleared so the next row averages its own samples
  // only, which means a second call before the next tick returns 0.
  const double mean = count_[kind] > 0 ? sum_[kind] / count_[kind] : 0;
  count_[kind] = 0;
  sum_[kind] = 0;
  return mean;
}

// ======== the editor rows

void TNodPropIOInBilanTrack::WriteSettingsRows(THTMLBuffer& page) {
  // The rows name child ids without a node, so the page's CurrentNode has to be this pin;
  // WriteColumnsTab sets it around the call.
  page.WriteChildTextInputRowById(kTextBilanPinLegend, kBilanPinLibelle, 40);
  page.WriteSubtitleRowById(kTextBilanPinInput);
  page.WriteChildTextInputRowById(kTextBilanPinMinimum, kBilanPinMinLimit, 12);
  page.WriteChildTextInputRowById(kTextBilanPinMaximum, kBilanPinMaxLimit, 12);
  page.WriteSubtitleRowById(kTextBilanPinOutput);
  page.WriteChildTextInputRowById(kTextBilanPinUnit, kBilanPinUnit, 15);
  page.WriteChildTextInputRowById(kTextBilanPinDigits, kBilanPinDigit, 4);
  page.WriteChildValueRow(kTextBilanPinDecimals, kBilanPinDecimal);
  page.WriteChildTextInputRowById(kTextBilanPinMinLevel, kBilanPinMinLevel, 12);
  // The input maximum and the upper colour level share one caption. The subtitles above each group
  // tell them apart.
  page.WriteChildTextInputRowById(kTextBilanPinMaximum, kBilanPinMaxLevel, 12);
}
