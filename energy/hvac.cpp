/*
 * Two calculators driven by Process. The first samples an outdoor temperature when the minute
 * changes, keeps the cycle's extremes and running sum, derives a degree-day figure, and once a day
 * at a set time adds it to a total and a resettable count. The second turns the advance of a
 * volume index and two temperatures into heat energy, at ten-second or one-minute steps. Both keep
 * fractional accumulators beside the whole numbers they publish, so small steps are not lost.
 * Start only sets flags; the first Process after it does the initial work, and NodeChanged
 * restarts or clears state when a setting or the clear pin changes.
 */
#include "energy/hvac.h"

#include <algorithm>
#include <cmath>

#include "energy/hvac_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/points/regulation_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessHVAC_DJU, TNodRess, NodInfo(kKindBoolean, 555, kIconRess, kTextHVACClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHVAC_IET, TNodRess, NodInfo(kKindBoolean, 556, kIconRess, kTextHVACIETClass));

namespace {

// No witness; journal events are recorded as pulses.
constexpr uint32_t kHVACKindFlags = kNoWitness | kSingleEventJournal | kSmallScreenRows;

// Water coefficient rows (a, b): k = a x dT + b.
constexpr float kWaterA[51] = {
    -0.872236f,   -0.800956f,  -0.735271f,  -0.674735f,  -0.618935f,   -0.567494f,   -0.520059f,  -0.476314f,
    -0.435963f,   -0.398718f,  -0.364356f,  -1.33234f,   -0.3030188f,  -0.2759713f,  -0.2509712f, -0.2278529f,
    -0.2064641f,  -0.1866641f, -1.164427f,  -0.1511725f, -0.1354188f,  -0.120794f,   -1.100809f,  -0.0944713f,
    -0.08271539f, -0.0717571f, -1.052845f,  -0.0519206f, -0.04298459f, -0.03460859f, -1.015931f,  -0.0193282f,
    -0.0123648f,  -0.9929732f, 0.00043069f, 0.0063243f,  -0.9733153f,  0.0172456f,   -0.9609878f, 0.02718679f,
    0.0318634f,   -0.945106f,  0.04066969f, -0.9347417f, 0.04889869f,  0.05286179f,  -0.9211029f, 0.0604507f,
    -0.9118652f,  0.06773329f, 19.73652f};
// Paired with kWaterA row by row: WaterCoefficient reads both with one index from 0 to 50, so the
// two tables must keep the same length and order, and its clamp must follow that length.
constexpr float kWaterB[51] = {
    1007.512f, 1007.441f, 1007.309f, 1007.128f, 1006.905f, 1006.647f, 1006.363f, 1006.057f, 1005.734f,
    1005.399f, 1005.055f, 1015.703f, 1003.351f, 1002.999f, 1002.649f, 1002.302f, 1001.96f,  1001.624f,
    1019.223f, 999.9716f, 999.6565f, 999.3494f, 1020.91f,  997.7639f, 997.4818f, 997.2078f, 1022.716f,
    995.6912f, 995.441f,  995.1981f, 1024.638f, 993.743f,  993.5202f, 1025.88f,  992.1046f, 991.8983f,
    1027.165f, 990.5145f, 1027.687f, 989.1486f, 988.9615f, 1029.017f, 987.6147f, 1029.557f, 986.2772f,
    986.0989f, 1030.901f, 984.7682f, 1031.439f, 983.4391f, 0.0f};

// Multiplied by a coefficient near 1000 it gives about 1.163 per litre and kelvin, which is why
// StepEnergyWh comes out in Wh and not in kWh.
constexpr double kWhPerLitreKelvin = 0.001163;

// A node without a tree state counts as not loading. Callers use this to hold back journal events
// and recalculations while the tree is being loaded.
bool TreeLoading(const TNod& node) {
  const TNodTreeState* tree = node.TreeState();
  return tree != nullptr && tree->Loading;
}

// Minute of the hour, 0 to 59, from a time in seconds: 3725 gives 62 whole minutes, hence 2.
int LocalMinute(int32_t local) {
  return static_cast<int>((local / 60) % 60);
}

}  // namespace

// ======== shared computations

std::string HVACChoices(const uint32_t* texts, int count, int current) {
  // Builds a list such as "0=A|#1=B|2=C", where # marks the current choice. A current value
  // outside the range marks none, and texts must hold at least count entries.
  std::string choices;
  for (int i = 0; i < count; ++i) {
    if (i != 0) choices += '|';
    if (i == current) choices += '#';
    choices += IntToStr(i) + "=" + GetText(texts[i]);
  }
  return choices;
}

// Heating counts degrees below the reference, cooling degrees above it, and the wrong side gives
// 0. With a reference of 18 and a temperature of 12, heating gives 6 and cooling 0.
double DegreeDayDifference(int8_t type, double reference, double temperature) {
  const double d = type == kDJUCooling ? temperature - reference : reference - temperature;
  return d > 0 ? d : 0;
}

