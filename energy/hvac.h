// Heating and cooling resources.
//
// TNodRessHVAC_DJU turns an outdoor temperature into unified degree-days. It samples OutDoorTemp once a
// minute, keeps the cycle's lowest and highest temperature and computes the degree-days D of the current
// cycle by one of three methods (mean positive difference of the samples, difference of the mean of the
// extremes, or the meteorological method with the coefficients 0.42 and 0.08). At the start time Top of each
// day the cycle closes: OldValue takes D and D is added to the totalizer (FullTotal, Total) and to the
// resettable counter (FullCount, Count). A temperature that is not a number is not sampled: the totals hold
// and the resource's fault is on until a number comes again.
//
// TNodRessHVAC_IET is a heat meter in software: every 10 s or every minute it takes the volume dV that went
// through the meter since the last step, and adds dT x dV x k(dT) x 0.001163 Wh to the energy totalizer and
// counter (dT = TempOut - TempIn, k the water coefficient of the difference). A volume index that goes back
// (the meter was exchanged) is journaled and not counted; a temperature that is not a number leaves the
// totals as they are and sets the fault.
//
//   DegreeDays({.Mode = kDJUProfessional, .Reference = 18, .Min = 12, .Max = 20}) == 2.37 (rounded)
//   StepEnergyWh(20, 100) == 2318.9 (rounded to 1 decimal)
#pragma once

#include <cstdint>
#include <string>

#include "resources/resource.h"

// Child ids of the degree-days calculator.
enum : int32_t {
  kDJUOutDoorTemp = 35,
  kDJUClearCount = 36,
  kDJUOldValue = 37,
  kDJUValue = 38,
  kDJUTotal = 39,
  kDJUCount = 40,
  kDJUMaximum = 41,
  kDJUMinimum = 42,
  kDJUFullTotal = 43,
  kDJUFullCount = 44,
  kDJUType = 45,
  kDJUMode = 46,
  kDJUReference = 47,
  kDJUTop = 48,
  kDJUEventMode = 49,
  kDJUEventTop = 50,
  kDJUEventInitCalcul = 51,
  kDJUEventInitTotal = 52,
  kDJUStateKind = 53,
};

// Child ids of the thermal energy integrator.
enum : int32_t {
  kIETTempOut = 35,
  kIETTempIn = 36,
  kIETVolume = 37,
  kIETClearCount = 38,
  kIETDelta = 39,
  kIETFlow = 40,
  kIETEnergy = 41,
  kIETTotalEnergy = 42,
  kIETTotalVolume = 43,
  kIETCountEnergy = 44,
  kIETCountVolume = 45,
  kIETEnergyRaw = 46,
  kIETTotalEnergyRaw = 47,
  kIETCountEnergyRaw = 48,
  kIETUnit = 49,
  kIETPeriod = 50,
  kIETEventInitCalcul = 51,
  kIETEventInitTEnergy = 52,
  kIETEventInitTVolume = 53,
};

// Page codes and the toolbar action.
enum : int32_t {
  kHVACServiceParameters = 13,
  kHVACServiceInitialisation = 38,
  kDJUActionInitCalcul = 25,
};

// Calculation methods, kinds and status texts of the degree-days calculator.
enum : int8_t {
  kDJUIntegral = 0,
  kDJUMean = 1,
  kDJUProfessional = 2,
  kDJUHeating = 0,
  kDJUCooling = 1,
  kDJUStateValueAndTotal = 0,
  kDJUStateValue = 1,
  kDJUStateTotal = 2,
};

// Integration steps and energy units of the integrator.
enum : int8_t {
  kIETPeriod10s = 0,
  kIETPeriodMinute = 1,
  kIETUnitWh = 0,
  kIETUnitKWh = 1,
  kIETUnitMWh = 2,
};

constexpr double kHVACValueMax = 99999999999999.0;
constexpr int32_t kDJUTopDefault = 8 * 3600;

// What the methods see of a cycle. Sum and Samples are those of the integral method after this minute's
// sample.
struct TDegreeDayInputs {
  int8_t Mode = kDJUIntegral;
  int8_t Type = kDJUHeating;
  double Reference = 18;
  double Min = 0;
  double Max = 0;
  double Sum = 0;
  int32_t Samples = 0;
  double Previous = 0;  // kept by a method code outside 0..2
};
// The degree-days of the cycle so far by the method (not rounded).
double DegreeDays(const TDegreeDayInputs& in);
// The positive difference of one temperature to the reference for the type (0 when not positive).
double DegreeDayDifference(int8_t type, double reference, double temperature);

// Reads "hh:mm" (hours 0..23, minutes 0..59) into seconds of the day; false for any other text.
bool ParseTimeOfDay(std::string_view text, int32_t& seconds);
// The choice list of a selector ("0=text|#1=text...") of the texts, the current one marked.
std::string HVACChoices(const uint32_t* texts, int count, int current);
std::string TimeOfDayText(int32_t seconds);

