// The data-storage script resource (class 335): a script resource that owns a record store. Each data field
// of the store's structure gets an input pin "_" + field name; the script (or a link) writes a date text on
// StepTime, and each new date records a reading of kind 4 at that time with the inputs' values. StepCount
// publishes the store's reading count; the resource is in fault while the store's last data-center exchange
// was not OK, or without a store.
//
//   StepTime (41) "20261219120000" ──▶ store.AddRecord(4, that time) ──▶ StepCount (42)
//   _Energy (43), _Level (44) ... ──▶ the values recorded
#pragma once

#include <cstdint>
#include <string>

#include "functions/script/script_resources.h"

class TNodZCA;

// Text id (assets/texts/functions/script.txt).
enum : uint32_t {
  kTextRessScriptZCA = 976046,  // "Script Flux"
};

class TNodRessScriptZCA : public TNodRessScript {
 public:
  enum : int32_t { kStepTime = 41, kStepCount = 42, kFirstInput = 43 };
  // The date format StepTime is read in (yyyymmddhhmmss).
  static constexpr int kStepTimeFormat = 8;

  TNodRessScriptZCA();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void GetKindRecord(TKindRecord& record) override;
  void Process() override;
  void BindZCAInputs(TNod& companion) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;

  TNodZCA* Store() const;

 private:
  void RecordStep();

  int32_t step_count_ = 0;
};

ORVO_NOD_CLASS(TNodRessScriptZCA);
