#include "energy/dashboards/dashboard_store.h"

#include <algorithm>
#include <iterator>

#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodZCADashboard, TNodZCA, NodInfoSystemOnly(kKindBlob, 0, kIconBlob, 0));

void TNodZCADashboard::HandleStage(uint8_t stage) {
  TNodZCA::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TZODValue capacity;
  ValueFromLong(capacity, kDashboardCapacityDefault);
  TNodZCA::SetChildValue(kZCACapacityProp, capacity);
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
      ImportFieldList(blob != nullptr ? std::string(blob->View()) : ValueAsStr(value));
      return true;
    }
    default:
      return TNodZCA::SetChildValue(id, value);
  }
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
constexpr TDurationUnit kDurationUnits[] = {{604800, "Semaine", "Semaines"},
                                            {86400, "Jour", "Jours"},
                                            {3600, "Heure", "Heures"},
                                            {60, "Minute", "Minutes"}};

void AppendCount(std::string& out, int64_t count, const TDurationUnit& unit) {
  out += std::to_string(count) + " " + (count == 1 ? unit.One : unit.Many);
}

}  // namespace

std::string DashboardRecordDuration(int32_t count, int32_t period_seconds) {
  std::string out;
  if (count <= 0 || period_seconds <= 0) return out;
  int64_t left = count;
  for (size_t k = 0; k < std::size(kDurationUnits); ++k) {
    const TDurationUnit& unit = kDurationUnits[k];
    if (period_seconds >= unit.Seconds) {
      AppendCount(out, int64_t(period_seconds / unit.Seconds) * left, unit);
      return out;
    }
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
