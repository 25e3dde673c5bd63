/*
 * Keeps one record per remote unit in a folder that finds units by number, and applies what a unit
 * sends during an exchange. ApplyBirth takes the unit's description of itself, ProcessItem routes
 * the elements to a file fetch, a file upload or a point reflection, and CloseAnswer ends the
 * answer with at most one request to the unit. The upload and fetch states tie these steps
 * together: a request marks a transfer as asked, CloseAnswer sets it running, and ProcessUpload or
 * ProcessFetch carries it on. Reflections are found through a name index that is rebuilt after the
 * children change.
 */
#include "services/data_center/remote_units.h"

#include <algorithm>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/point_codes.h"
#include "resources/registry.h"
#include "resources/zep_records.h"
#include "services/data_center/reflections.h"
#include "services/data_center/zdc_server.h"

ORVO_NOD_CLASS_DEFINE(TNodRessZEPFolder, TNodRessFolder,
                      NodInfoSystemOnly(kKindString, 172, kIconRess, 992701));
ORVO_NOD_CLASS_DEFINE(TNodRessZEPUTL, TNodRess, NodInfoSystemOnly(kKindBoolean, 173, kIconRess, 992702));

namespace {

// Set by the first folder that reaches its create stage and cleared when that same folder stops or
// is freed, so it can be null and callers test it.
TNodRessZEPFolder* TheGlobalZepFolder = nullptr;

constexpr uint32_t kTextUtlFolderLabel = 992701;       // "Dossier d'UTL ZEP"
constexpr uint32_t kTextUtlConnected = 992703;         // "Connecté"
constexpr uint32_t kTextUtlWhenDisconnected = 992704;  // "Quand UTL déconnectée"
constexpr uint32_t kTextUtlDisconnected = 973506;      // "Déconnecté" (exchange status 6)
// Caps both the default title given by CreateUnit and the identity a unit sends in its birth.
constexpr size_t kUtlTitleMax = 63;

// Event codes of the items (for the system event log, which this edition does not keep).
enum : int {
  kUtlCodeNone = 0,
  // Used both for a description whose point name comes out empty and for a reflection that could
  // not be created.
  kUtlCodeNoPoint = 8,
  kUtlCodeNoValuesPoint = 40,
  kUtlCodeRefused = 49,
  kUtlCodeBadKind = 50,
  kUtlCodeUnknown = 51,
  kUtlCodeCreated = 52
};

bool IsZoneKind(uint16_t kind) {
  return kind == kPointPilotWireZone || kind == kPointOnOffZone;
}

// A name the unit may fetch: a flat name of the flash disk, nothing that climbs or names a folder.
bool IsFlatFileName(std::string_view name) {
  // The cast to unsigned char matters for the control-character test: with a signed char, accented
  // bytes from 0x80 up would be negative and wrongly count as below 0x20.
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name != "." && name != ".." &&
         name.find(':') == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

// Descriptions and values both pass their point name through here, so a value finds the reflection
// that its description created.
std::string ReflectionNodeName(std::string_view point_name) {
  return MakeNodeName(point_name);
}

// ---- folder

TNodRessZEPFolder* TNodRessZEPFolder::Global() {
  return TheGlobalZepFolder;
}

void TNodRessZEPFolder::HandleStage(uint8_t stage) {
  TNodRessFolder::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // A second folder does not take over: the first one stays the global folder until it stops or
    // is freed.
    if (TheGlobalZepFolder == nullptr) TheGlobalZepFolder = this;
    SetAsText(*this, GetText(kTextUtlFolderLabel));
  } else if ((stage == kNodStageStop || stage == kNodStageFree) && TheGlobalZepFolder == this) {
    // The test on this in the condition above keeps a secondary folder from clearing the pointer
    // to the folder still in use.
    TheGlobalZepFolder = nullptr;
  }
}

TNodRessZEPUTL* TNodRessZEPFolder::FindUnit(int32_t zid) {
  auto it = units_.find(zid);
  return it == units_.end() ? nullptr : it->second;
}

// Moves a unit from one number to another in the index. The old entry goes only if it belongs to
// this unit, and the new number is taken only if it is valid and free, so a duplicate never
// displaces the unit indexed first.
void TNodRessZEPFolder::IndexUnit(int32_t old_zid, int32_t new_zid, TNodRessZEPUTL* unit) {
  auto it = units_.find(old_zid);
  if (it != units_.end() && it->second == unit) units_.erase(it);
  if (unit != nullptr && IsUnitZID(new_zid) && units_.count(new_zid) == 0) units_[new_zid] = unit;
}

// Returns null when there is no registry, the number is not a valid unit number, or a unit already
// holds it; an existing unit is not returned, so callers look it up with FindUnit first.
TNodRessZEPUTL* TNodRessZEPFolder::CreateUnit(int32_t zid, int32_t account) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr || !IsUnitZID(zid) || FindUnit(zid) != nullptr) return nullptr;
  TNod* node = registry->CreateResource(ClassTNodRessZEPUTL, this);
  if (node == nullptr || !node->IsOfClass(ClassTNodRessZEPUTL)) return nullptr;
  auto* unit = static_cast<TNodRessZEPUTL*>(node);
  // The index ends up right whether or not the node has already started: SetZID indexes a started
  // unit itself, and otherwise the start stage indexes it under the number stored here. The result
  // can be ignored because the number was found free above.
  unit->SetZID(zid);
  unit->TakeAccount(account);
  SetChildText(*unit, kRessTitle, CutText("UTL [" + IntToStr(zid) + "]", kUtlTitleMax));
  return unit;
}

