// The record store of the dashboards: a TNodZCA that keeps 20,000 readings by default (5 .. 50,000), takes a
// new field list at any time, names the fields its editor adds "Serie001".. (Double), speaks of series, and
// says how long its readings last.
//
//   store->SetChildValue(kZCACapacityProp, 60000);           // kept as 50,000
//   DashboardRecordDuration(20000, 3600);                     // "119 Semaines, 8 Heures"
#pragma once

#include <cstdint>
#include <string>

#include "resources/store/zca_store.h"

inline constexpr int kDashboardCapacityDefault = 20000;
inline constexpr int kDashboardCapacityMin = 5;
inline constexpr int kDashboardCapacityMax = 50000;

class TNodZCADashboard : public TNodZCA {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // The rows of the dashboard's parameters tab: the flux identifier, the reading period (10 minutes .. 1
  // week) and the capacity with the store's size and how long its readings last.
  void WriteSection(THTMLBuffer& page, bool with_period) override;
  // The store's reading period choice (0: none).
  int PeriodChoice();
};
ORVO_NOD_CLASS(TNodZCADashboard);

// How long count readings taken every period_seconds last, in weeks, days, hours and minutes
// ("19 Semaines, 5 Jours, 21 Heures, 20 Minutes"); empty when either is 0.
std::string DashboardRecordDuration(int32_t count, int32_t period_seconds);
