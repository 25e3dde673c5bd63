// Resource kinds that tests create from the kind catalogue while the local point kinds are not built: a
// digital and an analog point standing in under the stored class ids and class names of the local points.
// Their descriptors are weak, so once the real local points are linked into the program they take over.
//
// Each has an analog input "In" and an analog output "Out"; the digital one is in alarm while its input is
// above 0.5 ("Alarme" / "Normal"), the analog one shows its input as its status text.
#pragma once

#include "resources/resource.h"

constexpr int32_t kStandInIn = 35;
constexpr int32_t kStandInOut = 36;

class TStandInDigital : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
};

class TStandInAnalog : public TStandInDigital {
 public:
  const TNodClass& Class() const override;
  std::string GetStateText() override;
  void Process() override;
};

extern const TNodClass ClassTNodRessDigital;
extern const TNodClass ClassTNodRessAnalog;