// ---- record

void TNodRessZEPUTL::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) ActivationText = kTextUtlWhenDisconnected;
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      GetOrCreateIOPin(*this, kUtlDateExchange, ClassTNodPropIOOutVirtualString, 1, true, false,
                       "DateExchange");
      GetOrCreateIOPin(*this, kUtlCountExchange, ClassTNodPropIOOutVirtualInteger, 2, true, false,
                       "CountExchange");
      GetOrCreateIOPin(*this, kUtlCmdSend, ClassTNodPropIOInBoolean, 3, true, false, "_CmdSend");
      GetOrCreateIOPin(*this, kUtlCmdCancel, ClassTNodPropIOInBoolean, 4, true, false, "_CmdCancel");
      DeclareProperty(kUtlZID, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUtlWDDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kUtlGFileName, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUtlSoftClass, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kUtlSoftName, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUtlSoftVersion, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUtlSoftDate, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUtlURL, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUtlGMTOffset, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kUtlWinSum, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kUtlNextCall, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUtlStartDate, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUtlAccount, ClassTNodPropVirtualLong, kNodDeclared, 0);
      break;
    case kNodStageStart: {
      TNodRessZEPFolder* folder = TNodRessZEPFolder::Global();
      // A unit can start before any folder exists; one is then created, and its create stage sets
      // the global pointer that is read again just below.
      if (folder == nullptr && ResourceRegistry() != nullptr) {
        ResourceRegistry()->CreateResource(ClassTNodRessZEPFolder, ResourceRegistry());
        folder = TNodRessZEPFolder::Global();
      }
      // Same number as old and new: the unit's own entry is erased and put back, so repeating this
      // is harmless. If another unit already holds the number, that one keeps it.
      if (folder != nullptr) folder->IndexUnit(zid_, zid_, this);
      break;
    }
    case kNodStageStop:
      DropUpload();
      // Passing 0 as the new number serves to take the unit's entry out, so that the folder keeps
      // no pointer to a stopped record.
      if (TNodRessZEPFolder* folder = TNodRessZEPFolder::Global()) folder->IndexUnit(zid_, 0, this);
      break;
    default:
      break;
  }
}

std::string TNodRessZEPUTL::GetChildName(int32_t id) const {
  switch (id) {
    case kUtlZID:
      return "ZID";
    case kUtlWDDelay:
      return "WDDelay";
    case kUtlGFileName:
      return "GFileName";
    case kUtlSoftClass:
      return "UTLSoftClass";
    case kUtlSoftName:
      return "UTLSoftName";
    case kUtlSoftVersion:
      return "UTLSoftVersion";
    case kUtlSoftDate:
      return "UTLSoftDate";
    case kUtlURL:
      return "UTLURL";
    case kUtlGMTOffset:
      return "UTLGMTOffset";
    case kUtlWinSum:
      return "UTLWinSum";
    case kUtlNextCall:
      return "UTLNextCall";
    case kUtlStartDate:
      return "UTLStartDate";
    case kUtlAccount:
      return "Account";
    default:
      return TNodRess::GetChildName(id);
  }
}

