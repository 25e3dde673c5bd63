/*
 * Turns an analog value into plain or Gray-coded bits and back, and adds up a flow over time into
 * a volume. One base block does both bit directions: its subclasses answer Gray() and ToBits(),
 * and those answers choose the pins made at the create stage, the child ids served and the branch
 * Compute takes. The Gray branches go through a pair of lookup tables. The volume block keeps a
 * timer stamp and a sum of milliseconds between passes, and moves its volume once enough time has
 * gathered.
 */
#include "functions/blocks/conversion.h"

#include <array>

#include "functions/blocks/block_pins.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"

namespace {

// Class names and the parameter name (assets/texts/functions/conversion.txt).
constexpr uint32_t kTextAnaBin = 957090;
constexpr uint32_t kTextBinAna = 957091;
constexpr uint32_t kTextAnaGray = 957092;
constexpr uint32_t kTextGrayAna = 957093;
constexpr uint32_t kTextDebVol = 957094;
constexpr uint32_t kTextUnit = 957095;  // "Unit"

// Milliseconds of flow gathered before the volume is advanced, and the divisor of each flow unit.
constexpr int32_t kVolumeStepMs = 2000;
constexpr std::array<double, 3> kFlowUnitMs = {1000.0, 60000.0, 3600000.0};

// One loop fills both tables. For 5 it computes 5 ^ 2 = 7, so Code[5] is 7 and Inverse[7] is 5. No
// two bytes share a Gray code, so the loop reaches each Inverse entry exactly once.
struct TGrayTables {
  std::array<uint8_t, 256> Code{};
  std::array<uint8_t, 256> Inverse{};
  TGrayTables() {
    for (int i = 0; i < 256; ++i) {
      Code[static_cast<size_t>(i)] = static_cast<uint8_t>(i ^ (i >> 1));
      Inverse[Code[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
    }
  }
};

// The tables are built on the first call and shared by later ones.
const TGrayTables& GrayTables() {
  static const TGrayTables tables;
  return tables;
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFnctConv, TNodFnctDynIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctConvAnaBin, TNodFnctConv, NodInfo(kKindNil, 634, kIconFnct, kTextAnaBin));
ORVO_NOD_CLASS_DEFINE(TNodFnctConvBinAna, TNodFnctConv, NodInfo(kKindNil, 635, kIconFnct, kTextBinAna));
ORVO_NOD_CLASS_DEFINE(TNodFnctConvAnaGray, TNodFnctConv, NodInfo(kKindNil, 637, kIconFnct, kTextAnaGray));
ORVO_NOD_CLASS_DEFINE(TNodFnctConvGrayAna, TNodFnctConv, NodInfo(kKindNil, 636, kIconFnct, kTextGrayAna));
ORVO_NOD_CLASS_DEFINE(TNodFnctConvDebVol, TNodFnct, NodInfo(kKindNil, 658, kIconFnct, kTextDebVol));

uint8_t GrayCode(uint8_t i) {
  return GrayTables().Code[i];
}

uint8_t GrayDecode(uint8_t g) {
  return GrayTables().Inverse[g];
}

// ---- bits

void TNodFnctConv::HandleStage(uint8_t stage) {
  TNodFnctDynIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetMinimumInputs(1);
    if (ToBits()) {
      // In this direction the numbered "input" pins of the base are digital outputs, which is why
      // ComputeToBits casts InputPin(n) to an output type while Compute casts it to a boolean
      // input.
      SetDrawingBase(3);
      SetCaptionText(kTextPinOut);
      SetInputLayout(kFirstOut, ClassTNodPropIOOutDigital);
      input_ = AddBlockPin<TNodPropIOInAnalog>(*this, kInput, ClassTNodPropIOInAnalog, 1, "Input");
      AddBlockPin<TNodPropIO>(*this, kFault, ClassTNodPropIOOutVirtualDigital, 1, "Fault");
    } else {
      SetDrawingBase(1);
      SetInputLayout(kFirstIn, ClassTNodPropIOInBoolean);
      AddBlockPin<TNodPropIO>(*this, kOutput, ClassTNodPropIOOutVirtualAnalog, 1, "Output");
    }
    SetInputCount(MinimumInputs());
  } else if (stage == kNodStageFree) {
    input_ = nullptr;
  }
}

std::string TNodFnctConv::GetInputName(int n) const {
  return (Gray() ? "G" : "B") + IntToStr(n - 1);
}

// Ids 3 and 4 mean different pins in the two directions (kInput and kOutput are both 3, kFault and
// kFirstIn both 4), so ToBits() has to be tested along with the id here and in SetChildValue.
bool TNodFnctConv::GetChildValue(int32_t id, TZODValue& value) {
  if (ToBits() && id == kFault) {
    ValueFromBool(value, fault_);
  } else if (!ToBits() && id == kOutput) {
    ValueFromDouble(value, output_);
  } else {
    return TNodFnctDynIO::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctConv::SetChildValue(int32_t id, const TZODValue& value) {
  if (ToBits() && id == kFault) {
    StoreChildBoolean(*this, id, value, fault_);
  } else if (!ToBits() && id == kOutput) {
    StoreChildDouble(*this, id, value, output_);
  } else {
    return TNodFnctDynIO::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctConv::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryConversion, ToBits() ? kPicBlockDigital : kPicBlockAnalog);
}

void TNodFnctConv::Compute() {
  if (ToBits()) {
    ComputeToBits();
    return;
  }
  int32_t p = 0;
  for (int n = 1; n <= InputCount(); ++n) {
    // Pin n adds bit n - 1. With pins 1 and 3 on, p is 5: the plain block outputs 5, the Gray
    // block outputs 6, because 6 ^ 3 = 5.
    if (ReadPin(static_cast<TNodPropIOInBoolean*>(InputPin(n)))) p |= 1 << (n - 1);
  }
  UpdateDoubleField(*this, kOutput, Gray() ? GrayDecode(static_cast<uint8_t>(p)) : p, output_);
}

void TNodFnctConv::ComputeToBits() {
  const double x = ReadPin(input_);
  // NaN is the one value that differs from itself. It is caught before the integer conversion,
  // which has no whole number to give for it.
  if (x != x) {
    UpdateByteField(*this, kFault, true, fault_);
    return;
  }
  int32_t v = FloatToInt(x);
  // With four pins the largest value that fits is (1 << 4) - 1 = 15, so 16 and -1 both count as
  // overflow.
  const bool overflow = v < 0 || v > (1 << InputCount()) - 1;
  if (Gray()) {
    if (overflow) {
      UpdateByteField(*this, kFault, true, fault_);
      return;
    }
    // The range test above has to come first: the byte cast would otherwise fold a larger value
    // onto an unrelated code.
    v = GrayCode(static_cast<uint8_t>(v));
  }
  // After an overflow in plain binary this writes the low bits: 16 on four pins clears them and -1
  // sets them.
  for (int n = 1; n <= InputCount(); ++n)
    WritePin(static_cast<TNodPropIOOutDigital*>(InputPin(n)), ((v >> (n - 1)) & 1) != 0);
  UpdateByteField(*this, kFault, overflow, fault_);
}

// ---- flow to volume

void TNodFnctConvDebVol::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    flow_ = AddBlockPin<TNodPropIOInAnalog>(*this, kFlowRate, ClassTNodPropIOInAnalog, 1, "FlowRate");
    clear_ = AddBlockPin<TNodPropIOInBoolean>(*this, kClear, ClassTNodPropIOInBoolean, 3, "Clear");
    AddBlockPin<TNodPropIO>(*this, kVolume, ClassTNodPropIOOutVirtualAnalog, 1, "Volume");
    DeclareProperty(kUnit, ClassTNodPropVirtualSmall, kNodDeclared, kTextUnit);
  } else if (stage == kNodStageFree) {
    flow_ = nullptr;
    clear_ = nullptr;
  }
}

bool TNodFnctConvDebVol::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kVolume) {
    ValueFromDouble(value, volume_);
  } else if (id == kUnit) {
    ValueFromSmall(value, unit_);
  } else {
    return TNodFnct::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctConvDebVol::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kVolume) {
    StoreChildDouble(*this, id, value, volume_);
  } else if (id == kUnit) {
    // The clamp keeps unit_ a valid index into the three entries of kFlowUnitMs.
    StoreChildSmallClamped(*this, id, value, unit_, 0, 2);
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctConvDebVol::WriteValueCell(TNod& node, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p != nullptr && node.Parent() == this && node.Id() == kUnit) {
    WriteTimeUnitSelector(*p, node, true);
    return;
  }
  TNodFnct::WriteValueCell(node, editable);
}

void TNodFnctConvDebVol::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryConversion, kPicBlockAnalog);
}

void TNodFnctConvDebVol::Compute() {
  if (!started_) {
    started_ = true;
    // The first pass has no earlier stamp to measure from, so it only sets the timer going and
    // adds no flow.
    MsTimerElapsed(stamp_);
    accumulated_ms_ = 0;
    return;
  }
  if (ReadPin(clear_)) {
    // Renewing the stamp while Clear is on keeps that time out of the next volume step.
    MsTimerElapsed(stamp_);
    accumulated_ms_ = 0;
    UpdateDoubleField(*this, kVolume, 0, volume_);
    return;
  }
  accumulated_ms_ += MsTimerElapsed(stamp_);
  if (accumulated_ms_ <= kVolumeStepMs) return;
  const double flow = ReadPin(flow_);
  // The flow read now is applied to the whole gathered span. A flow of 30 per minute over 2500 ms
  // adds 30 * 2500 / 60000 = 1.25.
  const double added = flow * accumulated_ms_ / kFlowUnitMs[static_cast<size_t>(unit_)];
  accumulated_ms_ = 0;
  if (added == added) UpdateDoubleField(*this, kVolume, volume_ + added, volume_);
}
