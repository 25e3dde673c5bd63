// Pilot-wire heating orders: TNodRessBasic_FP computes the order an electric heater receives from its
// pins, every resource cycle:
//   Stop pin                         3 Stop (wins over all)
//   Run and Reduced                  1 Reduced
//   Run, six-order mode, Load        5 Comfort-2 above LoadLimit2, else 4 Comfort-1 above LoadLimit1, else 0
//   Run                              0 Comfort
//   not Run: OutFreez                2 OutFreezing, else 3 Stop
// A hand setting (Manual 0..5) forces an order, for ManualDelay seconds when that is set. Every change of
// order may post a journal pulse. The module-bound kinds derive it and send Mode to their module.
//
//   SetChildSmall(*fp, kFPManual, kFPReduced);  // order 1 until ManualDelay has passed
#pragma once

#include <cstdint>
#include <string>

#include "resources/resource.h"

// Child ids.
enum : int32_t {
  kFPRun = 35,
  kFPOutFreez = 36,
  kFPReducedPin = 37,
  kFPStop = 38,
  kFPLoad = 39,
  kFPLoadLimit1 = 40,
  kFPLoadLimit2 = 41,
  kFPSix = 42,
  kFPManual = 43,
  kFPManualDelay = 44,
  kFPDefValue = 45,
  kFPEvModeChange = 46,
  kFPEvWitnessUp = 47,
  kFPEvFPPowered = 48,
  kFPMode = 49,
};

// The orders.
enum : int8_t {
  kFPAutomatic = -1,
  kFPComfort = 0,
  kFPReduced = 1,
  kFPOutFreezing = 2,
  kFPStopOrder = 3,
  kFPComfort1 = 4,
  kFPComfort2 = 5,
};

// The slot module's direct pilot wire: it has no order pins (its module input drives it).
constexpr uint32_t kClassIdKedaFPDirect = 234;

// The parameters tab.
enum : int32_t { kFPServiceParameters = 13 };

// NOLINTNEXTLINE(readability-identifier-naming): abstract, the class keeps its stored name.
class TNodRessBasic_FP : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // The order's text, then " (Manuel)" while forced.
  std::string GetStateText() override;
  void Process() override;

  // The text of an order (clamped to 0..5).
  static std::string OrderText(int order);
  // The automatic order of the pins' values.
  struct TOrderInputs {
    bool Run = false;
    bool OutFreez = false;
    bool Reduced = false;
    bool Stop = false;
    bool Six = false;
    int32_t Load = 0;
    int32_t LoadLimit1 = 0;
    int32_t LoadLimit2 = 0;
  };
  static int8_t AutomaticOrder(const TOrderInputs& in);

  int8_t Mode() const { return mode_; }
  int8_t Manual() const { return manual_; }
  bool Six() const { return six_; }
  int8_t DefValue() const { return def_value_; }

 protected:
  // The order while not forced: by default from the order pins (AutomaticOrder).
  virtual int8_t CurrentAutomaticOrder();

 private:
  void ApplySix();
  void ArmManualExpiry();
  // The order selector: "-1" automatic (unless safety), 0..3, and 4, 5 in six-order mode.
  void WriteOrderSelector(THTMLBuffer& page, uint32_t caption, int32_t id, int current, bool with_automatic,
                          bool editable);
  void WriteParametersTab(THTMLBuffer& page, bool editable);

  bool six_ = false;
  int8_t manual_ = kFPAutomatic;
  int32_t manual_delay_ = 0;
  int8_t mode_ = kFPStopOrder;
  int8_t def_value_ = kFPOutFreezing;
  bool ev_mode_change_ = true;
  bool ev_witness_up_ = false;
  bool ev_fp_powered_ = false;
  int32_t manual_expiry_ = 0;
};

ORVO_NOD_CLASS(TNodRessBasic_FP);
