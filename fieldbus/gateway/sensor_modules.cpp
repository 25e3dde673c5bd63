/*
 * Runs the exchange between a slot module and the sensors bound to its positions, one request at a
 * time. Process moves a small state machine through request, sending and waiting, and a search
 * uses parallel states of its own. BuildRequest and ParseReply do the entry work between those
 * steps: the first writes what the flags request_wanted_, to_build_ and waiting_ call for, the
 * second clears waiting_ when an answer has come. Both directions share position_ and the sensor's
 * own buffer, so position_ must not change while an exchange is open. The page methods only toggle
 * flags, which the next steps pick up.
 */
#include "fieldbus/gateway/sensor_modules.h"

#include "fieldbus/gateway/firmware_update.h"
#include "fieldbus/gateway/module_texts.h"
#include "fieldbus/gateway/texts.h"
#include "fieldbus/murex/sensor.h"
#include "fieldbus/murex/slots.h"
#include "kernel/checksums.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/flash_file_picker.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessKEDAxS, TNodRessKEDA,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextKedaClass), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA516, TNodRessKEDAxS,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda516, kIconRess, kTextKeda516Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA521, TNodRessKEDAxS,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda521, kIconRess, kTextKeda521Class));

namespace {

// The type codes these modules report.
constexpr uint8_t kType516 = 14;
constexpr uint8_t kType521 = 17;
constexpr uint8_t kCmdIdle = 9;
// Set in a poll entry next to the position bits: position 3 is polled with 2 | 8 = 10.
constexpr uint8_t kPollFlag = 0x08;
constexpr size_t kXsReplyStatus = 3;
constexpr size_t kXsReplyMessage = 4;
// Three bits hold position - 1, which is enough for 0 to 5 on the larger module.
constexpr uint8_t kStatusPositionMask = 0x07;
constexpr uint8_t kStatusNoAnswer = 0x08;
constexpr uint16_t kModuleNewTimeoutVersion = 0x100;
constexpr int32_t kAnswerSecondsOld = 3;
constexpr int32_t kAnswerSecondsNew = 15;
constexpr size_t kSearchBufferSize = 256;
constexpr int kSensorKinds = 5;
constexpr uint8_t kSearchRounds = 2;
constexpr int32_t kPicXsSearch = 12700;
constexpr int32_t kFileKindSensorFirmware = 11;  // "QV31HEX"

// Starts from 0xFFFF. Run over a message together with its own CRC, low byte first, the result is
// 0, and ParseReply relies on that to check answers.
uint16_t MessageCrc(const uint8_t* bytes, size_t size) {
  return Crc16Update(0xFFFF, bytes, size);
}

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12. The
// caller must leave four bytes of room.
void PutZid(uint8_t* at, uint32_t zid) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(zid >> (8 * i));
}

bool ModuleType(uint8_t type) {
  return type == kType516 || type == kType521;
}

}  // namespace

// =========================================================================================================
// Life cycle and values

void TNodRessKEDA516::HandleStage(uint8_t stage) {
  TNodRessKEDAxS::HandleStage(stage);
  // The count is set at creation, before any step uses it to bind sensors, wrap position_ or build
  // the search mask.
  if (stage == kNodStageCreate) SetPositions(4);
}

void TNodRessKEDA521::HandleStage(uint8_t stage) {
  TNodRessKEDAxS::HandleStage(stage);
  if (stage == kNodStageCreate) SetPositions(6);
}

void TNodRessKEDAxS::HandleStage(uint8_t stage) {
  TNodRessKEDA::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kKedaxSFileUpdCpt, ClassTNodPropVirtualString, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    // Only the exchange is reset here. The sensors are bound later, in the first Process call.
    position_ = 1;
    state_ = kKedaxSIdle;
    answer_timeout_ = kAnswerSecondsOld;
    bound_ = 0;
  } else if (stage == kNodStageFree) {
    search_buffer_.Clear();
  }
}

std::string TNodRessKEDAxS::GetChildName(int32_t id) const {
  return id == kKedaxSFileUpdCpt ? "FileUpdCpt" : TNodRessKEDA::GetChildName(id);
}