// Dates are held as integer times but exposed as short text; SetChildValue converts them back with
// ShortTextToTime. The unit number is likewise exposed as text.
bool TNodRessZEPUTL::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kUtlDateExchange:
      ValueFromStr(value, TimeToShortText(date_exchange_));
      return true;
    case kUtlCountExchange:
      ValueFromLong(value, count_exchange_);
      return true;
    case kUtlZID:
      ValueFromStr(value, IntToStr(zid_));
      return true;
    case kUtlWDDelay:
      ValueFromLong(value, wd_delay_);
      return true;
    case kUtlGFileName:
      ValueFromStr(value, gfile_name_);
      return true;
    case kUtlSoftClass:
      ValueFromLong(value, soft_class_);
      return true;
    case kUtlSoftName:
      ValueFromStr(value, soft_name_);
      return true;
    case kUtlSoftVersion:
      ValueFromStr(value, soft_version_);
      return true;
    case kUtlSoftDate:
      ValueFromStr(value, TimeToShortText(soft_date_));
      return true;
    case kUtlURL:
      ValueFromStr(value, url_);
      return true;
    case kUtlGMTOffset:
      ValueFromLong(value, gmt_offset_);
      return true;
    case kUtlWinSum:
      ValueFromBool(value, win_sum_);
      return true;
    case kUtlNextCall:
      ValueFromStr(value, TimeToShortText(next_call_));
      return true;
    case kUtlStartDate:
      ValueFromStr(value, TimeToShortText(start_date_));
      return true;
    case kUtlAccount:
      ValueFromLong(value, account_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessZEPUTL::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kUtlDateExchange:
    // A write to either output is reported as handled but changes nothing; ApplyBirth updates the
    // two members directly and then signals the change.
    case kUtlCountExchange:  // outputs: the exchange sets them
      return true;
    case kUtlZID:
      SetZID(StrToInt(ValueAsStr(value)));
      return true;
    case kUtlWDDelay:
      // A negative delay becomes 0, which Process reads as no supervision.
      UpdateLongField(*this, id, std::clamp(ValueAsLong(value), 0, kUtlWDDelayMax), wd_delay_);
      return true;
    case kUtlGFileName:
      SetGFileName(ValueAsStr(value));
      return true;
    case kUtlSoftClass:
      UpdateLongField(*this, id, ValueAsLong(value), soft_class_);
      return true;
    case kUtlSoftName:
      UpdateTruncatedField(*this, id, ValueAsStr(value), soft_name_, 31);
      return true;
    case kUtlSoftVersion:
      UpdateTruncatedField(*this, id, ValueAsStr(value), soft_version_, 15);
      return true;
    case kUtlSoftDate:
      UpdateLongField(*this, id, ShortTextToTime(ValueAsStr(value)), soft_date_);
      return true;
    case kUtlURL:
      UpdateTruncatedField(*this, id, ValueAsStr(value), url_, 127);
      return true;
    case kUtlGMTOffset:
      UpdateLongField(*this, id, ValueAsLong(value), gmt_offset_);
      return true;
    case kUtlWinSum:
      UpdateByteField(*this, id, ValueAsBool(value), win_sum_);
      return true;
    case kUtlNextCall:
      UpdateLongField(*this, id, ShortTextToTime(ValueAsStr(value)), next_call_);
      return true;
    case kUtlStartDate:
      UpdateLongField(*this, id, ShortTextToTime(ValueAsStr(value)), start_date_);
      return true;
    case kUtlAccount:
      UpdateLongField(*this, id, ValueAsLong(value), account_);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// Returns false, keeping the old number, when another indexed unit holds the requested one. A
// number that is not a valid unit number is still stored, but IndexUnit does not index it, so
// FindUnit will not return the unit.
bool TNodRessZEPUTL::SetZID(int32_t zid) {
  if (zid == zid_) return true;
  TNodRessZEPFolder* folder = TNodRessZEPFolder::Global();
  if (IsUnitZID(zid) && folder != nullptr && folder->FindUnit(zid) != nullptr) return false;
  // Must run while zid_ still holds the old number, since that is the entry to remove. Before the
  // start stage nothing is indexed yet, and that stage does it.
  if (folder != nullptr && HasStarted()) folder->IndexUnit(zid_, zid, this);
  zid_ = zid;
  ChildChanged(kUtlZID);
  return true;
}

void TNodRessZEPUTL::SetGFileName(std::string_view name) {
  // Only a flat name of the flash disk is kept: the unit fetches exactly that file.
  const std::string kept = IsFlatFileName(name) ? CutText(name, 255) : std::string();
  // A name that is not flat has become empty by now, so it clears the current offer instead of
  // leaving the earlier file in place.
  if (kept == gfile_name_) return;
  gfile_name_ = kept;
  ChildChanged(kUtlGFileName);
}

// Account 0 means not yet claimed: the first account offered is stored and accepted. Afterwards
// the call changes nothing and only tells whether the account matches.
bool TNodRessZEPUTL::TakeAccount(int32_t account) {
  if (account_ == 0) {
    UpdateLongField(*this, kUtlAccount, account, account_);
    return true;
  }
  return account == account_;
}

void TNodRessZEPUTL::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
  // Changes made while the tree loads are ignored, so restoring a saved start date or pin value
  // does not resend commands.
  if (node == nullptr || node->Parent() != this || TreeLoading(*this)) return;
  if (node->Id() == kUtlCmdSend) {
    const bool on = GetChildBoolean(*this, kUtlCmdSend);
    // Acts on the rising edge: cmd_send_ remembers the last level, so a pin held on sends once and
    // must go off before it can send again. The cancel pin works the same way.
    if (on && !cmd_send_) SendAllCommands();
    cmd_send_ = on;
  } else if (node->Id() == kUtlCmdCancel) {
    const bool on = GetChildBoolean(*this, kUtlCmdCancel);
    if (on && !cmd_cancel_) CancelAllCommands();
    cmd_cancel_ = on;
  } else if (node->Id() == kUtlStartDate) {
    // The unit restarted: every command goes again.
    SendAllCommands();
  }
}

