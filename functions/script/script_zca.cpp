/*
 * Records a reading in a data store when a new date text arrives on a pin, and shows the store's
 * condition as the resource's own. A change of StepTime passes through NodeChanged to RecordStep,
 * which parses the date and adds the record. Process later publishes the reading count and turns
 * the result of the last exchange into fault and witness. The store is looked up at each use
 * instead of being held, so the code that needs it tests for null.
 */
#include "functions/script/script_zca.h"

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"

ORVO_NOD_CLASS_DEFINE(TNodRessScriptZCA, TNodRessScript,
                      NodInfo(kKindBoolean, 335, kIconRess, kTextRessScriptZCA));

namespace script_zca {

constexpr int16_t kStepTimePosition = 1;
constexpr int16_t kStepCountPosition = 16;
constexpr int16_t kWitnessPosition = 1;
constexpr int16_t kFirstInputPosition = 3;
constexpr int16_t kInputStep = 1;
constexpr uint16_t kDrawingWidth = 26;
constexpr uint16_t kDrawingHeight = 29;

}  // namespace script_zca

TNodRessScriptZCA::TNodRessScriptZCA() {
  // The status, fault, synchronisation and witness come from the store, not from input pins.
  SetPinMask(kMaskInStatus | kMaskInFault | kMaskInSynchro | kMaskInWitness);
}

void TNodRessScriptZCA::HandleStage(uint8_t stage) {
  using namespace script_zca;
  // Added before the inherited stage runs, so that its creation code already sees these options.
  if (stage == kNodStageCreate) AddKindOptions(kZCACapable | kZCAAutoFlux);
  if (stage == kNodStageStart) {
    TZODValue on;
    ValueFromBool(on, true);
    // Written at each start, so a stored value of false does not keep the store switched off. The
    // call names TNodRess and thereby skips the overrides in between.
    TNodRess::SetChildValue(kRessZCAEnabled, on);
  }
  TNodRessScript::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ActivationText = kTextFluxActivation;
  GetOrCreateIOPin(*this, kStepTime, ClassTNodPropIOInString, kStepTimePosition, true, false, "StepTime");
  GetOrCreateIOPin(*this, kStepCount, ClassTNodPropIOOutVirtualInteger, kStepCountPosition, true, false,
                   "StepCount");
  // Has to follow the inherited stage, which puts the witness at position 9; done earlier, this
  // move to position 1 would be undone.
  ConfigureIOPin(*this, kRessWitness, false, true, kWitnessPosition);
  for (int32_t id : {int32_t{kRessStatusID}, int32_t{kStatus}, int32_t{kRessFault}, int32_t{kRessSynchro}})
    ShowIOPin(*this, id, false);
}

std::string TNodRessScriptZCA::GetChildName(int32_t id) const {
  switch (id) {
    case kStepTime:
      return "StepTime";
    case kStepCount:
      return "StepCount";
    default:
      return TNodRessScript::GetChildName(id);
  }
}

bool TNodRessScriptZCA::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kStepCount) return TNodRessScript::GetChildValue(id, value);
  // Gives the count as of the last Process call, so a reading added since then is not yet
  // included.
  ValueFromLong(value, step_count_);
  return true;
}

bool TNodRessScriptZCA::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kStepCount) return false;  // published by the resource
  return TNodRessScript::SetChildValue(id, value);
}

TNodZCA* TNodRessScriptZCA::Store() const {
  return dynamic_cast<TNodZCA*>(ChildById(kRessZCA));
}

void TNodRessScriptZCA::NodeChanged(TNod* node) {
  // Only this resource's own StepTime counts, and only once the resource has started, so a date
  // set on the pin while the node is being created or loaded records nothing. The record is made
  // within this notice: a script has to write the input values before the date for them to be in
  // the reading.
  if (node != nullptr && node->Parent() == this && node->Id() == kStepTime && HasStarted()) RecordStep();
  TNodRessScript::NodeChanged(node);
}

// A StepTime that reads as a date other than the newest reading's records a reading at that date; the
// store refuses one that is not newer than its newest reading.
void TNodRessScriptZCA::RecordStep() {
  TNodZCA* store = Store();
  auto* pin = dynamic_cast<TNodPropIOInString*>(ChildById(kStepTime));
  if (store == nullptr || pin == nullptr) return;
  const int32_t time = ParseDateTime(pin->GetValue(), kStepTimeFormat);
  // With the newest reading at 20261219120000, writing that date again stops here, while
  // 20261219121000 goes on to the store.
  if (time <= 0 || time == store->Ring().NewestTime()) return;
  store->AddRecord(kZCAEvent, time);
}

void TNodRessScriptZCA::GetKindRecord(TKindRecord& record) {
  TNodRessScript::GetKindRecord(record);
  // These replace what the inherited call filled in; the height, for one, goes from 31 to 29.
  record.CategoryText = kTextFluxCategory;
  record.GridWidth = script_zca::kDrawingWidth;
  record.GridHeight = script_zca::kDrawingHeight;
}

void TNodRessScriptZCA::Process() {
  // The script runs first, so a reading it causes in this slice is already in the count published
  // below.
  TNodRessScript::Process();
  // Starts as true so that a resource without a store is in fault.
  bool fault = true;
  if (TNodZCA* store = Store()) {
    UpdateLongField(*this, kStepCount, store->TopCount(), step_count_);
    fault = store->ExchangeStatus() != kZCAExchangeOk;
  }
  SetFault(fault);
  // The witness follows the fault. Both are set after the script's slice, so they override what
  // the script may have set there.
  SetRawState(fault);
}

void TNodRessScriptZCA::BindZCAInputs(TNod& companion) {
  using namespace script_zca;
  // A companion of another class is ignored. Pin ids start at kFirstInput, so a store with two
  // fields gets pins 43 and 44.
  if (auto* store = dynamic_cast<TNodZCA*>(&companion))
    BuildZCAInputPins(*this, store->FieldList(), {kFirstInputPosition, kInputStep, kFirstInput});
}

void TNodRessScriptZCA::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessScript::WritePageBody(page, service);
  if (service != kRessServiceState) return;
  if (TNodZCA* store = Store()) {
    store->WriteOwnerTab(page, kZCATabState);
    page.WriteHrRow();
  }
}

void TNodRessScriptZCA::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessScript::WriteTabToolbar(page, service);
  WriteZCAModelButton(page, *this, service);
}