bool TNodRessKEDAxS::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kKedaxSFileUpdCpt) return TNodRessKEDA::GetChildValue(id, value);
  ValueFromStr(value, file_upd_);
  return true;
}

bool TNodRessKEDAxS::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kKedaxSFileUpdCpt) return TNodRessKEDA::SetChildValue(id, value);
  StoreChildString(*this, id, value, file_upd_, 255);
  return true;
}

// Reacts only to this module's own connected child. On connection it picks the answer time from
// the low 12 bits of the version: 0x100 gives 3 s, 0x101 gives 15 s. On loss it only lowers
// search_running_, and the search steps then do the cleanup.
void TNodRessKEDAxS::NodeChanged(TNod* node) {
  TNodRessKEDA::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || node->Id() != kKedaConnected) return;
  if (Present())
    answer_timeout_ = (Version() & 0xFFF) > kModuleNewTimeoutVersion ? kAnswerSecondsNew : kAnswerSecondsOld;
  else
    search_running_ = false;
}

// Clears the pointer before the base class handles the removal, so no later step reaches a removed
// sensor. An exchange open for that sensor ends when StepSending or StepWaiting finds the position
// empty.
void TNodRessKEDAxS::ChildRemoved(TNod* child) {
  for (TNodRessMurexBasic*& sensor : sensors_)
    if (sensor == child) {
      sensor = nullptr;
      if (bound_ > 0) --bound_;
    }
  TNodRessKEDA::ChildRemoved(child);
}

// Rebuilds the table from the children named "Murex1", "Murex2" and so on, and counts them afresh.
// A child waiting to be freed counts as absent, so its position stays empty.
void TNodRessKEDAxS::BindPositions() {
  bound_ = 0;
  for (int i = 1; i <= positions_; ++i) {
    TNod* child = FindChildByNameOfClass("Murex" + IntToStr(i), ClassTNodRessMurexBasic);
    auto* sensor =
        child != nullptr && !child->PendingFree ? dynamic_cast<TNodRessMurexBasic*>(child) : nullptr;
    sensors_[static_cast<size_t>(i - 1)] = sensor;
    if (sensor != nullptr) ++bound_;
  }
}

void TNodRessKEDAxS::SetPositionKind(int position, int kind) {
  SetSensorSlot(*this, position, kind, positions_, bound_, sensors_.data());
}

// =========================================================================================================
// The cycle

void TNodRessKEDAxS::Process() {
  // Binding waits for the first cycle and comes before the base class runs, so the states below
  // already see the sensors.
  if (!first_run_done_) {
    first_run_done_ = true;
    BindPositions();
  }
  TNodRessKEDA::Process();
  switch (state_) {
    case kKedaxSIdle:
      StepIdle();
      return;
    case kKedaxSRequest: {
      TNodRessMurexBasic* sensor = Sensor(position_);
      // A request longer than an entry takes is the sensor's limit: it is dropped, never cut.
      if (sensor != nullptr && sensor->Buffer().Size() > kKedaxSDataMax) {
        DropRequest(sensor);
        ClearFlags();
        state_ = kKedaxSIdle;
        return;
      }
      // Only asks for the entry: BuildRequest writes it while Sent() is false, so the old sent
      // mark must be cleared here. Otherwise StepSending would take the previous entry's mark for
      // this one.
      request_wanted_ = to_build_ = true;
      SetSent(false);
      state_ = kKedaxSSending;
      SecTimerArm(send_deadline_, kKedaxSSendSeconds);
      MsTimerStop(poll_timer_);
      return;
    }
    case kKedaxSSending:
      StepSending(false);
      return;
    case kKedaxSWaiting:
      StepWaiting();
      return;
    case kKedaxSSearchStep:
      StepSearch();
      return;
    case kKedaxSSearchSending:
      StepSending(true);
      return;
    case kKedaxSSearchWaiting:
      // ParseReply clears waiting_ when an answer is in, so a flag still set means none has come.
      // Stopping the search ends the wait at once instead of running out the answer time.
      if (waiting_) {
        if (SecTimerExpired(answer_deadline_) || !search_running_) {
          waiting_ = request_wanted_ = false;
          state_ = kKedaxSSearchStep;
        }
        return;
      }
      request_wanted_ = false;
      TakeSearchAnswer();
      state_ = kKedaxSSearchStep;
      return;
    default:
      state_ = kKedaxSIdle;
      return;
  }
}

