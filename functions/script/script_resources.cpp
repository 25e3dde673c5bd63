/*
 * Takes a resource's status text, fault, synchronisation and witness from input pins, and adds a
 * variant that also runs a script task of its own. The creation stage makes the pins that the mask
 * does not exclude, and Process copies their values into the resource. The script variant runs its
 * task after that copy, so what a script writes to an input pin is taken up by the next Process
 * call.
 */
#include "functions/script/script_resources.h"

#include "functions/script/script_nodes.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessDIY, TNodRess, NodInfo(kKindBoolean, 620, kIconRess, kTextDIY));
ORVO_NOD_CLASS_DEFINE(TNodRessScript, TNodRessDIY, NodInfo(kKindBoolean, 306, kIconRess, kTextRessScript));

namespace {

constexpr size_t kStatusMax = 255;
constexpr uint16_t kScriptResourceHeight = 31;

}  // namespace

// ======== D.I.Y.

void TNodRessDIY::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ActivationText = kTextDIYActivation;
  // A set bit leaves its pin out: with mask 0x0F the four inputs are missing and only Status is
  // made. The mask is read at this stage only for making pins, so setting it later would not
  // remove one.
  if ((pin_mask_ & kMaskInStatus) == 0)
    GetOrCreateIOPin(*this, kInStatus, ClassTNodPropIOInString, 3, true, false, "InStatus");
  if ((pin_mask_ & kMaskInFault) == 0)
    GetOrCreateIOPin(*this, kInFault, ClassTNodPropIOInBoolean, 5, true, false, "InFault");
  if ((pin_mask_ & kMaskInSynchro) == 0)
    GetOrCreateIOPin(*this, kInSynchro, ClassTNodPropIOInBoolean, 7, true, false, "InSynchro");
  if ((pin_mask_ & kMaskInWitness) == 0)
    GetOrCreateIOPin(*this, kInWitness, ClassTNodPropIOInBoolean, 9, true, false, "InWitness");
  if ((pin_mask_ & kMaskStatus) == 0)
    GetOrCreateIOPin(*this, kStatus, ClassTNodPropIOOutVirtualString, 3, true, false, "Status");
  // The outputs of the base class share the position of their input: 5 for fault, 7 for
  // synchronisation, 9 for witness.
  ConfigureIOPin(*this, kRessStatusID, false, true, 1);
  ConfigureIOPin(*this, kRessFault, false, true, 5);
  ConfigureIOPin(*this, kRessSynchro, false, true, 7);
  ConfigureIOPin(*this, kRessWitness, false, true, 9);
}

std::string TNodRessDIY::GetChildName(int32_t id) const {
  static const char* const names[] = {"InStatus", "InFault", "InSynchro", "InWitness", "Status"};
  if (id >= kInStatus && id <= kStatus) return names[id - kInStatus];
  return TNodRess::GetChildName(id);
}

bool TNodRessDIY::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kStatus) return TNodRess::GetChildValue(id, value);
  ValueFromStr(value, status_);
  return true;
}

bool TNodRessDIY::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kStatus) return TNodRess::SetChildValue(id, value);
  // Where an InStatus pin exists, a text written here lasts until Process next copies that pin
  // over it.
  UpdateStringField(*this, kStatus, ValueAsStr(value), status_, kStatusMax);
  return true;
}

void TNodRessDIY::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextDIYCategory;
}

void TNodRessDIY::Process() {
  if ((pin_mask_ & kMaskStatus) == 0) {
    // Each input is looked up by id and class, and a missing one leaves its state as it was. This
    // lets a derived kind mask inputs out and set those states itself.
    if (auto* in = static_cast<TNodPropIOInString*>(ChildByIdOfClass(kInStatus, ClassTNodPropIOInString)))
      UpdateStringField(*this, kStatus, in->GetValue(), status_, kStatusMax);
  }
  if (auto* in = static_cast<TNodPropIOInBoolean*>(ChildByIdOfClass(kInFault, ClassTNodPropIOInBoolean)))
    SetFault(in->GetValue());
  if (auto* in = static_cast<TNodPropIOInBoolean*>(ChildByIdOfClass(kInSynchro, ClassTNodPropIOInBoolean)))
    SetSynchro(in->GetValue());
  if (auto* in = static_cast<TNodPropIOInBoolean*>(ChildByIdOfClass(kInWitness, ClassTNodPropIOInBoolean)))
    SetRawState(in->GetValue());
}

void TNodRessDIY::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
  if (service == kRessServiceState) page.WriteLabelNoteRowById(kTextDIYState, GetStatusText());
}

void TNodRessDIY::SetFromRemoteText(std::string_view text) {
  auto* in = static_cast<TNodPropIOIn*>(ChildByIdOfClass(kInStatus, ClassTNodPropIOInString));
  // A linked pin takes its value from the link, so a remote text is ignored there. Otherwise it
  // goes into the pin rather than into status_, which follows when Process copies the pin.
  if (in != nullptr && !in->IsLinked()) SetAsText(*in, text);
}

// ======== script resource

void TNodRessScript::HandleStage(uint8_t stage) {
  TNodRessDIY::HandleStage(stage);
  if (stage == kNodStageCreate)
    task_ =
        dynamic_cast<TNodScriptTsk*>(DeclareNamedChild(kTask, ClassTNodScriptTsk, kNodDeclared, "Script"));
}

void TNodRessScript::GetKindRecord(TKindRecord& record) {
  TNodRessDIY::GetKindRecord(record);
  record.GridHeight = kScriptResourceHeight;
}

void TNodRessScript::Process() {
  TNodRessDIY::Process();
  // The comparison is strict, so at an uptime of exactly 5 the task still waits. The pins have
  // been copied by then, so the script sees the states of this cycle.
  if (task_ != nullptr && GetUptime() > kTaskStartUptime) task_->Run(task_->Script());
}

void TNodRessScript::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessDIY::WriteTabToolbar(page, service);
  // Level 3 is also the write level of script nodes, so users below it get no button to the
  // editor.
  if (task_ == nullptr || page.UserLevel < 3) return;
  page.AddHeaderButton(
      static_cast<int32_t>(task_->GetInfo().Icon), GetText(kTextRessScriptOpen),
      page.BuildPopupScript(task_, kScriptPageFrames, "", "WF" + task_->GetName(), 1000, 700, true));
}