void TNodRessZEPUTL::ChildAdded(TNod* child) {
  TNodRess::ChildAdded(child);
  reflections_dirty_ = true;
}

void TNodRessZEPUTL::ChildRemoved(TNod* child) {
  TNodRess::ChildRemoved(child);
  // The index holds plain pointers to the children, so a removal has to invalidate it just as an
  // addition does.
  reflections_dirty_ = true;
}

// Returns null when no live reflection has the name. Names are lowered both when indexed and when
// looked up, so case does not matter.
TNodRessPTS* TNodRessZEPUTL::FindReflection(std::string_view node_name) {
  if (reflections_dirty_) {
    // Rebuilt only after the children changed: in steady state every look-up is one hash probe.
    reflections_.clear();
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
      // A child waiting to be freed is left out, so that its replacement can be found under the
      // name. If two names differ only by case, emplace keeps the first child.
      if (child->IsOfClass(ClassTNodRessPTS) && !child->PendingFree)
        reflections_.emplace(LowerCase(child->GetName()), static_cast<TNodRessPTS*>(child));
    }
    reflections_dirty_ = false;
  }
  auto it = reflections_.find(LowerCase(node_name));
  return it == reflections_.end() ? nullptr : it->second;
}

// Puts the reflections in the waiting state, from which their commands go out in the answers to
// the unit's next values, not at once.
void TNodRessZEPUTL::SendAllCommands() {
  for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child->IsOfClass(ClassTNodRessPTS)) static_cast<TNodRessPTS*>(child)->SetExchangeState(kCmdWaiting);
}

// Puts the reflections back to the modified state, which takes waiting commands out of the queue
// while the point still shows an unsent change.
void TNodRessZEPUTL::CancelAllCommands() {
  for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child->IsOfClass(ClassTNodRessPTS)) static_cast<TNodRessPTS*>(child)->SetExchangeState(kCmdModified);
}

void TNodRessZEPUTL::DeleteDisabledReflections() {
  // Works with the schema request in CloseAnswer, which sets the reflections to false: those still
  // false when this runs are removed. Freeing is deferred, so the walk can go on to the next
  // sibling.
  for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child->IsOfClass(ClassTNodRessPTS) && !GetAsBoolean(*child)) child->FreeLater(true);
  reflections_dirty_ = true;
}