// Works from the inputs alone and changes no state, so Sample can call it again at each minute
// with the extremes seen so far.
double DegreeDays(const TDegreeDayInputs& in) {
  const double r = in.Reference;
  const double mean = (in.Max + in.Min) / 2;
  switch (in.Mode) {
    case kDJUIntegral:
      // The sum already holds differences cut at 0, so this is their average: samples of 6, 4 and
      // 0 give 10 / 3, about 3.33. No samples gives 0 instead of a division by zero.
      return in.Samples > 0 ? in.Sum / in.Samples : 0;
    case kDJUMean:
      return DegreeDayDifference(in.Type, r, mean);
    case kDJUProfessional: {
      // The middle case needs Min < R <= Max, so its divisor is never 0.
      const bool middle = in.Min < r && r <= in.Max;
      // Cooling has three cases: reference above the maximum gives 0, reference between the
      // extremes uses the weighted formula, and reference at or below the minimum uses the plain
      // mean difference.
      if (in.Type == kDJUCooling) {
        if (r > in.Max) return 0;
        if (middle) return (in.Max - r) * (0.08 + 0.42 * (in.Max - r) / (in.Max - in.Min));
        return mean - r;
      }
      if (r > in.Max) return r - mean;
      // With a reference of 18, a minimum of 10 and a maximum of 20 this is 8 x (0.08 + 0.42 x 8 /
      // 10) = 8 x 0.416 = 3.328.
      if (middle) return (r - in.Min) * (0.08 + 0.42 * (r - in.Min) / (in.Max - in.Min));
      // Reached when the reference is at or below the minimum, so no heating was needed. It also
      // takes the case where minimum, maximum and reference are equal.
      return 0;
    }
    default:
      // An unknown mode keeps the figure the caller had before.
      return in.Previous;
  }
}

// Accepts one or two hour digits, a colon and exactly two minute digits. The output is written
// only on success, so a refused text leaves the caller's variable as it was.
bool ParseTimeOfDay(std::string_view text, int32_t& seconds) {
  const size_t colon = text.find(':');
  // Fixing the lengths first also keeps the digit loop below from overflowing an int, as no part
  // has more than two characters.
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon - 1 != 2)
    return false;
  int fields[2] = {0, 0};
  const std::string_view parts[2] = {text.substr(0, colon), text.substr(colon + 1)};
  for (int i = 0; i < 2; ++i) {
    for (char c : parts[i]) {
      // Refuses signs, spaces and a second colon, since the parts were split at the first colon
      // only.
      if (c < '0' || c > '9') return false;
      fields[i] = fields[i] * 10 + (c - '0');
    }
  }
  if (fields[0] > 23 || fields[1] > 59) return false;
  // "7:05" becomes 7 x 3600 + 5 x 60 = 25500 seconds.
  seconds = fields[0] * 3600 + fields[1] * 60;
  return true;
}

// The counterpart of ParseTimeOfDay: 25500 splits into hour 7 and minute 425 % 60 = 5. Odd seconds
// below a minute are dropped.
std::string TimeOfDayText(int32_t seconds) {
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60);
}

double WaterCoefficient(double delta) {
  // The size of the difference picks the row, and the clamp keeps the index inside the tables for
  // differences beyond 50.
  const int i = std::clamp(FloatToInt(std::fabs(delta)), 0, 50);
  // For a difference of 10, row 10 gives -0.364356 x 10 + 1005.055, about 1001.41.
  return static_cast<double>(kWaterA[i]) * delta + static_cast<double>(kWaterB[i]);
}

// The sign follows the temperature difference. 100 litres at 10 degrees give 10 x 100 x 1001.41 x
// 0.001163, about 1164.6 Wh.
double StepEnergyWh(double delta, double litres) {
  return delta * litres * WaterCoefficient(delta) * kWhPerLitreKelvin;
}

// Converts stored Wh to the displayed unit. An unknown unit falls back to 1, matching the "Wh"
// that EnergyUnitName returns for it, so number and name must be changed together.
double EnergyUnitDivisor(int unit) {
  return unit == kIETUnitKWh ? 1000.0 : unit == kIETUnitMWh ? 1000000.0 : 1.0;
}

std::string EnergyUnitName(int unit) {
  return unit == kIETUnitKWh ? "kWh" : unit == kIETUnitMWh ? "MWh" : "Wh";
}

// ======== degree-days calculator

