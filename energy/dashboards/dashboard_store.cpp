/*
 * Holds the dashboards' rules for the record store: the range of its capacity, the defaults of its
 * new fields, its rows on the parameters tab and the wording of a duration. A capacity is clamped
 * before the base class stores it; WriteSection later reads it back and, with the period choice,
 * shows how long the readings last. Properties other than the capacity and the field list go to
 * TNodZCA unchanged.
 */
#include "energy/dashboards/dashboard_store.h"

#include <algorithm>
#include <iterator>

#include "energy/dashboards/dashboard_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/period_rows.h"
#include "resources/store/data_storage.h"

ORVO_NOD_CLASS_DEFINE(TNodZCADashboard, TNodZCA, NodInfoSystemOnly(kKindBlob, 0, kIconBlob, 0));

void TNodZCADashboard::HandleStage(uint8_t stage) {
  TNodZCA::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TZODValue capacity;
  ValueFromLong(capacity, kDashboardCapacityDefault);
  // Goes straight to the base class, past the clamp of SetChildValue, which would leave the
  // default of 20,000 as it is.
  TNodZCA::SetChildValue(kZCACapacityProp, capacity);
  SetSeriesWording(true);
  SetNewFieldDefaults("Serie", kZCADouble, 0);
}

bool TNodZCADashboard::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kZCACapacityProp: {
      TZODValue clamped;
      ValueFromLong(clamped, std::clamp(ValueAsLong(value), kDashboardCapacityMin, kDashboardCapacityMax));
      return TNodZCA::SetChildValue(id, clamped);
    }
    case kZCAFieldsProp: {
      // The dashboards' structure may change at any time, not only while loading.
      const TBuffer* blob = ValueAsBuffer(value);
      // The list may come as a buffer or as plain text. The base class is not called for this
      // property, so its own handling does not apply.
      ImportFieldList(blob != nullptr ? std::string(blob->View()) : ValueAsStr(value));
      return true;
    }
    default:
      return TNodZCA::SetChildValue(id, value);
  }
}

namespace {
constexpr int kDashboardFirstPeriod = 10;  // 10 minutes
constexpr int kDashboardLastPeriod = 21;   // 1 week
}  // namespace

void TNodZCADashboard::WriteSection(THTMLBuffer& page, bool) {
  TNod* current = page.CurrentNode;
  page.CurrentNode = this;
  if (Customer() != -1) page.WriteLabelNoteRowById(kTextFluxCustomer, std::to_string(Customer()));
  const TPeriodRowLayout row{kTextTDBPeriodRow, kTextTDBNoPeriod,      kZCATopPeriodProp,   kZCATopOffsetProp,
                             kZCATopGMTProp,    kDashboardFirstPeriod, kDashboardLastPeriod};
  WritePeriodRow(page, *this, row);
  if (TNod* capacity = ChildById(kZCACapacityProp)) {
    page.BeginLabelRow(GetText(kTextFluxCapacity));
    page.WriteNodeTextInput(8, false, capacity, "", "", false, "");
    const int choice = PeriodChoice();
    // Without a period choice the period is 0 seconds, the duration comes back empty and its
    // brackets are left out.
    const std::string duration = DashboardRecordDuration(Capacity(), choice > 0 ? PeriodSeconds(choice) : 0);
    page.WriteEscaped(" (" + SizeKbText(GetSize()) + ")" + (duration.empty() ? "" : " (" + duration + ")"));
    page.EndLabelRow();
  }
  page.CurrentNode = current;
}

int TNodZCADashboard::PeriodChoice() {
  TZODValue v;
  return GetChildValue(kZCATopPeriodProp, v) ? ValueAsLong(v) : 0;
}

namespace {

struct TDurationUnit {
  int32_t Seconds;
  const char* One;
  const char* Many;
};
// Must stay sorted from the largest unit down: DashboardRecordDuration hands the rest of one unit
// on to the next.
constexpr TDurationUnit kDurationUnits[] = {{604800, "Semaine", "Semaines"},
                                            {86400, "Jour", "Jours"},
                                            {3600, "Heure", "Heures"},
                                            {60, "Minute", "Minutes"}};

void AppendCount(std::string& out, int64_t count, const TDurationUnit& unit) {
  out += std::to_string(count) + " " + (count == 1 ? unit.One : unit.Many);
}

}  // namespace

// With 20,000 readings every 600 seconds, a week holds 1,008 of them: 19 weeks leave 848, 5 days
// of 144 leave 128, 21 hours of 6 leave 2, and 2 x 10 gives 20 minutes.
std::string DashboardRecordDuration(int32_t count, int32_t period_seconds) {
  std::string out;
  if (count <= 0 || period_seconds <= 0) return out;
  int64_t left = count;
  for (size_t k = 0; k < std::size(kDurationUnits); ++k) {
    const TDurationUnit& unit = kDurationUnits[k];
    if (period_seconds >= unit.Seconds) {
      // Once the period is at least as long as the unit, the readings left are counted in that
      // unit and nothing smaller follows. The product is taken in 64 bits.
      AppendCount(out, int64_t(period_seconds / unit.Seconds) * left, unit);
      return out;
    }
    // The period is shorter than the unit here, so the quotient is at least 1 and the divisions
    // below never divide by zero.
    const int64_t per_unit = unit.Seconds / period_seconds;
    const int64_t whole = left / per_unit;
    left %= per_unit;
    if (whole != 0) {
      AppendCount(out, whole, unit);
      // Below a minute the rest is not written: no comma is left hanging.
      if (left != 0 && k + 1 < std::size(kDurationUnits)) out += ", ";
    }
    if (left == 0) break;
  }
  return out;
}