void TNodRessKEDAxS::AdvancePosition() {
  position_ = position_ >= positions_ ? 1 : position_ + 1;
}

// Nothing starts until the module has reported one of the two known types, the same types
// ParseReply accepts. A running search goes before sensor requests, but an exchange already open
// finishes first, because search_mode_ is raised only here.
void TNodRessKEDAxS::StepIdle() {
  if (!ModuleType(ReportedType())) return;
  if (search_running_) {
    search_mode_ = true;
    state_ = kKedaxSSearchStep;
    // One bit for each position still without a sensor: 4 positions give 0xF. Starting position_
    // at the last one makes the first StepSearch wrap to position 1 and count round 1.
    mask_ = (1u << positions_) - 1;
    position_ = positions_;
    return;
  }
  // The scan begins after the position served last, so one busy sensor can't hold back the others.
  // With 4 positions and position_ at 3 it tries 4, 1, 2, 3. When nothing is pending, position_
  // ends where it began.
  for (int i = 0; i < positions_; ++i) {
    AdvancePosition();
    TNodRessMurexBasic* sensor = Sensor(position_);
    // The carrier takes requests only from sensors in service (the sensor's contract).
    if (InService() && sensor != nullptr && sensor->InService() && sensor->RequestPending()) {
      state_ = kKedaxSRequest;
      return;
    }
  }
}

// Shared by sensor requests and the search. Only a sensor request needs a bound sensor, since a
// search also asks empty positions. A search entry that is not sent in time just moves on to the
// next position.
void TNodRessKEDAxS::StepSending(bool search) {
  TNodRessMurexBasic* sensor = Sensor(position_);
  if (!search && sensor == nullptr) {
    ClearFlags();
    state_ = kKedaxSIdle;
    return;
  }
  if (SecTimerExpired(send_deadline_)) {
    if (!search) DropRequest(sensor);
    ClearFlags();
    state_ = search ? kKedaxSSearchStep : kKedaxSIdle;
    return;
  }
  if (!Sent()) return;
  to_build_ = false;
  // From here on BuildRequest sends polls and ParseReply accepts replies. The answer time counts
  // from this point, not from when the request was queued.
  waiting_ = true;
  SecTimerArm(answer_deadline_, answer_timeout_);
  state_ = search ? kKedaxSSearchWaiting : kKedaxSWaiting;
}

void TNodRessKEDAxS::StepWaiting() {
  TNodRessMurexBasic* sensor = Sensor(position_);
  if (sensor == nullptr) {
    ClearFlags();
    state_ = kKedaxSIdle;
    return;
  }
  // Still set means no answer yet. Once it is clear, ParseReply has already put the result into
  // the sensor's buffer, and the sensor only has to be told.
  if (waiting_) {
    if (!SecTimerExpired(answer_deadline_)) return;
    waiting_ = false;
    DropRequest(sensor);
    request_wanted_ = false;
    state_ = kKedaxSIdle;
    return;
  }
  request_wanted_ = false;
  sensor->AnswerTaken();
  state_ = kKedaxSIdle;
}

// The one place where a search ends. Other code just lowers search_running_, while search_mode_
// stays up until here so that replies keep going to the search buffer.
void TNodRessKEDAxS::StepSearch() {
  if (SecTimerExpired(search_deadline_) || !search_running_) {
    search_running_ = search_mode_ = false;
    search_buffer_.Clear();
    search_buffer_made_ = false;
    state_ = kKedaxSIdle;
    MsTimerStop(poll_timer_);
    return;
  }
  if (position_ >= positions_) {
    position_ = 1;
    ++rounds_;
  } else {
    ++position_;
  }
  // Rounds are counted on each wrap to position 1, so rounds 1 and 2 ask every position and the
  // wrap to 3 stops the search. The cleanup then follows in the next call.
  if (rounds_ <= kSearchRounds) {
    request_wanted_ = to_build_ = true;
    SetSent(false);
    state_ = kKedaxSSearchSending;
    SecTimerArm(send_deadline_, kKedaxSSendSeconds);
    MsTimerStop(poll_timer_);
  } else {
    search_running_ = false;
  }
}

