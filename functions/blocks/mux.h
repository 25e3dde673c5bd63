// Blocks driven by an analog index (read as a Small: truncated toward zero, saturated to -128..127):
// multiplexers copy the selected input to "Out", demultiplexers copy "Input" to the selected output, and the
// one-of-X command sets the selected digital output and clears the others. Digital, analog and text
// variants.
#pragma once

#include <cstdint>

#include "resources/function_block.h"

// The index as a Small value.
int8_t BlockIndex(double x);

// 3 "Index", 4 "Out", inputs "In1".."In8" at child ids 5..12. An index below 1 selects input 1 and one
// above the count the last input.
class TNodFnctMultiplexeur : public TNodFnctDynIO {
 public:
  enum : int32_t { kIndex = 3, kOut = 4, kFirstIn = 5 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 protected:
  virtual const TNodClass& InputClass() const = 0;
  virtual const TNodClass& OutputClass() const = 0;
  virtual uint32_t Category() const = 0;

 private:
  TNodPropIOInAnalog* index_ = nullptr;
  TNodPropIO* out_ = nullptr;
};

class TNodFnctMultiplexeurLogic : public TNodFnctMultiplexeur {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& InputClass() const override { return ClassTNodPropIOInBoolean; }
  const TNodClass& OutputClass() const override { return ClassTNodPropIOOutDigital; }
  uint32_t Category() const override { return kTextCategoryLogic; }
};
class TNodFnctMultiplexeurAnalog : public TNodFnctMultiplexeur {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& InputClass() const override { return ClassTNodPropIOInAnalog; }
  const TNodClass& OutputClass() const override { return ClassTNodPropIOOutAnalog; }
  uint32_t Category() const override { return kTextCategoryAnalogic; }
};
class TNodFnctMultiplexeurStr : public TNodFnctMultiplexeur {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& InputClass() const override { return ClassTNodPropIOInString; }
  const TNodClass& OutputClass() const override { return ClassTNodPropIOOutString; }
  uint32_t Category() const override { return kTextCategoryString; }
};

// 3 "Index", 4 "Input", outputs "Out1".."Out8" at child ids 5..12. An index outside 1..count writes
// nothing; the outputs not selected keep their values.
class TNodFnctDemulti : public TNodFnctDynIO {
 public:
  enum : int32_t { kIndex = 3, kInput = 4, kFirstOut = 5 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 protected:
  virtual const TNodClass& InputClass() const = 0;
  virtual const TNodClass& OutputClass() const = 0;
  virtual uint32_t Category() const = 0;

 private:
  TNodPropIOInAnalog* index_ = nullptr;
  TNodPropIO* input_ = nullptr;
};

class TNodFnctDemultiLogic : public TNodFnctDemulti {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& InputClass() const override { return ClassTNodPropIOInBoolean; }
  const TNodClass& OutputClass() const override { return ClassTNodPropIOOutDigital; }
  uint32_t Category() const override { return kTextCategoryLogic; }
};
class TNodFnctDemultiAnalog : public TNodFnctDemulti {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& InputClass() const override { return ClassTNodPropIOInAnalog; }
  const TNodClass& OutputClass() const override { return ClassTNodPropIOOutAnalog; }
  uint32_t Category() const override { return kTextCategoryAnalogic; }
};
class TNodFnctDemultiStr : public TNodFnctDemulti {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& InputClass() const override { return ClassTNodPropIOInString; }
  const TNodClass& OutputClass() const override { return ClassTNodPropIOOutString; }
  uint32_t Category() const override { return kTextCategoryString; }
};

// 3 "Index", outputs "Out1".."Out8" at child ids 4..11: output n := (n = index). An invalid index clears
// every output once, then writes nothing until a valid index returns.
class TNodFnctComBool : public TNodFnctDynIO {
 public:
  enum : int32_t { kIndex = 3, kFirstOut = 4 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOInAnalog* index_ = nullptr;
  bool active_ = true;
};

ORVO_NOD_CLASS(TNodFnctMultiplexeur);
ORVO_NOD_CLASS(TNodFnctMultiplexeurLogic);
ORVO_NOD_CLASS(TNodFnctMultiplexeurAnalog);
ORVO_NOD_CLASS(TNodFnctMultiplexeurStr);
ORVO_NOD_CLASS(TNodFnctDemulti);
ORVO_NOD_CLASS(TNodFnctDemultiLogic);
ORVO_NOD_CLASS(TNodFnctDemultiAnalog);
ORVO_NOD_CLASS(TNodFnctDemultiStr);
ORVO_NOD_CLASS(TNodFnctComBool);