void TNodRessZEPUTL::RequestUpload() {
  // A transfer that is asked, running or in error is not replaced; after an error ClearUpload has
  // to bring the state back to idle first.
  if (upload_state_ != kTransferIdle && upload_state_ != kTransferDone) return;
  DropUpload();
  upload_name_ = "PARAM";
  // Nothing is sent here: CloseAnswer turns this state into a request to the unit at the end of
  // the next exchange.
  upload_state_ = kTransferAsked;
}

// Does nothing while a transfer is running; AbortUpload moves it to the error state first, from
// which it can be cleared.
void TNodRessZEPUTL::ClearUpload() {
  if (upload_state_ != kTransferAsked && upload_state_ != kTransferDone && upload_state_ != kTransferError)
    return;
  DropUpload();
  upload_name_.clear();
  upload_state_ = kTransferIdle;
}

void TNodRessZEPUTL::AbortUpload() {
  if (upload_state_ == kTransferRunning) upload_state_ = kTransferError;
}

void TNodRessZEPUTL::ClearFetch() {
  if (fetch_state_ != kTransferAsked && fetch_state_ != kTransferDone && fetch_state_ != kTransferError)
    return;
  // Clearing a fetch also withdraws the offered file, so a new fetch needs a new name before
  // RequestFetch accepts it.
  SetGFileName("");
  fetch_offset_ = fetch_size_ = 0;
  fetch_state_ = kTransferIdle;
}

void TNodRessZEPUTL::AbortFetch() {
  if (fetch_state_ == kTransferRunning) fetch_state_ = kTransferError;
}

void TNodRessZEPUTL::RequestFetch() {
  if ((fetch_state_ == kTransferIdle || fetch_state_ == kTransferDone) && !gfile_name_.empty())
    fetch_state_ = kTransferAsked;
}

// Releases the bytes and the announced size but leaves the name and state alone; the callers set
// those to suit their own case.
void TNodRessZEPUTL::DropUpload() {
  upload_.Reset();
  upload_size_ = 0;
}

// Applies the unit's description at the start of an exchange. Fields absent from the description
// keep their stored value, and a birth without data still counts as an exchange.
int TNodRessZEPUTL::ApplyBirth(const TZepCommand& birth) {
  date_exchange_ = NowUtc();
  // The counter stops at its maximum instead of overflowing.
  count_exchange_ = std::min(count_exchange_ + 1, kUtlCountMax);
  if (birth.Data != nullptr && birth.Data->Size() > 0) {
    TUnitDescription d;
    ReadUnitDescription(birth.Data->View(), d);
    if (d.SoftName) UpdateTruncatedField(*this, kUtlSoftName, *d.SoftName, soft_name_, 31);
    if (d.SoftVersion) UpdateTruncatedField(*this, kUtlSoftVersion, *d.SoftVersion, soft_version_, 15);
    if (d.SoftDate) UpdateLongField(*this, kUtlSoftDate, *d.SoftDate, soft_date_);
    if (d.Identity) SetChildText(*this, kRessTitle, CutText(*d.Identity, kUtlTitleMax));
    if (d.URL) UpdateTruncatedField(*this, kUtlURL, *d.URL, url_, 127);
    if (d.GMTOffset) UpdateLongField(*this, kUtlGMTOffset, *d.GMTOffset, gmt_offset_);
    if (d.WinSum) UpdateByteField(*this, kUtlWinSum, *d.WinSum, win_sum_);
    if (d.NextCall) UpdateLongField(*this, kUtlNextCall, *d.NextCall, next_call_);
    // UpdateLongField is used here as a test for change: a start date equal to the stored one
    // resends nothing, while a new one means the unit restarted and has to receive its commands
    // again.
    if (d.StartDate && UpdateLongField(*this, kUtlStartDate, *d.StartDate, start_date_)) SendAllCommands();
  }
  // The two members were assigned directly, so their pins are signalled here, once the description
  // has been applied.
  ChildChanged(kUtlDateExchange);
  ChildChanged(kUtlCountExchange);
  return kZdcStatusOk;
}