void TNodRessKEDAxS::TakeSearchAnswer() {
  uint8_t code = 0;
  int32_t zid = 0;
  TMurexIdentity identity;
  // An answer that can't be read changes nothing: the position keeps its mask bit and is asked
  // again if a round is left.
  if (!ReadSensorSlotHeader(search_buffer_, false, 0, code, zid) ||
      !ReadIdentity(search_buffer_.View(), identity))
    return;
  // An incomplete identity is still enough to create a sensor, with kind 1 as the fallback.
  const int kind = identity.Complete ? SensorKindOfType(identity.Type) : 1;
  const auto at = static_cast<size_t>(position_ - 1);
  // A position that already has a sensor keeps it. For an empty one, a sensor with the same
  // identifier bound elsewhere is moved here rather than created twice, and bound_ stays the same
  // because the number of sensors does.
  if (sensors_[at] == nullptr) {
    for (int i = 0; i < positions_; ++i) {
      TNodRessMurexBasic* other = sensors_[static_cast<size_t>(i)];
      if (other == nullptr || i == position_ - 1 || other->ZID() != identity.ZID) continue;
      sensors_[static_cast<size_t>(i)] = nullptr;
      sensors_[at] = other;
      other->SetNumBoucle(position_);
      break;
    }
    if (sensors_[at] == nullptr && kind >= 1) {
      SetPositionKind(position_, kind);
      if (sensors_[at] != nullptr) sensors_[at]->SetZID(identity.ZID);
    }
  }
  // Clears the bit also for a sensor that was bound before: with 0xF, an answer at position 3
  // leaves 0xB. The mask doesn't skip positions, it only ends the search early when it reaches 0.
  if (sensors_[at] != nullptr) mask_ &= ~(1u << at);
  if (mask_ == 0) search_running_ = false;
}

// The buffer is emptied before AnswerTaken, so the sensor is released the same way as after an
// answer but finds no data.
void TNodRessKEDAxS::DropRequest(TNodRessMurexBasic* sensor) {
  if (sensor == nullptr) return;
  sensor->Buffer().Reset();
  sensor->AnswerTaken();
}

void TNodRessKEDAxS::ClearFlags() {
  request_wanted_ = to_build_ = waiting_ = false;
}

// Switching off only lowers the flag and leaves the cleanup to StepSearch. The buffer is reserved
// once and kept until that cleanup.
void TNodRessKEDAxS::ToggleSearch() {
  search_running_ = !search_running_;
  if (!search_running_) return;
  if (!search_buffer_made_) {
    search_buffer_.Reserve(kSearchBufferSize);
    search_buffer_made_ = true;
  }
  SecTimerArm(search_deadline_, kKedaxSSearchSeconds);
  rounds_ = 0;
}

void TNodRessKEDAxS::ToggleUpdate() {
  // The sensors read the file named here: only a flat name of the flash disk starts an update.
  if (!update_requested_ && !IsFlatFileName(file_upd_)) return;
  // Stopping reaches each bound sensor, whatever its state, while starting reaches only those in
  // service and connected.
  update_requested_ = !update_requested_;
  for (TNodRessMurexBasic* sensor : sensors_) {
    if (sensor == nullptr) continue;
    if (!update_requested_)
      sensor->RequestUpdate(false, "");
    else if (sensor->InService() && sensor->IsConnected())
      sensor->RequestUpdate(true, file_upd_);
  }
}

// =========================================================================================================
// Entries