void TNodRessHVAC_DJU::HandleStage(uint8_t stage) {
  AddKindOptions(kHVACKindFlags);
  TNodRess::HandleStage(stage);
  if (stage == kNodStageStart) {
    // The calculation is not started here: the flag makes the next Process run InitCalculation
    // once before it samples.
    start_ = true;
    return;
  }
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kDJUOutDoorTemp, ClassTNodPropIOInAnalog, 6, true, true, "OutDoorTemp");
  GetOrCreateIOPin(*this, kDJUClearCount, ClassTNodPropIOInBoolean, 18, true, false, "ClearCount");
  GetOrCreateIOPin(*this, kDJUOldValue, ClassTNodPropIOOutVirtualAnalog, 3, true, false, "OldValue");
  GetOrCreateIOPin(*this, kDJUValue, ClassTNodPropIOOutVirtualAnalog, 6, true, true, "Value");
  GetOrCreateIOPin(*this, kDJUTotal, ClassTNodPropIOOutVirtualInteger, 9, true, false, "Total");
  GetOrCreateIOPin(*this, kDJUCount, ClassTNodPropIOOutVirtualInteger, 12, true, false, "Count");
  GetOrCreateIOPin(*this, kDJUMaximum, ClassTNodPropIOOutVirtualAnalog, 15, true, false, "Maximum");
  GetOrCreateIOPin(*this, kDJUMinimum, ClassTNodPropIOOutVirtualAnalog, 18, true, false, "Minimum");
  DeclareProperty(kDJUFullTotal, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kDJUFullCount, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kDJUType, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kDJUMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kDJUReference, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kDJUTop, ClassTNodPropVirtualString, kNodDeclared, 0);
  for (int32_t id = kDJUEventMode; id <= kDJUStateKind; ++id)
    DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  const int32_t local = NowLocal();
  // Past the closing time today's cycle counts as already closed; before it, 0 lets it still close
  // today. With a closing time of 06:00, a node created at 08:00 first closes tomorrow, one
  // created at 05:00 closes today.
  last_cycle_date_ = TimeOf(local) >= top_ ? StartOfDay(local) : 0;
}

std::string TNodRessHVAC_DJU::GetChildName(int32_t id) const {
  // Indexed by id minus kDJUOutDoorTemp, so the names must stay in the order of the ids, without
  // gaps.
  static constexpr const char* kNames[] = {
      "OutDoorTemp", "ClearCount", "OldValue",        "Value",          "Total",    "Count",     "Maximum",
      "Minimum",     "FullTotal",  "FullCount",       "Type",           "Mode",     "Reference", "Top",
      "EventMode",   "EventTop",   "EventInitCalcul", "EventInitTotal", "StateKind"};
  if (id >= kDJUOutDoorTemp && id <= kDJUStateKind) return kNames[id - kDJUOutDoorTemp];
  return TNodRess::GetChildName(id);
}