// The return value is the status for the unit, while code and level describe the event; both are
// reset first, so a branch that sets neither reports nothing.
int TNodRessZEPUTL::ProcessItem(const TZepCommand& element, TZepCommand& answer, int& code, int& level) {
  code = kUtlCodeNone;
  level = 0;
  switch (element.Command) {
    case kZepGF:
      return ProcessFetch(element, answer);
    case kZepPF:
      return ProcessUpload(element, answer);
    case kZepPTPAR:
      return ProcessDescription(element, answer, code, level);
    case kZepPTVAL: {
      TNodRessPTS* point = FindReflection(ReflectionNodeName(GetField(element.Argument, 1, '|')));
      // Values for an unknown point create nothing, because the kind is known only from a
      // description; the status asks the unit to send its descriptions.
      if (point == nullptr) {
        code = kUtlCodeNoValuesPoint;
        return kZdcStatusNeedSchema;
      }
      const int status = point->ApplyElement(element, answer);
      if (status != kZdcStatusOk) code = kUtlCodeRefused, level = 1;
      return status;
    }
    case kZepEVENT:
      // Events are taken (the data center keeps no event of its own for them), so the unit does not resend.
      return kZdcStatusOk;
    default:
      code = kUtlCodeUnknown;
      level = 1;
      return kZdcStatusRefused;
  }
}

int TNodRessZEPUTL::ProcessFetch(const TZepCommand& element, TZepCommand& answer) {
  const std::string st = GetField(element.Status, 1, '|');
  // The unit may report its own progress: 1 or 4 means done, 3 running, anything else an error.
  // Without a status the state stays as it was and is worked out below from the bytes served.
  if (!st.empty()) {
    const int s = StrToInt(st);
    fetch_state_ = (s == 1 || s == 4) ? kTransferDone : s == 3 ? kTransferRunning : kTransferError;
  }
  const std::string name = GetField(element.Argument, 1, '|');
  fetch_offset_ =
      static_cast<uint32_t>(StrToIntClamped(GetField(element.Argument, 2, '|'), 0, kUtlTransferMax));
  const auto chunk =
      static_cast<uint32_t>(StrToIntClamped(GetField(element.Argument, 3, '|'), 0, kUtlFetchChunkMax));
  // Emptied before any return, so that a refusal or an end carries no leftover data.
  if (answer.Data != nullptr) answer.Data->Clear();
  // A chunk size of 0 or an empty name makes the element a mere progress report, which ends here
  // after the state was updated. Nothing is served either unless CloseAnswer, or the unit's own
  // status, has set the fetch running or done.
  if (chunk == 0 || name.empty() || (fetch_state_ != kTransferRunning && fetch_state_ != kTransferDone))
    return kZdcStatusEnd;
  // Only the file this record offers, by its flat name.
  if (!SameText(name, gfile_name_) || !IsFlatFileName(name) || Hard() == nullptr) return kZdcStatusRefused;
  TBuffer file;
  // The size is checked before reading, so an oversized file is never loaded into memory. The file
  // is read again for each chunk, so the size in the answer is its present one.
  if (Hard()->FileSize(gfile_name_) > kUtlTransferMax || !Hard()->ReadFile(gfile_name_, file))
    return kZdcStatusRefused;
  fetch_size_ = file.Size();
  answer.Argument = name + "|" + IntToStr(static_cast<int32_t>(fetch_size_)) + "|" +
                    IntToStr(static_cast<int32_t>(fetch_offset_)) + "|";
  // A unit that does not state its progress (its fetch carries no status) has the file once it was served
  // the last byte, or asks from the end: the record shows the fetch done. A later ask (a resume) is still
  // served.
  const bool stated = !st.empty();
  if (fetch_offset_ >= fetch_size_) {
    if (!stated) fetch_state_ = kTransferDone;
    return kZdcStatusEnd;
  }
  // The offset is below the size here, so the subtraction cannot wrap. With a file of 2500 bytes,
  // a chunk of 1000 and an offset of 2000, 500 bytes are served.
  const uint32_t n = std::min(chunk, fetch_size_ - fetch_offset_);
  if (answer.Data == nullptr || !answer.Data->Append(file.View().data() + fetch_offset_, n))
    return kZdcStatusMemory;
  // Comes after the append, so a failed answer does not mark the fetch as done. The last chunk
  // still returns OK; the end status is given if the unit then asks from the end.
  if (!stated && n == fetch_size_ - fetch_offset_) fetch_state_ = kTransferDone;
  return kZdcStatusOk;
}

