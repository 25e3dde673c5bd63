// TNodRessFlow, the flow meter: sums the increases of its analog index In over calculation periods aligned
// on the local clock (15 s .. a day) and publishes at each period boundary Flow = sum x Coef / period length,
// per second, minute, hour or day, held between MinLimit and MaxLimit when either is set. The period after a
// restart (start-up, Reset released, Coef or Period changed, the page's "Initialiser le calcul") divides by
// the seconds it really lasted. The alarm condition is Flow outside WMin .. WMax with hysteresis.
//
//   restarted at 10:40, Period 5 (hour): the flow of 11:00 is the increase since 10:40 x Coef / 1200.
#pragma once

#include <cstdint>
#include <string>

#include "resources/points/regulation.h"
#include "resources/resource.h"
#include "resources/sprite_analog.h"

enum : int32_t {
  kFlowIn = 35,
  kFlowReset = 36,
  kFlowFlow = 37,
  kFlowCoef = 38,
  kFlowPeriod = 39,
  kFlowUnit = 40,
  kFlowTimeUnit = 41,
  kFlowInteger = 42,
  kFlowDecimal = 43,
  kFlowMinLimit = 44,
  kFlowMaxLimit = 45,
  kFlowWMin = 46,
  kFlowWMax = 47,
  kFlowWHysteresis = 48,
};

// Calculation periods (Period) and time units (TimeUnit).
enum : int8_t {
  kFlow15Seconds = 0,
  kFlow30Seconds = 1,
  kFlowMinute = 2,
  kFlowQuarter = 3,
  kFlowHalfHour = 4,
  kFlowHour = 5,
  kFlowDay = 6,
};
enum : int8_t { kFlowPerSecond = 0, kFlowPerMinute = 1, kFlowPerHour = 2, kFlowPerDay = 3 };

// Tabs of the flow meter's page: its parameters and the confirmation of a restart.
enum : int32_t { kFlowServiceParameters = 13, kFlowServiceConfirm = 38, kFlowButtonYes = 1 };

constexpr int32_t kFlowStartUptime = 6;  // seconds of uptime before the measurement starts
constexpr size_t kFlowUnitMax = 255;

// The length in seconds of a calculation period, and the slot of a local time that changes at its
// boundaries (second div 15, minute, day of the month...); a Period outside 0..6 reads as the minute.
int32_t FlowPeriodSeconds(int8_t period);
int32_t FlowPeriodSlot(int8_t period, int32_t local_secs);
// The factor and abbreviation of a time unit ("s", "min", "h", "j").
int32_t FlowTimeUnitFactor(int8_t unit);
const char* FlowTimeUnitText(int8_t unit);

class TNodRessFlow : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WriteWitnessDelayRows(THTMLBuffer& page, bool editable) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void GetKindRecord(TKindRecord& record) override;

  // Flow := flow per second x the time unit's factor, limited, published; the alarm state follows.
  void RecomputeFlow();
  // Asks for a restart of the measurement at the next cycle.
  void RequestRestart() { restart_ = true; }

  double Flow() const { return flow_; }
  const THysteresis& Thresholds() const { return thresholds_; }

 private:
  void StepThresholds();
  void WriteParametersTab(THTMLBuffer& page, bool editable);
  void WriteConfirmation(THTMLBuffer& page);

  double flow_ = 0;
  double coef_ = 1;
  int8_t period_ = kFlowMinute;
  int8_t time_unit_ = kFlowPerHour;
  std::string unit_ = "m3";
  double min_limit_ = 0;
  double max_limit_ = 0;
  THysteresis thresholds_{0, 50, 1, kHysteresisInside};
  // Run-time state.
  bool started_ = false;
  bool restart_ = true;
  bool partial_ = false;
  int32_t restart_time_ = 0;
  int32_t slot_ = -1;
  double sum_ = 0;
  double previous_ = 0;
  double per_second_ = 0;
};

// The flow meter's sprite: the analog number sprite without the thermometer.
class TNodSpriteFlow : public TNodSpriteVAna {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // A display kind the flow sprite does not offer is refused.
  bool SetChildValue(int32_t id, const TZODValue& value) override;
};

ORVO_NOD_CLASS(TNodRessFlow);
ORVO_NOD_CLASS(TNodSpriteFlow);