// The water coefficient of a temperature difference (row of the truncated |dT|, limited to 0..50).
double WaterCoefficient(double delta);
// The energy of a step in Wh for the temperature difference (K) and the volume (litres).
double StepEnergyWh(double delta, double litres);
// The divisor of an energy unit (1, 1000, 1000000) and its name.
double EnergyUnitDivisor(int unit);
std::string EnergyUnitName(int unit);

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHVAC_DJU : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void GetKindRecord(TKindRecord& record) override;
  std::string GetShortStatus() override;
  void SetFromRemoteText(std::string_view text) override;
  void WriteSmallScreenRows(THTMLBuffer& page) override;

  // Starts the cycle again from the current temperature; a mode change also clears the counter and the
  // previous value.
  void InitCalculation(bool mode_change);

  double Value() const { return value_; }
  double OldValue() const { return old_value_; }
  int32_t Total() const { return total_; }
  int32_t Count() const { return count_; }
  double FullTotal() const { return full_total_; }
  double FullCount() const { return full_count_; }
  double Maximum() const { return maximum_; }
  double Minimum() const { return minimum_; }
  int32_t Top() const { return top_; }
  int32_t LastCycleDate() const { return last_cycle_date_; }

 private:
  double OutDoorTemp() const;
  void Sample(double t);
  void CloseCycle(double t);
  void ResetExtremes(double t);
  void SetTotal(int32_t total);
  void PostEvent(int8_t setting, std::string_view text);
  std::string TotalText() const;
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteInitialisation(THTMLBuffer& page, bool editable);

  double value_ = 0;
  double old_value_ = 0;
  int32_t total_ = 0;
  int32_t count_ = 0;
  double maximum_ = 0;
  double minimum_ = 0;
  double full_total_ = 0;
  double full_count_ = 0;
  int8_t type_ = kDJUHeating;
  int8_t mode_ = kDJUIntegral;
  double reference_ = 18;
  int32_t top_ = kDJUTopDefault;
  int8_t event_mode_ = 0;
  int8_t event_top_ = 0;
  int8_t event_init_calcul_ = 0;
  int8_t event_init_total_ = 0;
  int8_t state_kind_ = kDJUStateValueAndTotal;

  // Run-time state.
  double d_ = 0;
  double t_max_ = 0;
  double t_min_ = 0;
  bool extremes_set_ = false;  // false until a temperature that is a number was sampled
  int32_t samples_ = 0;
  double sum_ = 0;
  int32_t last_cycle_date_ = 0;
  int last_minute_ = -1;
  bool start_ = false;
  bool clear_count_ = false;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHVAC_IET : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void GetKindRecord(TKindRecord& record) override;
  void AdjustPictureSize(TKindRecord& record) override;
  std::string GetShortStatus() override;
  void WriteSmallScreenRows(THTMLBuffer& page) override;

  int32_t Delta() const { return delta_; }
  int32_t Flow() const { return flow_; }
  int32_t Energy() const { return energy_; }
  int32_t TotalEnergy() const { return total_energy_; }
  int32_t TotalVolume() const { return total_volume_; }
  int32_t CountEnergy() const { return count_energy_; }
  int32_t CountVolume() const { return count_volume_; }
  double EnergyRaw() const { return energy_raw_; }
  double TotalEnergyRaw() const { return total_energy_raw_; }
  double CountEnergyRaw() const { return count_energy_raw_; }

 private:
  bool StepDue();
  void Integrate(int32_t dv);
  void ClearRates();
  void PostEvent(int8_t setting, std::string_view text);
  std::string UnitName() const { return EnergyUnitName(unit_); }
  double Divisor() const { return EnergyUnitDivisor(unit_); }
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteInitialisation(THTMLBuffer& page, bool editable);

  int32_t delta_ = 0;
  int32_t flow_ = 0;
  int32_t energy_ = 0;
  int32_t total_energy_ = 0;
  int32_t total_volume_ = 0;
  int32_t count_energy_ = 0;
  int32_t count_volume_ = 0;
  double energy_raw_ = 0;
  double total_energy_raw_ = 0;
  double count_energy_raw_ = 0;
  int8_t unit_ = kIETUnitWh;
  int8_t period_ = kIETPeriod10s;
  int8_t event_init_calcul_ = 0;
  int8_t event_init_tenergy_ = 0;
  int8_t event_init_tvolume_ = 0;

  // Run-time state.
  int32_t previous_volume_ = 0;
  int marker_ = -1;
  bool start_ = false;
  bool pending_event_ = false;
  bool clear_count_ = false;
};

ORVO_NOD_CLASS(TNodRessHVAC_DJU);
ORVO_NOD_CLASS(TNodRessHVAC_IET);
