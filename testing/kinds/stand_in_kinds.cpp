/*
 * Both kinds hang on one input pin: the create stage makes the pins, Process turns the input into
 * the raw state, and GetStateText gives the text. The analog kind inherits the pins and the kind
 * record from the digital one and replaces its class, state text and processing.
 */
#include "testing/kinds/stand_in_kinds.h"

#include "kernel/conversions.h"
#include "resources/pins.h"

namespace {

constexpr uint32_t kIdDigital = 558;
constexpr uint32_t kIdAnalog = 559;
constexpr uint32_t kTextVariable = 951602;  // "Variable", the category of the local points
constexpr uint32_t kTextDigitalPoint = 951600;
constexpr uint32_t kTextAnalogPoint = 951601;

// A missing pin, or one of another class, reads as 0, which leaves a digital point below its
// threshold.
double InputOf(TNodRess& r) {
  TNod* in = r.ChildById(kStandInIn);
  return in != nullptr && in->IsOfClass(ClassTNodPropIOInAnalog)
             ? static_cast<TNodPropIOInAnalog*>(in)->GetValue()
             : 0;
}

}  // namespace

__attribute__((weak)) extern const TNodClass ClassTNodRessDigital = {
    "TNodRessDigital", &ClassTNodRess, NodInfo(kKindBoolean, kIdDigital, kIconRess, kTextDigitalPoint),
    NodCreatorOf<TStandInDigital>()};
__attribute__((weak)) extern const TNodClass ClassTNodRessAnalog = {
    "TNodRessAnalog", &ClassTNodRess, NodInfo(kKindBoolean, kIdAnalog, kIconRess, kTextAnalogPoint),
    NodCreatorOf<TStandInAnalog>()};

const TNodClass& TStandInDigital::Class() const {
  return ClassTNodRessDigital;
}
const TNodClass& TStandInAnalog::Class() const {
  return ClassTNodRessAnalog;
}

// The base class handles each stage first; the pins are added at the create stage only, for the
// analog kind too, which does not override this.
void TStandInDigital::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kStandInIn, ClassTNodPropIOInAnalog, 1, true, false, "In");
  GetOrCreateIOPin(*this, kStandInOut, ClassTNodPropIOOutAnalog, 2, true, false, "Out");
}

std::string TStandInDigital::GetStateText() {
  return Witness() ? "Alarme" : "Normal";
}

void TStandInDigital::Process() {
  // The comparison is strict: an input of 0.5 gives false, 0.51 gives true.
  SetRawState(InputOf(*this) > 0.5);
}

void TStandInDigital::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextVariable;
}

std::string TStandInAnalog::GetStateText() {
  return FloatToStr(InputOf(*this));
}

// Replaces the inherited threshold, so an input of 20 shows as text and leaves the raw state
// false.
void TStandInAnalog::Process() {
  SetRawState(false);
}