bool TNodRessHVAC_DJU::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kDJUOldValue:
      ValueFromDouble(value, old_value_);
      return true;
    case kDJUValue:
      ValueFromDouble(value, value_);
      return true;
    case kDJUTotal:
      ValueFromLong(value, total_);
      return true;
    case kDJUCount:
      ValueFromLong(value, count_);
      return true;
    case kDJUMaximum:
      ValueFromDouble(value, maximum_);
      return true;
    case kDJUMinimum:
      ValueFromDouble(value, minimum_);
      return true;
    case kDJUFullTotal:
      ValueFromDouble(value, full_total_);
      return true;
    case kDJUFullCount:
      ValueFromDouble(value, full_count_);
      return true;
    case kDJUType:
      ValueFromSmall(value, type_);
      return true;
    case kDJUMode:
      ValueFromSmall(value, mode_);
      return true;
    case kDJUReference:
      ValueFromDouble(value, reference_);
      return true;
    case kDJUTop:
      // Held as seconds but exposed as text, in a form that SetChildValue can parse back.
      ValueFromStr(value, TimeOfDayText(top_));
      return true;
    case kDJUEventMode:
      ValueFromSmall(value, event_mode_);
      return true;
    case kDJUEventTop:
      ValueFromSmall(value, event_top_);
      return true;
    case kDJUEventInitCalcul:
      ValueFromSmall(value, event_init_calcul_);
      return true;
    case kDJUEventInitTotal:
      ValueFromSmall(value, event_init_total_);
      return true;
    case kDJUStateKind:
      ValueFromSmall(value, state_kind_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessHVAC_DJU::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kDJUOldValue:
      StoreChildDoubleClamped(*this, id, value, old_value_, 0, kHVACValueMax);
      return true;
    case kDJUValue:
      StoreChildDoubleClamped(*this, id, value, value_, 0, kHVACValueMax);
      return true;
    case kDJUTotal:
      // Goes through SetTotal so that the fractional total follows the written one; a negative
      // number becomes 0.
      SetTotal(std::max<int32_t>(ValueAsLong(value), 0));
      return true;
    case kDJUCount:
      StoreChildLongClamped(*this, id, value, count_, 0, 2147483647);
      return true;
    case kDJUMaximum:
      StoreChildDoubleClamped(*this, id, value, maximum_, 0, kHVACValueMax);
      return true;
    case kDJUMinimum:
      StoreChildDoubleClamped(*this, id, value, minimum_, 0, kHVACValueMax);
      return true;
    case kDJUFullTotal:
      StoreChildDoubleClamped(*this, id, value, full_total_, 0, kHVACValueMax);
      return true;
    case kDJUFullCount:
      StoreChildDoubleClamped(*this, id, value, full_count_, 0, kHVACValueMax);
      return true;
    case kDJUType:
      StoreChildSmallClamped(*this, id, value, type_, 0, 1);
      return true;
    case kDJUMode:
      StoreChildSmallClamped(*this, id, value, mode_, 0, 2);
      return true;
    case kDJUReference:
      StoreChildDoubleClamped(*this, id, value, reference_, 0, kHVACValueMax);
      return true;
    case kDJUTop: {
      // A text that is not a time of day ("25:99") is refused: the start time stays.
      int32_t seconds = 0;
      // The result is still true for a refused text, because the id belongs to this class. Writing
      // the time already set announces no change.
      if (ParseTimeOfDay(ValueAsStr(value), seconds) && seconds != top_) {
        top_ = seconds;
        ChildChanged(id);
      }
      return true;
    }
    case kDJUEventMode:
      StoreChildSmallClamped(*this, id, value, event_mode_, 0, 5);
      return true;
    case kDJUEventTop:
      StoreChildSmallClamped(*this, id, value, event_top_, 0, 5);
      return true;
    case kDJUEventInitCalcul:
      StoreChildSmallClamped(*this, id, value, event_init_calcul_, 0, 5);
      return true;
    case kDJUEventInitTotal:
      StoreChildSmallClamped(*this, id, value, event_init_total_, 0, 5);
      return true;
    case kDJUStateKind:
      StoreChildSmallClamped(*this, id, value, state_kind_, 0, 2);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// Replaces both totals, since CloseCycle adds to the fractional one and would otherwise bring the
// old total back. Writing the total already shown returns early and so keeps its fraction.
void TNodRessHVAC_DJU::SetTotal(int32_t total) {
  if (total == total_) return;
  total_ = total;
  full_total_ = total;
  ChildChanged(kDJUTotal);
  ChildChanged(kDJUFullTotal);
  if (!TreeLoading(*this)) PostEvent(event_init_total_, GetText(kTextHVACEvInitTotal) + ": " + TotalText());
}

// Reacts to changes of the node's own children, then hands the change on to the base class in each
// case.
void TNodRessHVAC_DJU::NodeChanged(TNod* node) {
  if (IsOwnChild(this, node, kDJUClearCount)) {
    const bool on = GetChildBoolean(*this, kDJUClearCount);
    // Acts on the rising edge only: a pin held on clears the count once, and it must go off before
    // it can clear again. The total is not touched.
    if (on && !clear_count_) {
      full_count_ = 0;
      UpdateLongField(*this, kDJUCount, 0, count_);
      ChildChanged(kDJUFullCount);
    }
    clear_count_ = on;
  } else if (IsOwnChild(this, node, kDJUType) || IsOwnChild(this, node, kDJUMode)) {
    // A figure built under another type or mode cannot be continued, so the count and the previous
    // value are cleared as well.
    if (!TreeLoading(*this)) InitCalculation(true);
  } else if (IsOwnChild(this, node, kDJUReference)) {
    // Only the integral mode sums differences against the reference, so only there is the sum out
    // of date. The other modes read the new reference at the next sample.
    if (!TreeLoading(*this) && mode_ == kDJUIntegral) InitCalculation(false);
  } else if (IsOwnChild(this, node, kDJUTop)) {
    if (!TreeLoading(*this)) InitCalculation(false);
  }
  TNodRess::NodeChanged(node);
}

double TNodRessHVAC_DJU::OutDoorTemp() const {
  return GetChildDouble(*this, kDJUOutDoorTemp);
}

std::string TNodRessHVAC_DJU::TotalText() const {
  return GetText(kTextHVACStateTotal) + "= " + IntToStr(total_) + " " + GetText(kTextHVACDJUUnit);
}

// A setting of 0 turns the event off; another value is passed on to the journal call.
void TNodRessHVAC_DJU::PostEvent(int8_t setting, std::string_view text) {
  if (setting != 0) WriteJournalEvent(kJrnlApparition, static_cast<uint8_t>(setting), false, 0, text);
}

// Starts both extremes from one temperature. When it is not a number they show 0 but stay marked
// as unset, so that Sample begins from the next real temperature instead of taking 0 for a
// minimum.
void TNodRessHVAC_DJU::ResetExtremes(double t) {
  extremes_set_ = !std::isnan(t);
  t_max_ = t_min_ = extremes_set_ ? t : 0;
  UpdateDoubleField(*this, kDJUMaximum, RoundTo(t_max_, 2), maximum_);
  UpdateDoubleField(*this, kDJUMinimum, RoundTo(t_min_, 2), minimum_);
}

// Restarts the current cycle. Only a mode change also clears the count, the previous value and the
// closing date; the total survives both cases.
void TNodRessHVAC_DJU::InitCalculation(bool mode_change) {
  const double t = OutDoorTemp();
  samples_ = 0;
  sum_ = 0;
  ResetExtremes(t);
  // Clears the minute marker, so in minutes 1 to 59 the next Process takes a sample at once.
  last_minute_ = 0;
  // Until the first sample the figure is the momentary difference, whatever the mode; Sample then
  // replaces it by the mode's own formula.
  d_ = std::isnan(t) ? 0 : DegreeDayDifference(type_, reference_, t);
  UpdateDoubleField(*this, kDJUValue, RoundTo(d_, 2), value_);
  if (mode_change) {
    full_count_ = 0;
    ChildChanged(kDJUFullCount);
    UpdateLongField(*this, kDJUCount, 0, count_);
    UpdateDoubleField(*this, kDJUOldValue, 0, old_value_);
    const int32_t local = NowLocal();
    // Same rule as at creation: if today's closing time has passed, the new mode waits for
    // tomorrow's and does not close a cycle that has just begun.
    last_cycle_date_ = TimeOf(local) >= top_ ? StartOfDay(local) : 0;
    // The texts of the modes must have consecutive ids in mode order, as the mode is added to the
    // first one.
    PostEvent(event_mode_, GetText(kTextHVACEvModeChange) + ": " +
                               GetText(kTextHVACModeIntegral + static_cast<uint32_t>(mode_)));
  } else {
    PostEvent(event_init_calcul_, GetText(kTextHVACEvInitCalcul) + ": " + TotalText());
  }
}

// Takes one valid temperature into the running cycle. The caller must filter out values that are
// not numbers.
void TNodRessHVAC_DJU::Sample(double t) {
  if (!extremes_set_) {
    ResetExtremes(t);
  } else if (t > t_max_) {
    t_max_ = t;
    // The exact extreme stays in t_max_ for the formulas; only the published copy is rounded to
    // two decimals.
    UpdateDoubleField(*this, kDJUMaximum, RoundTo(t, 2), maximum_);
  } else if (t < t_min_) {
    t_min_ = t;
    UpdateDoubleField(*this, kDJUMinimum, RoundTo(t, 2), minimum_);
  }
  if (mode_ == kDJUIntegral) {
    // A sample on the wrong side of the reference counts with a difference of 0 and so lowers the
    // average.
    ++samples_;
    sum_ += DegreeDayDifference(type_, reference_, t);
  }
  TDegreeDayInputs in;
  in.Mode = mode_;
  in.Type = type_;
  in.Reference = reference_;
  in.Min = t_min_;
  in.Max = t_max_;
  in.Sum = sum_;
  in.Samples = samples_;
  in.Previous = d_;
  d_ = DegreeDays(in);
  UpdateDoubleField(*this, kDJUValue, RoundTo(d_, 2), value_);
}

// Ends the day's cycle: banks the figure, then clears the sum and the extremes for the next one.
// The temperature may be not a number, which leaves the extremes unset.
void TNodRessHVAC_DJU::CloseCycle(double t) {
  // Posted first, so the status text is taken before the fields below change.
  PostEvent(event_top_, GetStatusText());
  UpdateDoubleField(*this, kDJUOldValue, RoundTo(d_, 2), old_value_);
  // Adding the exact figure keeps the fractions: two cycles of 3.4 give 6.8, where adding whole
  // numbers would give 6. The cap stops the total at kHVACValueMax.
  full_total_ = std::min(full_total_ + d_, kHVACValueMax);
  full_count_ = std::min(full_count_ + d_, kHVACValueMax);
  ChildChanged(kDJUFullTotal);
  ChildChanged(kDJUFullCount);
  UpdateLongField(*this, kDJUTotal, FloatToInt(full_total_), total_);
  UpdateLongField(*this, kDJUCount, FloatToInt(full_count_), count_);
  samples_ = 0;
  sum_ = 0;
  ResetExtremes(t);
}

void TNodRessHVAC_DJU::Process() {
  if (start_) {
    start_ = false;
    InitCalculation(false);
  }
  const int32_t local = NowLocal();
  const int minute = LocalMinute(local);
  // Process may be called far more often than once a minute; calls within the minute already
  // handled end here.
  if (minute == last_minute_) return;
  last_minute_ = minute;
  const double t = OutDoorTemp();
  // A temperature that is not a number is not sampled: D and the totals keep their values.
  SetFault(std::isnan(t));
  // The sample comes before the closing test, so the temperature of the closing minute still
  // counts in the cycle that ends.
  if (!std::isnan(t)) Sample(t);
  const int32_t today = StartOfDay(local);
  // The test is "at or after", so a closing time that was missed is caught up later the same day,
  // and the date keeps it to one closing a day.
  if (today != last_cycle_date_ && TimeOf(local) >= top_) {
    last_cycle_date_ = today;
    CloseCycle(t);
  }
}

std::string TNodRessHVAC_DJU::GetStateText() {
  const std::string unit = " " + GetText(kTextHVACDJUUnit);
  const std::string today = GetText(kTextHVACToday) + "= " + FloatToStr(value_) + unit;
  const std::string total = GetText(kTextHVACStateTotal) + "= " + IntToStr(total_) + unit;
  if (state_kind_ == kDJUStateValue) return today;
  if (state_kind_ == kDJUStateTotal) return total;
  return today + " ; " + total;
}

namespace {
// A number for the short status: up to 10 characters padded on the left, a larger one in exponent form.
std::string ShortNumber(double x) {
  if (std::fabs(x) <= 9999999999.0) {
    std::string text = FloatToStr(x);
    // Pads to a fixed width: "12.5" gets six spaces in front.
    if (text.size() < 10) text.insert(0, 10 - text.size(), ' ');
    return text;
  }
  std::string text = FloatToText(x, 6, 1, true);
  // The length is tested while the plus sign is still there; one digit of precision is given up
  // when the text is over 11 characters.
  if (text.size() > 11) text = FloatToText(x, 5, 1, true);
  text.erase(std::remove(text.begin(), text.end(), '+'), text.end());
  return text;
}
}  // namespace

std::string TNodRessHVAC_DJU::GetShortStatus() {
  std::string text = GetText(kTextHVACDJUUnit);
  // Four characters of unit, two of label and ten of number fill the 16 that the short status
  // allows.
  text.resize(std::max<size_t>(text.size(), 4), ' ');
  // The short form has room for one figure, so the setting that shows both in the long text shows
  // the total here.
  const bool value = state_kind_ == kDJUStateValue;
  text += value ? "R:" : "T:";
  text += ShortNumber(value ? value_ : total_);
  return CutText(text, 16);
}

void TNodRessHVAC_DJU::SetFromRemoteText(std::string_view text) {
  const int64_t typed = StrToInt64(text);
  // Clamped while still 64 bits wide: a typed 3000000000 becomes 2147483647 instead of wrapping to
  // a negative total.
  SetTotal(static_cast<int32_t>(std::clamp<int64_t>(typed, 0, 2147483647)));
}

void TNodRessHVAC_DJU::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextRegHVACCategory;
}

