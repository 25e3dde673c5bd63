// Formula blocks: a function block computing one output from a formula (child 2) with an error pin (3) and
// the result pin (4) of its variant: digital, analog or text. A block evaluates at most once per clock
// second.
#pragma once

#include <cstdint>

#include "functions/formula/formula_property.h"
#include "resources/function_block.h"

class TNodFnctFormula : public TNodFnct {
 public:
  enum : int32_t { kFormula = 2, kError = 3, kOut = 4 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  // Without the standard buttons 10 and 12; with the button that opens the formula editor.
  void WriteHeaderExtra(uint64_t& buttons) override;
  void WriteIOTablePage() override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

  TNodPropFormula* Formula() const { return formula_; }

 protected:
  // The variant's result pin class.
  virtual const TNodClass& ResultPinClass() const = 0;

 private:
  TNodPropFormula* formula_ = nullptr;
  uint8_t last_second_ = 0;
  bool evaluated_ = false;
};

class TNodFnctFormulaBool : public TNodFnctFormula {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& ResultPinClass() const override { return ClassTNodPropIOOutDigital; }
};

class TNodFnctFormulaAnalog : public TNodFnctFormula {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& ResultPinClass() const override { return ClassTNodPropIOOutAnalog; }
};

class TNodFnctFormulaString : public TNodFnctFormula {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& ResultPinClass() const override { return ClassTNodPropIOOutString; }
};

ORVO_NOD_CLASS(TNodFnctFormula);
ORVO_NOD_CLASS(TNodFnctFormulaBool);
ORVO_NOD_CLASS(TNodFnctFormulaAnalog);
ORVO_NOD_CLASS(TNodFnctFormulaString);