int TNodRessZEPUTL::ProcessUpload(const TZepCommand& element, TZepCommand& answer) {
  const std::string name = GetField(element.Argument, 1, '|');
  const auto total =
      static_cast<uint32_t>(StrToIntClamped(GetField(element.Argument, 2, '|'), 0, kUtlTransferMax));
  const auto offset =
      static_cast<uint32_t>(StrToIntClamped(GetField(element.Argument, 3, '|'), 0, kUtlTransferMax));
  // An empty name marks the first chunk of a transfer. CloseAnswer clears the name once it has
  // asked for a file, so a requested upload enters here as well, and the name and total are taken
  // from the unit.
  if (upload_name_.empty()) {
    // Uploads come asked or not (a unit's administration commands send files of their own); the buffer
    // grows with the chunks that come, up to the cap, whatever total is announced.
    upload_name_ = name;
    DropUpload();
    upload_size_ = total;
  }
  const int st = StrToInt(GetField(element.Status, 1, '|'));
  const uint32_t size = element.Data != nullptr ? element.Data->Size() : 0;
  // A chunk must continue exactly where the buffer ends and fit in the announced total. With 5000
  // announced and 2000 held, 1000 bytes at offset 2000 pass, while the same bytes sent again at
  // 1000 fail. The offset is compared with the total before the subtraction, which would otherwise
  // wrap.
  const bool in_order = (st == 1 || st == 4) && size > 0 && SameText(name, upload_name_) &&
                        upload_.Size() == offset && offset <= upload_size_ && size <= upload_size_ - offset &&
                        offset + size <= kUtlUploadCap;
  // If the chunk is refused, the answer repeats the offset the unit gave.
  uint32_t received = offset;
  if (in_order && upload_.Append(element.Data->View().data(), size)) {
    received = upload_.Size();
    // Status 4 ends the transfer even below the announced total; otherwise it is done when the
    // total is reached, for example 1000 bytes at offset 4000 of 5000.
    upload_state_ = (received >= upload_size_ || st == 4) ? kTransferDone : kTransferRunning;
  } else {
    upload_state_ = kTransferError;
  }
  answer.Argument =
      name + "|" + IntToStr(static_cast<int32_t>(received)) + "|" + IntToStr(kUtlUploadChunk) + "|";
  if (upload_state_ == kTransferDone) return kZdcStatusEnd;
  if (upload_state_ == kTransferRunning) return kZdcStatusOk;
  // After an error the name is emptied too, so the next chunk counts as the first of a new
  // transfer and has to start at offset 0. A finished upload keeps its buffer and name.
  DropUpload();
  upload_name_.clear();
  return kZdcStatusError;
}

// The low 16 bits of the info word choose the class; the result is null for a kind without a
// reflection class. The caller still has to apply the description to the new point.
TNodRessPTS* TNodRessZEPUTL::CreateReflection(std::string_view name, uint32_t info) {
  const TNodClass* cls = ReflectionClassOfKind(static_cast<uint16_t>(info & 0xFFFF));
  TNodFolderRessource* registry = ResourceRegistry();
  if (cls == nullptr || registry == nullptr) return nullptr;
  TNod* node = registry->CreateChild(*cls, this, name);
  if (node == nullptr || !node->IsOfClass(ClassTNodRessPTS)) return nullptr;
  auto* point = static_cast<TNodRessPTS*>(node);
  point->SetInfoWord(info);
  reflections_dirty_ = true;
  // The zones stay last, in their order.
  for (const char* zone : {"PT_Z01", "PT_Z02", "PT_Z03", "PT_Z04", "PT_Z05"}) {
    TNod* z = FindChildByName(zone);
    // Zones are expected to be numbered without gaps: the first one missing ends the loop, and
    // later ones keep their place.
    if (z == nullptr) break;
    // Moving them in rising order restores their sequence: from Z01, Z02, X the first move gives
    // Z02, X, Z01 and the second X, Z01, Z02.
    MoveAmongSiblings(z, kMoveLast);
  }
  return point;
}

