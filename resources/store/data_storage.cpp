/*
 * Runs a resource that feeds a record store and publishes what the store did. Process asks the
 * store at most once per clock second whether to record, then signals only the outputs that
 * changed. GetChildValue answers from the members Process keeps, so these must be set before a
 * change is signalled. The four fixed pins are made at creation, while the data pins follow the
 * store's field list whenever BindZCAInputs is called.
 */
#include "resources/store/data_storage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/store/zca_store.h"

ORVO_NOD_CLASS_DEFINE(TNodRessZCA, TNodRess, NodInfo(kKindBoolean, 686, kIconRess, kTextFluxResource));

namespace {

constexpr int16_t kCmdPosition = 1;
constexpr int16_t kStepTimePosition = 13;
constexpr int16_t kStepCountPosition = 16;
constexpr int16_t kLogPosition = 19;
constexpr int16_t kFirstInputPosition = 3;
constexpr int kDateDigitsFormat = 8;

// The input pin class that carries a field of the type; nullptr for the types that take no pin.
const TNodClass* InputPinClass(uint8_t type) {
  // The value kind decides, not the field type itself. A nullptr makes BuildZCAInputPins skip the
  // field, unless its layout names one class for every pin.
  switch (ZCATypeValueKind(type)) {
    case kKindBoolean:
      return &ClassTNodPropIOInBoolean;
    case kKindLong:
      return &ClassTNodPropIOInInteger;
    case kKindDouble:
      return &ClassTNodPropIOInAnalog;
    case kKindString:
      return &ClassTNodPropIOInString;
    default:
      return nullptr;
  }
}

}  // namespace

void TNodRessZCA::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kZCACapable | kZCAFieldEditor);
  // Each start switches the store child on again, whatever value it had before, and does so ahead
  // of the base's own start handling.
  if (stage == kNodStageStart) {
    TZODValue on;
    ValueFromBool(on, true);
    TNodRess::SetChildValue(kRessZCAEnabled, on);
  }
  TNodRess::HandleStage(stage);
  // The fixed pins are added only after the base has handled creation; the other stages end here.
  if (stage != kNodStageCreate) return;
  ActivationText = kTextFluxActivation;
  GetOrCreateIOPin(*this, kFluxCmd, ClassTNodPropIOInBoolean, kCmdPosition, true, false, "Cmd");
  GetOrCreateIOPin(*this, kFluxStepCount, ClassTNodPropIOOutVirtualInteger, kStepCountPosition, true, false,
                   "StepCount");
  GetOrCreateIOPin(*this, kFluxStepTime, ClassTNodPropIOOutVirtualString, kStepTimePosition, true, false,
                   "StepTime");
  GetOrCreateIOPin(*this, kFluxLog, ClassTNodPropIOOutVirtualDigital, kLogPosition, true, false, "Log");
}

std::string TNodRessZCA::GetChildName(int32_t id) const {
  switch (id) {
    case kFluxCmd:
      return "Cmd";
    case kFluxStepCount:
      return "StepCount";
    case kFluxStepTime:
      return "StepTime";
    case kFluxLog:
      return "Log";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessZCA::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kFluxStepCount:
      ValueFromLong(value, step_count_);
      return true;
    case kFluxStepTime:
      // Time 0 means nothing has been published yet and reads as an empty string, not as a
      // formatted date.
      ValueFromStr(value,
                   published_time_ == 0 ? std::string() : FormatSecs(published_time_, kDateDigitsFormat));
      return true;
    case kFluxLog:
      ValueFromBool(value, log_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

// Looked up on each call, and nullptr when the child is absent or of another class, so callers
// must test the result.
TNodZCA* TNodRessZCA::Store() const {
  return dynamic_cast<TNodZCA*>(ChildById(kRessZCA));
}

std::string TNodRessZCA::GetStateText() {
  TNodZCA* store = Store();
  if (store == nullptr) return "???";
  if (Fault()) return ExchangeStatusText(store->ExchangeStatus());
  return "Ok";
}

void TNodRessZCA::Process() {
  TNodZCA* store = Store();
  // Stays true without a store, so such a resource is in fault.
  bool fault = true;
  if (store != nullptr) {
    const int32_t second = NowUtc();
    // Tests for a different second, not a later one, so checks go on after the clock is set back.
    if (second != last_second_) {
      last_second_ = second;
      auto* cmd = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kFluxCmd));
      const bool log = store->CheckStep(cmd != nullptr && cmd->GetValue(), false);
      if (log != log_) {
        log_ = log;
        ChildChanged(kFluxLog);
      }
      // The newest reading's time triggers both outputs, so StepCount is refreshed only together
      // with StepTime. Both members are set before the first signal, so whoever reacts to it reads
      // a matching pair.
      const int32_t newest = store->Ring().NewestTime();
      if (newest != published_time_) {
        published_time_ = newest;
        step_count_ = store->TopCount();
        ChildChanged(kFluxStepTime);
        ChildChanged(kFluxStepCount);
      }
    }
    // Read on every call, not just once a second, so a changed exchange status shows at the next
    // Process.
    fault = store->ExchangeStatus() != kZCAExchangeOk;
  }
  SetFault(fault);
  SetRawState(fault);
}

void TNodRessZCA::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextFluxCategory;
}

