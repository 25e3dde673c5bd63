// Imported measures: resources that receive one raw electrical quantity from the node that reads it (a
// meter, an energy sensor) through SetImportedValue and turn it into an operating value `Value` in a chosen
// unit multiple (`Weight`), rounded to `Decimal` decimals and cut to `Integer` integer digits, with an
// alarm. Cumulative measures (energy indexes, classes 384..386) keep a partial energy `Delta` closed by the
// rising edges of `Top` and raise their alarm when it passes `Threshold`; instantaneous measures (power,
// current, voltage, power factor, frequency, classes 387..393) raise it outside `WMin`..`WMax` with a
// hysteresis.
#pragma once

#include <cstdint>
#include <string>

#include "resources/points/regulation.h"
#include "resources/resource.h"

enum : int32_t {
  kMeasureValue = 35,
  kMeasureWeight = 36,
  kMeasureDecimal = 37,
  kMeasureInteger = 38,
  kMeasureManual = 39,
  kMeasureManualVal = 40,
  // Cumulative.
  kMeasureTop = 41,
  kMeasureDelta = 42,
  kMeasureIndex = 43,
  kMeasureHyperStatus = 44,
  kMeasureThreshold = 45,
  // Instantaneous.
  kMeasureMeasure = 41,
  kMeasureWMin = 42,
  kMeasureWMax = 43,
  kMeasureWHysteresis = 44,
  // The parameters tab.
  kMeasureServiceParameters = 13,
};

// Measure kinds 0..9 (classes 384..393).
enum : uint8_t {
  kMeasureEnergyActive = 0,
  kMeasureEnergyReactive = 1,
  kMeasureEnergyApparent = 2,
  kMeasurePowerActive = 3,
  kMeasurePowerReactive = 4,
  kMeasurePowerApparent = 5,
  kMeasureCurrent = 6,
  kMeasureVoltage = 7,
  kMeasureCosPhi = 8,
  kMeasureFrequency = 9,
};

constexpr double kMeasureLimit = 99999999999999.0;

// The unit of a kind for a weight 0..2 (an empty text where the kind has none).
const char* MeasureUnit(uint8_t kind, int weight);

class TNodRessImportMesure : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void Process() override;
  bool GetManualState(bool& manual) override;
  void GetKindRecord(TKindRecord& record) override;

  // The one way a feeder hands a raw value in (in the base unit of the kind); nothing here.
  virtual void SetImportedValue(double value);
  // The unit rows of the parameters tab.
  virtual void WriteUnitRows(THTMLBuffer& page, bool editable);

  double Value() const { return value_; }
  uint8_t MeasureKind() const { return kind_; }
  const char* Unit() const { return MeasureUnit(kind_, weight_); }
  // `x` written with Decimal decimals and fitted into `Integer` digits (a text starting with "#" overflows).
  std::string FixedText(double x) const;

 protected:
  // The raw value (Index or Measure).
  virtual double Raw() const { return 0; }
  // Integer (0: no limit; 0 for the kinds without it).
  int IntegerDigits() const;
  int Decimals() const;
  void SetMeasureKind(uint8_t kind) { kind_ = kind; }
  double Divisor() const;
  void WriteStatusRows(THTMLBuffer& page);
  std::string ManualSuffix() const;

  uint8_t kind_ = 0;
  int32_t weight_ = 0;
  int8_t decimal_ = 1;
  int32_t manual_ = 0;
  double manual_val_ = 0;
  double value_ = 0;
};

// Cumulative measures (energy): Integer, Top, Delta, Index, HyperStatus, Threshold.
class TNodRessImportMC : public TNodRessImportMesure {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WriteWitnessDelayRows(THTMLBuffer& page, bool editable) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  std::string GetShortStatus() override;
  void SetImportedValue(double value) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  double Delta() const { return delta_; }
  double Reference() const { return reference_; }

 protected:
  double Raw() const override { return index_; }

 private:
  double delta_ = 0;
  double index_ = 0;
  int32_t hyper_status_ = 0;
  double threshold_ = 0;
  double reference_ = 0;
};

// Instantaneous measures: Measure, WMin, WMax, WHysteresis, the threshold state.
class TNodRessImportMI : public TNodRessImportMesure {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteWitnessDelayRows(THTMLBuffer& page, bool editable) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  char GetStateChar() override;
  std::string GetShortStatus() override;
  void SetImportedValue(double value) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  uint8_t ThresholdState() const { return threshold_.State; }
  double WMax() const { return threshold_.High; }

 protected:
  double Raw() const override { return measure_; }

 private:
  double measure_ = 0;
  THysteresis threshold_{0, 0, 1.0, kHysteresisInside};
  char state_char_ = '=';
  double limits_[2] = {0, 0};
};

// Power measures add Integer.
class TNodRessImportMIP : public TNodRessImportMI {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
};

#define ORVO_MEASURE_CLASS(T, Parent)         \
  class T : public Parent {                   \
   public:                                    \
    const TNodClass& Class() const override;  \
    void HandleStage(uint8_t stage) override; \
  };                                          \
  ORVO_NOD_CLASS(T)

ORVO_NOD_CLASS(TNodRessImportMesure);
ORVO_NOD_CLASS(TNodRessImportMC);
ORVO_NOD_CLASS(TNodRessImportMI);
ORVO_NOD_CLASS(TNodRessImportMIP);
ORVO_MEASURE_CLASS(TNodRessImportMCEA, TNodRessImportMC);
ORVO_MEASURE_CLASS(TNodRessImportMCER, TNodRessImportMC);
ORVO_MEASURE_CLASS(TNodRessImportMCEAp, TNodRessImportMC);
ORVO_MEASURE_CLASS(TNodRessImportMIPA, TNodRessImportMIP);
ORVO_MEASURE_CLASS(TNodRessImportMIPR, TNodRessImportMIP);
ORVO_MEASURE_CLASS(TNodRessImportMIPAp, TNodRessImportMIP);
ORVO_MEASURE_CLASS(TNodRessImportMICourant, TNodRessImportMI);
ORVO_MEASURE_CLASS(TNodRessImportMITension, TNodRessImportMI);
ORVO_MEASURE_CLASS(TNodRessImportMICosPhi, TNodRessImportMI);
ORVO_MEASURE_CLASS(TNodRessImportMIFreq, TNodRessImportMI);
#undef ORVO_MEASURE_CLASS