// Finds, updates, replaces or creates the reflection that a description names, then lets it apply
// the element. A kind out of range or an empty name is refused before anything in the tree
// changes.
int TNodRessZEPUTL::ProcessDescription(const TZepCommand& element, TZepCommand& answer, int& code,
                                       int& level) {
  const auto info = static_cast<uint32_t>(StrToInt(GetField(element.Argument, 2, '|')));
  const auto kind = static_cast<uint16_t>(info & 0xFFFF);
  if (kind >= kPointKindCount) {
    code = kUtlCodeBadKind;
    level = 1;
    return kZdcStatusRefused;
  }
  const std::string name = ReflectionNodeName(GetField(element.Argument, 1, '|'));
  if (name.empty()) {
    code = kUtlCodeNoPoint;
    level = 2;
    return kZdcStatusRefused;
  }
  TNodRessPTS* point = FindReflection(name);
  if (point != nullptr && point->InfoWord() != info) {
    // The kind is just the low 16 bits, so other bits can change without a new node: a digital
    // point that becomes commandable goes from 704 to 16777920 (704 plus bit 24) and keeps its
    // reflection.
    if (point->PointKind() == kind) {
      point->SetInfoWord(info);
    } else {
      // Another kind: the old reflection goes (for a zone, every zone of the record) before the new one.
      const bool zone = IsZoneKind(point->PointKind());
      for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (!child->IsOfClass(ClassTNodRessPTS)) continue;
        auto* other = static_cast<TNodRessPTS*>(child);
        if (other == point || (zone && IsZoneKind(other->PointKind()))) other->FreeLater(true);
      }
      // The old node stays in the tree until it is actually freed, so it gives up the name that
      // its replacement is about to take.
      point->SetName(name + "_");
      reflections_dirty_ = true;
      point = nullptr;
    }
  }
  if (point == nullptr) {
    point = CreateReflection(name, info);
    if (point == nullptr) {
      code = kUtlCodeNoPoint;
      level = 2;
      return kZdcStatusRefused;
    }
    // Reported only if the element is then accepted; a refusal below overwrites the code.
    code = kUtlCodeCreated;
  }
  const int status = point->ApplyElement(element, answer);
  if (status != kZdcStatusOk) code = kUtlCodeRefused, level = 1;
  return status;
}

// Makes at most one request per answer, with the schema before the upload and the upload before
// the fetch. A transfer passed over stays asked and gets its turn in a later exchange.
int TNodRessZEPUTL::CloseAnswer(TZepCommand& closing) {
  int status = kZdcStatusOk;
  std::string arg;
  if (schema_requested_) {
    schema_requested_ = false;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
      if (child->IsOfClass(ClassTNodRessPTS)) SetAsBoolean(*child, false);
    // The reflections were just set to false, which lets DeleteDisabledReflections tell later
    // which ones are still off after the unit has described its points again.
    status = kZdcStatusNeedSchema;
  } else if (upload_state_ == kTransferAsked) {
    if (!upload_name_.empty()) {
      upload_state_ = kTransferRunning;
      arg = "PF|" + upload_name_ + "|";
      // Cleared after the request text is built, so that ProcessUpload treats the first chunk to
      // arrive as the start of a transfer.
      upload_name_.clear();
    } else {
      upload_state_ = kTransferIdle;
    }
  } else if (fetch_state_ == kTransferAsked) {
    if (!gfile_name_.empty()) {
      // Has to be running before the unit asks for the file, because ProcessFetch serves nothing
      // while the state is merely asked.
      fetch_state_ = kTransferRunning;
      arg = "GF|" + gfile_name_ + "|";
    } else {
      fetch_state_ = kTransferIdle;
    }
  }
  TZepAnswerFlags flags;
  flags.Wink = wink_;
  flags.SavePar = save_requested_;
  // A save request goes out once, whereas wink_ is left unchanged and is sent again with the next
  // answer.
  save_requested_ = false;
  if (closing.Data != nullptr && (flags.Wink || flags.SavePar)) AppendZepAnswerFlags(*closing.Data, flags);
  // The first field is left empty and the request follows: after RequestUpload the argument is
  // "|PF|PARAM|", and with nothing to ask it is "|".
  closing.Argument = "|" + arg;
  return status;
}

void TNodRessZEPUTL::Process() {
  // The state is true when the unit is overdue: with a last exchange at 1000 and a delay of 600,
  // from 1601 on. A delay of 0 or a unit that never called gives false. The sum is made in 64 bits
  // so that a large delay cannot overflow it.
  SetRawState(wd_delay_ != 0 && date_exchange_ != 0 &&
              static_cast<int64_t>(date_exchange_) + wd_delay_ < static_cast<int64_t>(NowUtc()));
}

std::string TNodRessZEPUTL::GetStateText() {
  // The state stands for the fault, not the link, so true reads as disconnected.
  return GetText(Witness() ? kTextUtlDisconnected : kTextUtlConnected);
}