void TNodRessKEDAxS::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  (void)room;
  // A zero length stands unless a branch below writes an entry, so returning early leaves the
  // entry empty.
  entry[kKedaEntryLength] = 0;
  if (request_wanted_ && to_build_ && !Sent()) {
    if (search_mode_) {
      search_buffer_.Reset();
      WriteSearchRequest(entry);
    } else if (TNodRessMurexBasic* sensor = Sensor(position_)) {
      WriteSensorRequest(entry, *sensor);
    }
    return;
  }
  // Polls are paced by the timer, and between two of them the entry stays empty. The timer is
  // stopped when a new request is prepared, so the pace of the last exchange doesn't carry over.
  if (waiting_) {
    if (!MsTimerExpired(poll_timer_)) return;
    MsTimerArm(poll_timer_, kKedaxSPollMs);
    entry[0] = 3;
    entry[1] = kKedaCmdData;
    entry[2] = static_cast<uint8_t>((position_ - 1) | kPollFlag);
    return;
  }
  if (bound_ == 0) {
    entry[0] = 6;
    entry[1] = kCmdIdle;
    PutZid(&entry[2], ModuleZid());
  }
}

void TNodRessKEDAxS::WriteSensorRequest(std::span<uint8_t> entry, TNodRessMurexBasic& sensor) {
  const std::string_view data = sensor.Buffer().View();
  // Keeps the length byte in range: 244 data bytes give 255, the most it can hold.
  if (data.size() > kKedaxSDataMax) return;
  const size_t n = data.size();
  // Counts 3 entry bytes, 6 bytes of message head, the data and 2 CRC bytes. With n = 10 the entry
  // is 21 bytes long, the inner length is 14 (identifier and data), and the CRC covers the first
  // 16 message bytes.
  entry[0] = static_cast<uint8_t>(n + 11);
  entry[1] = kKedaCmdData;
  entry[2] = static_cast<uint8_t>(position_ - 1);
  uint8_t* message = &entry[3];
  message[0] = sensor.RequestCode();
  message[1] = static_cast<uint8_t>(n + 4);
  PutZid(&message[2], static_cast<uint32_t>(sensor.ZID()));
  for (size_t i = 0; i < n; ++i) message[6 + i] = static_cast<uint8_t>(data[i]);
  const uint16_t crc = MessageCrc(message, n + 6);
  message[n + 6] = static_cast<uint8_t>(crc & 0xFF);
  message[n + 7] = static_cast<uint8_t>(crc >> 8);
}

void TNodRessKEDAxS::WriteSearchRequest(std::span<uint8_t> entry) {
  entry[0] = 11;
  entry[1] = kKedaCmdData;
  entry[2] = static_cast<uint8_t>(position_ - 1);
  uint8_t* message = &entry[3];
  message[0] = kMurexIdentify;
  message[1] = 4;
  const TNodRessMurexBasic* sensor = Sensor(position_);
  // An empty position has no identifier to ask for, so all bits are set instead.
  PutZid(&message[2], sensor != nullptr ? static_cast<uint32_t>(sensor->ZID()) : 0xFFFFFFFFu);
  const uint16_t crc = MessageCrc(message, 6);
  message[6] = static_cast<uint8_t>(crc & 0xFF);
  message[7] = static_cast<uint8_t>(crc >> 8);
}

bool TNodRessKEDAxS::ParseReply(std::span<uint8_t> entry) {
  if (entry.size() < kXsReplyMessage || entry[kKedaEntryLength] < kXsReplyMessage) return false;
  // The length byte may claim more than was received, so the smaller of the two bounds the reads
  // below.
  const size_t length = std::min<size_t>(entry[kKedaEntryLength], entry.size());
  if (!ModuleType(entry[kKedaEntryType]) || !waiting_) return false;
  const uint8_t status = entry[kXsReplyStatus];
  // No answer yet: the reply is accepted but waiting_ stays set, so polling goes on until the
  // answer time runs out.
  if ((status & kStatusNoAnswer) != 0) return true;
  // Position bits that don't match belong to another exchange. The reply is refused and the wait
  // continues.
  if ((status & kStatusPositionMask) != position_ - 1) return false;
  TBuffer* buffer = nullptr;
  if (search_mode_) {
    buffer = &search_buffer_;
  } else if (TNodRessMurexBasic* sensor = Sensor(position_)) {
    buffer = &sensor->Buffer();
  }
  waiting_ = false;
  if (buffer == nullptr) return true;
  // The answer replaces the request data, as both use the sensor's one buffer.
  buffer->Reset();
  // What is left after the 4 reply bytes is the message with its CRC: a length of 20 gives 16
  // bytes, of which 14 are kept.
  const size_t size = length - kXsReplyMessage;
  if (size > 2) {
    const uint8_t* message = entry.data() + kXsReplyMessage;
    // A bad CRC leaves the buffer empty: the sensor finds no answer.
    if (MessageCrc(message, size) == 0) buffer->Append(message, static_cast<uint32_t>(size - 2));
  }
  return true;
}