void BuildZCAInputPins(TNodRess& owner, const TZCAFieldList& fields, const TZCAInputPinLayout& layout) {
  // The wanted pins, in field order, with their classes.
  std::vector<std::pair<std::string, const TNodClass*>> wanted;
  // The leading step fields belong to the store itself and get no pin.
  for (size_t i = kZCAStepFieldCount; i < fields.size(); ++i) {
    const TZCAFieldDescriptor& f = fields[i];
    const TNodClass* cls = layout.EveryPinClass != nullptr ? layout.EveryPinClass : InputPinClass(f.Type);
    if (cls == nullptr || (f.Type == kZCADate && SameText(f.Name, "LocalTime"))) continue;
    // The name is cut before it is compared, so a long field name still matches the pin created
    // from it earlier.
    wanted.emplace_back(CutText("_" + f.Name, kNodeNameMax), cls);
  }
  // Pins of fields that went away, or whose type no longer fits, are removed.
  std::vector<TNod*> gone;
  // Collected first and destroyed afterwards, because destroying a child during the walk would
  // lose its sibling link. Children below FirstId are the owner's other children and are left
  // alone.
  for (TNod* child = owner.FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->Id() < layout.FirstId) continue;
    auto it = std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) {
      return w.first == child->GetName() && w.second == &child->Class();
    });
    if (it == wanted.end()) gone.push_back(child);
  }
  for (TNod* child : gone) child->Destroy();
  // Ids and positions are independent. With FirstId 39 and surviving pins 39 and 41, a new pin
  // takes id 40, while its position follows the field order.
  int32_t free_id = layout.FirstId;
  int16_t position = layout.FirstPosition;
  for (const auto& [name, cls] : wanted) {
    if (TNod* pin = owner.FindChildByName(name); pin != nullptr) {
      ConfigureIOPin(owner, pin->Id(), false, true, position);
    } else {
      while (owner.ChildById(free_id) != nullptr) ++free_id;
      GetOrCreateIOPin(owner, free_id, *cls, position, true, false, name);
    }
    position = static_cast<int16_t>(position + layout.Step);
  }
}

void WriteZCAModelButton(THTMLBuffer& page, TNodRess& owner, int32_t service) {
  if ((service == kZCATabSettings || service == kZCATabStructure) && page.UserLevel >= 3 &&
      owner.ChildById(kRessZCA) != nullptr)
    page.AddHeaderPopupButton(kPicChoices, kTextFluxModel, "", "frZCM" + std::to_string(owner.Serial()), 600,
                              400, true, &owner, kZCATabClassModel);
}

void TNodRessZCA::BindZCAInputs(TNod& companion) {
  // A companion of another class is ignored. The first three pins of a new resource get ids 39, 40
  // and 41 at positions 3, 4 and 5, each with the class of its field's type.
  if (auto* store = dynamic_cast<TNodZCA*>(&companion))
    BuildZCAInputPins(*this, store->FieldList(), {kFirstInputPosition, 1, kFluxFirstInput});
}

void TNodRessZCA::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
  if (service != kZCATabState) return;
  TNodZCA* store = Store();
  page.BeginTableRightColWide();
  page.WriteLabelNoteRow("Etat:", GetStateText());
  if (store != nullptr) store->WriteOwnerTab(page, service);
  page.EndTable();
}

void TNodRessZCA::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  WriteZCAModelButton(page, *this, service);
}