// ======== thermal energy integrator

void TNodRessHVAC_IET::HandleStage(uint8_t stage) {
  AddKindOptions(kHVACKindFlags);
  TNodRess::HandleStage(stage);
  if (stage == kNodStageStart) {
    start_ = true;
    // No minute or ten-second slot is -1, so the next Process finds a step due.
    marker_ = -1;
    // The start event is only noted here; Process posts it with the totals it finds then.
    pending_event_ = event_init_calcul_ != 0;
    return;
  }
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kIETTempOut, ClassTNodPropIOInAnalog, 3, true, true, "TempOut");
  GetOrCreateIOPin(*this, kIETTempIn, ClassTNodPropIOInAnalog, 6, true, true, "TempIn");
  GetOrCreateIOPin(*this, kIETVolume, ClassTNodPropIOInInteger, 15, true, true, "Volume");
  GetOrCreateIOPin(*this, kIETClearCount, ClassTNodPropIOInBoolean, 18, true, false, "ClearCount");
  GetOrCreateIOPin(*this, kIETDelta, ClassTNodPropIOOutVirtualInteger, 3, true, false, "Delta");
  GetOrCreateIOPin(*this, kIETFlow, ClassTNodPropIOOutVirtualInteger, 6, true, true, "Flow");
  GetOrCreateIOPin(*this, kIETEnergy, ClassTNodPropIOOutVirtualInteger, 9, true, true, "Energy");
  GetOrCreateIOPin(*this, kIETTotalEnergy, ClassTNodPropIOOutVirtualInteger, 12, true, false, "TotalEnergy");
  GetOrCreateIOPin(*this, kIETTotalVolume, ClassTNodPropIOOutVirtualInteger, 15, true, false, "TotalVolume");
  GetOrCreateIOPin(*this, kIETCountEnergy, ClassTNodPropIOOutVirtualInteger, 18, true, false, "CountEnergy");
  GetOrCreateIOPin(*this, kIETCountVolume, ClassTNodPropIOOutVirtualInteger, 21, true, false, "CountVolume");
  for (int32_t id = kIETEnergyRaw; id <= kIETCountEnergyRaw; ++id)
    DeclareProperty(id, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  for (int32_t id = kIETUnit; id <= kIETEventInitTVolume; ++id)
    DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRessHVAC_IET::GetChildName(int32_t id) const {
  // Indexed by id minus kIETTempOut, so the names must keep the order of the ids.
  static constexpr const char* kNames[] = {
      "TempOut",     "TempIn",          "Volume",           "ClearCount",      "Delta",
      "Flow",        "Energy",          "TotalEnergy",      "TotalVolume",     "CountEnergy",
      "CountVolume", "EnergyRaw",       "TotalEnergyRaw",   "CountEnergyRaw",  "Unit",
      "Period",      "EventInitCalcul", "EventInitTEnergy", "EventInitTVolume"};
  if (id >= kIETTempOut && id <= kIETEventInitTVolume) return kNames[id - kIETTempOut];
  return TNodRess::GetChildName(id);
}

bool TNodRessHVAC_IET::GetChildValue(int32_t id, TZODValue& value) {
  // These three tables are indexed by id minus the first id of their range. A field added to a
  // range needs its pointer at the same position, or ids would return each other's values.
  const int32_t* longs[] = {&delta_,        &flow_,         &energy_,      &total_energy_,
                            &total_volume_, &count_energy_, &count_volume_};
  const double* doubles[] = {&energy_raw_, &total_energy_raw_, &count_energy_raw_};
  const int8_t* smalls[] = {&unit_, &period_, &event_init_calcul_, &event_init_tenergy_,
                            &event_init_tvolume_};
  if (id >= kIETDelta && id <= kIETCountVolume) {
    ValueFromLong(value, *longs[id - kIETDelta]);
    return true;
  }
  if (id >= kIETEnergyRaw && id <= kIETCountEnergyRaw) {
    ValueFromDouble(value, *doubles[id - kIETEnergyRaw]);
    return true;
  }
  if (id >= kIETUnit && id <= kIETEventInitTVolume) {
    ValueFromSmall(value, *smalls[id - kIETUnit]);
    return true;
  }
  return TNodRess::GetChildValue(id, value);
}

bool TNodRessHVAC_IET::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIETDelta:
      StoreChildLong(*this, id, value, delta_);
      return true;
    case kIETFlow:
    case kIETEnergy:
    case kIETEnergyRaw:
      // Writes are accepted and ignored, which keeps them from reaching the base class.
      return true;  // computed by the steps
    case kIETTotalEnergy: {
      const int32_t old = total_energy_;
      if (StoreChildLong(*this, id, value, total_energy_) && !TreeLoading(*this) && old != total_energy_) {
        // The written total is in the displayed unit and the raw one in Wh: 5 with kWh selected
        // becomes 5000. Without this the next step would restore the old total. During loading the
        // raw total is left alone.
        total_energy_raw_ = total_energy_ * Divisor();
        ChildChanged(kIETTotalEnergyRaw);
        PostEvent(event_init_tenergy_, GetText(kTextHVACInitShort) + ": " + GetText(kTextHVACTotalEnergy) +
                                           " = " + IntToStr(total_energy_) + " " + UnitName());
      }
      return true;
    }
    case kIETTotalVolume: {
      const int32_t old = total_volume_;
      if (StoreChildLongClamped(*this, id, value, total_volume_, 0, 2147483647) && !TreeLoading(*this) &&
          old != total_volume_)
        PostEvent(event_init_tvolume_, GetText(kTextHVACInitShort) + ": " + GetText(kTextHVACTotalVolume) +
                                           " = " + IntToStr(total_volume_) + " " + GetText(kTextHVACLitre));
      return true;
    }
    case kIETCountEnergy:
      StoreChildLong(*this, id, value, count_energy_);
      return true;
    case kIETCountVolume:
      StoreChildLongClamped(*this, id, value, count_volume_, 0, 2147483647);
      return true;
    case kIETTotalEnergyRaw:
      StoreChildDoubleClamped(*this, id, value, total_energy_raw_, 0, kHVACValueMax);
      return true;
    case kIETCountEnergyRaw:
      StoreChildDoubleClamped(*this, id, value, count_energy_raw_, 0, kHVACValueMax);
      return true;
    case kIETUnit:
      // The raw energies stay in Wh whatever the unit, so they need no conversion when it changes.
      StoreChildSmallClamped(*this, id, value, unit_, 0, 2);
      return true;
    case kIETPeriod:
      StoreChildSmallClamped(*this, id, value, period_, 0, 1);
      return true;
    case kIETEventInitCalcul:
      StoreChildSmallClamped(*this, id, value, event_init_calcul_, 0, 5);
      return true;
    case kIETEventInitTEnergy:
      StoreChildSmallClamped(*this, id, value, event_init_tenergy_, 0, 5);
      return true;
    case kIETEventInitTVolume:
      StoreChildSmallClamped(*this, id, value, event_init_tvolume_, 0, 5);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessHVAC_IET::NodeChanged(TNod* node) {
  if (IsOwnChild(this, node, kIETClearCount)) {
    const bool on = GetChildBoolean(*this, kIETClearCount);
    // Clears the resettable counters once per rising edge; the totals keep running.
    if (on && !clear_count_) {
      UpdateLongField(*this, kIETCountVolume, 0, count_volume_);
      UpdateDoubleField(*this, kIETCountEnergyRaw, 0, count_energy_raw_);
      UpdateLongField(*this, kIETCountEnergy, 0, count_energy_);
    }
    clear_count_ = on;
  } else if (IsOwnChild(this, node, kIETPeriod)) {
    // Minute 3 and ten-second slot 3 would compare equal, so the marker is dropped when the period
    // changes.
    marker_ = -1;
  }
  TNodRess::NodeChanged(node);
}

void TNodRessHVAC_IET::PostEvent(int8_t setting, std::string_view text) {
  if (setting != 0) WriteJournalEvent(kJrnlApparition, static_cast<uint8_t>(setting), false, 0, text);
}

// Answers true once per period and records it, so asking uses up the step: call it only once in
// each Process.
bool TNodRessHVAC_IET::StepDue() {
  const int32_t local = NowLocal();
  // A ten-second slot runs from 0 to 5: 37 seconds past the minute is slot 3.
  const int value = period_ == kIETPeriodMinute ? LocalMinute(local) : static_cast<int>(local % 60) / 10;
  if (value == marker_) return false;
  marker_ = value;
  return true;
}

void TNodRessHVAC_IET::ClearRates() {
  UpdateLongField(*this, kIETFlow, 0, flow_);
  UpdateDoubleField(*this, kIETEnergyRaw, 0, energy_raw_);
  UpdateLongField(*this, kIETEnergy, 0, energy_);
}

// Books one step. Process passes only a positive volume; it handles standstill and a falling index
// itself.
void TNodRessHVAC_IET::Integrate(int32_t dv) {
  const double t_out = GetChildDouble(*this, kIETTempOut);
  const double t_in = GetChildDouble(*this, kIETTempIn);
  // One missing temperature is enough to make the difference not a number, so a single test covers
  // both inputs.
  const double dt = t_out - t_in;
  // Without both temperatures the step's energy is unknown: the totals hold and the fault shows it.
  SetFault(std::isnan(dt));
  if (std::isnan(dt)) {
    ClearRates();
    return;
  }
  UpdateLongField(*this, kIETTotalVolume,
                  static_cast<int32_t>(std::min<int64_t>(int64_t{total_volume_} + dv, 2147483647)),
                  total_volume_);
  UpdateLongField(*this, kIETCountVolume,
                  static_cast<int32_t>(std::min<int64_t>(int64_t{count_volume_} + dv, 2147483647)),
                  count_volume_);
  UpdateLongField(*this, kIETDelta, FloatToInt(dt), delta_);
  const double e = StepEnergyWh(dt, dv);
  const double divisor = Divisor();
  UpdateDoubleField(*this, kIETTotalEnergyRaw, total_energy_raw_ + e, total_energy_raw_);
  // The whole total is derived anew from the raw one. Adding converted steps would lose small
  // ones: 400 Wh is only 0.4 kWh.
  UpdateLongField(*this, kIETTotalEnergy, FloatToInt(total_energy_raw_ / divisor), total_energy_);
  UpdateDoubleField(*this, kIETCountEnergyRaw, count_energy_raw_ + e, count_energy_raw_);
  UpdateLongField(*this, kIETCountEnergy, FloatToInt(count_energy_raw_ / divisor), count_energy_);
  // Steps per hour, which turns the step's amounts into hourly rates: 5 litres in ten seconds are
  // 360 x 5 = 1800 L/h.
  const int rate = period_ == kIETPeriodMinute ? 60 : 360;
  UpdateLongField(*this, kIETFlow, FloatToInt(static_cast<double>(rate) * dv), flow_);
  UpdateDoubleField(*this, kIETEnergyRaw, rate * e, energy_raw_);
  UpdateLongField(*this, kIETEnergy, FloatToInt(energy_raw_ / divisor), energy_);
}

void TNodRessHVAC_IET::Process() {
  const int32_t volume = GetChildLong(*this, kIETVolume);
  if (start_) {
    start_ = false;
    // The first reading becomes the base, so volume that passed while the node was not running is
    // not booked as one huge step.
    previous_volume_ = volume;
  }
  if (pending_event_) {
    pending_event_ = false;
    PostEvent(event_init_calcul_, GetText(kTextHVACEvInitCalcul) + ": " + GetText(kTextHVACTotalEnergy) +
                                      " = " + IntToStr(FloatToInt(total_energy_raw_ / Divisor())) + " " +
                                      UnitName() + " ; " + GetText(kTextHVACTotalVolume) + " = " +
                                      IntToStr(total_volume_) + " " + GetText(kTextHVACLitre));
  }
  if (!StepDue()) return;
  // Subtracted in 64 bits, since two far-apart 32-bit readings could overflow.
  const int64_t dv = int64_t{volume} - previous_volume_;
  const int32_t previous = previous_volume_;
  // Moved on before the branches, so each outcome continues from the new reading. From 99990 to 5
  // the step is not counted, and a following reading of 12 counts 7 litres.
  previous_volume_ = volume;
  if (dv < 0) {
    // The meter was exchanged or rolled over: the step is journaled and not counted.
    WriteJournalEvent(kJrnlPulse, Jrnl(), true, 0,
                      GetText(kTextHVACMeterExchange) + ": " + IntToStr(previous) + " > " + IntToStr(volume));
    ClearRates();
    return;
  }
  if (dv == 0) {
    // No volume in this period means no flow, so the rates of the last step must not stay on
    // display.
    ClearRates();
    return;
  }
  Integrate(static_cast<int32_t>(std::min<int64_t>(dv, 2147483647)));
}

std::string TNodRessHVAC_IET::GetStateText() {
  // Converted from the raw rate at each call, so the number and the unit name agree even right
  // after a change of unit.
  return GetText(kTextHVACEnergy) + " = " + IntToStr(FloatToInt(energy_raw_ / Divisor())) + " " + UnitName() +
         " ; " + GetText(kTextHVACFlow) + " = " + IntToStr(flow_) + " L/h";
}

std::string TNodRessHVAC_IET::GetShortStatus() {
  std::string text = UnitName();
  text.resize(std::max<size_t>(text.size(), 4), ' ');
  // The padded unit and "E:" take six characters, which leaves ten for the number before the text
  // is cut at 16.
  return CutText(text + "E:" + IntToStr(FloatToInt(energy_raw_ / Divisor())), 16);
}

void TNodRessHVAC_IET::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextRegHVACCategory;
}

void TNodRessHVAC_IET::AdjustPictureSize(TKindRecord& record) {
  record.GridHeight = 23;
}