// =========================================================================================================
// State text and page

std::string TNodRessKEDAxS::GetStateText() {
  if (!InService()) return GetText(kTextKedaInhibited);
  if (!Present()) return GetText(kTextKedaUnconnected);
  const std::string connected = GetText(kTextKedaConnected);
  if (!update_requested_) return connected;
  std::string list;
  bool any = false;
  for (int i = 1; i <= positions_; ++i) {
    const TNodRessMurexBasic* sensor = Sensor(i);
    if (sensor != nullptr && sensor->UpdateRequested()) {
      any = true;
      list += FloatToStrDec(sensor->Progress(), 1) + "% ";
    } else {
      list += "-- ";
    }
  }
  if (!any) {
    // Reading the state text is also what ends the module's update state once no bound sensor is
    // updating any more. The page's button then offers the start again.
    update_requested_ = false;
    return connected;
  }
  return connected + " (" + GetText(kTextKedaDownloading) + ":" + list + ")";
}

void TNodRessKEDAxS::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextKedaxSTabParameters, this, kKedaxSTabParameters, "", 0);
}

void TNodRessKEDAxS::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::WriteTabToolbar(page, service);
  if (service != kKedaxSTabParameters || page.UserLevel < 3 || !Present()) return;
  page.AddHeaderSubmitButton(kPicXsSearch,
                             GetText(search_running_ ? kTextKedaxSSearchStop : kTextKedaxSSearchStart),
                             kKedaxSActionSearch);
}

void TNodRessKEDAxS::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The page's current node is switched to this module while the body is written and put back at
  // the end, so the caller goes on with its own node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kKedaxSTabParameters) {
    if (page.UserLevel >= 3) {
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextKedaxSSensors);
      // The selectors are locked during a search, because the search fills the same positions
      // itself.
      WriteSensorSlotList(page, sensors_.data(), kKedaxSTabParameters, positions_, kSensorKinds,
                          PageMayInstall(page) && !search_running_);
      page.EndTable();
    }
  } else {
    TNodRessKEDA::WritePageBody(page, service);
    if (service == kRessServiceIdentity && Version() != 0) {
      page.BeginTableRightColWide();
      TFlashFilePicker picker;
      picker.StartCaption = GetText(kTextKedaStart);
      picker.RunningCaption = GetText(kTextKedaCancel);
      picker.Action = kKedaxSActionUpdate;
      picker.Running = update_requested_;
      picker.Enabled = PageMayInstall(page);
      picker.Kinds = 1u << kFileKindSensorFirmware;
      picker.Current = file_upd_;
      picker.Bound = ChildById(kKedaxSFileUpdCpt);
      WriteFlashFilePicker(page, GetText(kTextKedaxSUpdate), picker);
      page.EndTable();
    }
  }
  page.CurrentNode = saved;
}

bool TNodRessKEDAxS::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                    std::string_view value) {
  // Repeats the level check of the page for posted fields: below level 3 none of the actions here
  // run, and the base class gets the field.
  if (page.UserLevel < 3) return TNodRessKEDA::ApplyFormField(page, service, name, value);
  const int action = THTMLBuffer::PostedActionCode(name);
  if (service == kKedaxSTabParameters) {
    if (action == kActionField && page.PostedPageCode == kKedaxSTabParameters) {
      SetPositionKind(page.PostedIndex, StrToInt(value));
      return false;
    }
    if (action == kKedaxSActionSearch) {
      ToggleSearch();
      return true;
    }
  }
  if (service == kRessServiceIdentity && action == kKedaxSActionUpdate) {
    ToggleUpdate();
    return true;
  }
  return TNodRessKEDA::ApplyFormField(page, service, name, value);
}
