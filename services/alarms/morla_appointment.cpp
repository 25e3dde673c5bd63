/*
 * Keeps a station's appointments as records: the agreed one (Schedule), the one waiting to be sent
 * (ToMake) and those read back from the station (APT0 to APT4). ProgramAppointment fills ToMake,
 * which the export methods offer as text; ExportDone promotes it to Schedule and starts a chain of
 * imports. import_step_ drives that chain: GetAddressText names what to read, and ImportString
 * stores the reply and moves on, first the command status, then the records one by one.
 * cycle_broken_ condenses the state of Schedule into the resource's fault state, and the counters
 * record kept and lost appointments.
 */
#include "services/alarms/morla_appointment.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "services/alarms/morla_site.h"
#include "services/alarms/morla_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIEMorlaAppointment, TNodRessImportExport_,
                      NodInfoSystemOnly(kKindBoolean, 668, kIconRess, kTextMorlaAppointmentClass));

namespace {

constexpr int16_t kAptSynchroPosition = 4;
constexpr int16_t kAptHoldPosition = 6;
constexpr int16_t kAptFirstRecordPosition = 6;
constexpr uint32_t kAptCountMax = 999999999;
constexpr size_t kAptLabelMax = 63;
constexpr int kAptPopupWidth = 835;

// The fields of a ";"-separated text, one after the other.
class TAptFields {
 public:
  explicit TAptFields(std::string_view text) : rest_(text) {}
  // The last field runs to the end of the text; after it, every call returns an empty view. "a;b"
  // yields "a", "b", then empty fields, so a short record parses with zeros and empty texts in
  // place of what it lacks.
  std::string_view Next() {
    if (done_) return {};
    const size_t semi = rest_.find(';');
    std::string_view field = rest_.substr(0, semi);
    if (semi == std::string_view::npos)
      done_ = true;
    else
      rest_.remove_prefix(semi + 1);
    return field;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The upper limit must not exceed 255, or the cast would wrap the clamped value.
uint8_t AptClamped(std::string_view text, int32_t hi) {
  return static_cast<uint8_t>(StrToIntClamped(text, 0, hi));
}

std::string AptDateText(const MorlaAppointment& record) {
  std::string text = FormatSecs(record.Date, 2) + " UTC";
  if (record.SMS) text += " (SMS)";
  return text;
}

}  // namespace

// Writes date;priority;duration;label;phone;status, the form exchanged with the station. The tail
// adds the SMS mark and the update time, which are needed to restore the record from its stored
// text. An empty record gives an empty text.
std::string FormatAppointment(const MorlaAppointment& record, bool with_tail) {
  if (record.Empty()) return std::string();
  std::string text = FormatSecs(record.Date, 8);
  text += ';' + IntToStr(record.Priority) + ';' + TwoDigits(record.Duration) + ';' + record.Label + ';' +
          record.Phone + ';' + IntToStr(record.Status);
  if (with_tail) {
    text += ';';
    if (record.SMS) text += "SMS";
    text += ';' + FormatSecs(record.Updating, 8);
  }
  return CutText(text, MorlaAppointment::kTextMax);
}

// Reads fields in the order FormatAppointment writes them, so both must change together. Without
// the tail, the update time comes from the caller, or from the clock when the caller passes 0.
MorlaAppointment ParseAppointment(std::string_view text, int32_t time, bool with_tail) {
  MorlaAppointment record;
  TAptFields fields(text);
  record.Date = ParseDateTime(fields.Next(), 8);
  // The date decides whether a record exists: if it is missing or unreadable, the remaining fields
  // are dropped and an empty record is returned.
  if (record.Date == 0) return MorlaAppointment();
  record.Priority = AptClamped(fields.Next(), 2);
  record.Duration = AptClamped(fields.Next(), 99);
  record.Label = CutText(fields.Next(), MorlaAppointment::kLabelMax);
  record.Phone = CutText(fields.Next(), MorlaAppointment::kPhoneMax);
  record.Status = AptClamped(fields.Next(), 99);
  if (with_tail) {
    record.SMS = fields.Next().find("SMS") != std::string_view::npos;
    record.Updating = ParseDateTime(fields.Next(), 8);
  } else {
    record.Updating = time != 0 ? time : NowUtc();
  }
  return record;
}

// The number stays visible in front of the text, so an unlisted status such as 42 appears as "42:"
// followed by the general error text.
std::string AppointmentStatusText(uint8_t status) {
  uint32_t id = kTextAptStatusError;
  switch (status) {
    case 0:
      return "00:---";
    case 1:
    case 2:
      id = kTextAptStatusRecorded;
      break;
    case 3:
      id = kTextAptStatusListenDone;
      break;
    case 4:
      id = kTextAptStatusSending;
      break;
    case 5:
      id = kTextAptStatusSent;
      break;
    case 6:
      id = kTextAptStatusToTake;
      break;
    case 16:
    case 17:
    case 18:
      id = kTextAptStatusSendError;
      break;
    default:
      break;
  }
  return TwoDigits(status) + ":" + GetText(static_cast<int32_t>(id));
}

// ======== the resource

void TNodRessIEMorlaAppointment::HandleStage(uint8_t stage) {
  // These options are set before the base handles the creation stage; the properties and pins
  // follow after it.
  if (stage == kNodStageCreate) {
    AddKindOptions(kNoDelays);
    AddIEOptions(kIENoInputPins);
  }
  TNodRessImportExport_::HandleStage(stage);
  if (stage == kNodStageCreate) {
    ExtraTabText1 = kTextAptStatistics;
    DeclareProperty(kEventOnAck, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kEventOnLost, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kCptAck, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kCptLost, ClassTNodPropVirtualLong, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kHold, ClassTNodPropIOInBoolean, kAptHoldPosition, true, true, "Hold");
    // Record pins sit two positions apart: Schedule at 6, the next id at 8, and so on.
    for (int32_t id = kSchedule; id <= kAPT4; ++id)
      GetOrCreateIOPin(*this, id, ClassTNodPropIOOutVirtualString,
                       static_cast<int16_t>(kAptFirstRecordPosition + 2 * (id - kSchedule)), true, true,
                       GetChildName(id));
    ShowIOPin(*this, kRessFault, false);
    ConfigureIOPin(*this, kRessSynchro, true, true, kAptSynchroPosition);
  } else if (stage == kNodStageStart) {
    // What was waiting to be sent is not sent after a restart.
    records_[kRecordToMake] = MorlaAppointment();
    // Judged anew at start, since the clock may have passed the restored appointment while the
    // program was down.
    UpdateCycleBroken();
  }
}

std::string TNodRessIEMorlaAppointment::GetChildName(int32_t id) const {
  switch (id) {
    case kEventOnAck:
      return "EventOnAck";
    case kEventOnLost:
      return "EventOnLost";
    case kCptAck:
      return "CptAck";
    case kCptLost:
      return "CptLost";
    case kHold:
      return "Hold";
    case kSchedule:
      return "Schedule";
    case kToMake:
      return "ToMake";
    default:
      if (id >= kAPT0 && id <= kAPT4) return "APT" + IntToStr(id - kAPT0);
      return TNodRessImportExport_::GetChildName(id);
  }
}

bool TNodRessIEMorlaAppointment::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kEventOnAck:
      ValueFromBool(value, event_on_ack_);
      return true;
    case kEventOnLost:
      ValueFromBool(value, event_on_lost_);
      return true;
    case kCptAck:
      ValueFromLong(value, static_cast<int32_t>(cpt_ack_));
      return true;
    case kCptLost:
      ValueFromLong(value, static_cast<int32_t>(cpt_lost_));
      return true;
    default:
      if (id >= kSchedule && id <= kAPT4) {
        ValueFromStr(value, FormatAppointment(records_[static_cast<size_t>(id - kSchedule)], true));
        return true;
      }
      return TNodRessImportExport_::GetChildValue(id, value);
  }
}

// The two counters share one branch and are limited to 0..999999999, so a negative input is stored
// as 0. Listeners are told only when the stored number really changes.
bool TNodRessIEMorlaAppointment::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kEventOnAck:
      return StoreChildBoolean(*this, id, value, event_on_ack_);
    case kEventOnLost:
      return StoreChildBoolean(*this, id, value, event_on_lost_);
    case kCptAck:
    case kCptLost: {
      uint32_t& counter = id == kCptAck ? cpt_ack_ : cpt_lost_;
      const auto stored = static_cast<uint32_t>(
          std::clamp<int64_t>(ValueAsLong(value), 0, static_cast<int64_t>(kAptCountMax)));
      if (stored != counter) {
        counter = stored;
        ChildChanged(id);
      }
      return true;
    }
    default:
      if (id >= kSchedule && id <= kAPT4) {
        // A stored or written text with its tail; no notification.
        records_[static_cast<size_t>(id - kSchedule)] = ParseAppointment(ValueAsStr(value), 0, true);
        return true;
      }
      return TNodRessImportExport_::SetChildValue(id, value);
  }
}

std::string TNodRessIEMorlaAppointment::GetLabel() const {
  const auto* site = dynamic_cast<const TNodRessIESiteMorla*>(Parent());
  if (site == nullptr) return CutText(GetName(), kAptLabelMax);
  if (site->Identity().empty()) return CutText(GetText(kTextMorlaAppointment), kAptLabelMax);
  return CutText(GetText(kTextMorlaAppointmentOf) + " \"" + site->Identity() + "\"", kAptLabelMax);
}

// Sets the raw state after the base has run, so that a broken cycle is what the resource reports
// as its fault.
void TNodRessIEMorlaAppointment::Process() {
  TNodRessImportExport_::Process();
  SetRawState(cycle_broken_);
}

std::string TNodRessIEMorlaAppointment::GetStateText() {
  const MorlaAppointment& schedule = Schedule();
  if (schedule.Empty()) return "---";
  return GetText(cycle_broken_ ? kTextAptCycleLost : kTextAptCycleKept) + ", " + GetText(kTextAptNext) +
         ": " + AptDateText(schedule);
}

// Cuts and then pads, so the result is 16 characters wide for short and long texts alike.
std::string TNodRessIEMorlaAppointment::GetShortStatus() {
  return PadRight(CutText(StripAccents(GetText(cycle_broken_ ? kTextMorlaFault : kTextMorlaNormal)), 16), 16);
}

void TNodRessIEMorlaAppointment::GetPopupSize(int32_t& width, int32_t& height) {
  TNodRessImportExport_::GetPopupSize(width, height);
  width = kAptPopupWidth;
}

bool TNodRessIEMorlaAppointment::Hold() {
  TNod* pin = ChildById(kHold);
  return pin != nullptr && GetAsBoolean(*pin);
}

// The index counts from Schedule, and adding it to kSchedule gives the child id to notify. The
// record order and the id order must therefore match.
void TNodRessIEMorlaAppointment::SetRecord(int index, const MorlaAppointment& record, bool notify) {
  records_[static_cast<size_t>(index)] = record;
  if (notify) ChildChanged(kSchedule + index);
}

// Stops at the maximum instead of wrapping; a full counter no longer sends notifications.
void TNodRessIEMorlaAppointment::CountInto(uint32_t& counter, int32_t id) {
  if (counter >= kAptCountMax) return;
  ++counter;
  ChildChanged(id);
}

// Prints the date of the current Schedule, so callers must use it before they replace or clear
// that record.
void TNodRessIEMorlaAppointment::JournalAppointment(uint32_t text_id) {
  WriteJournalEvent(kJrnlAppearance, Jrnl(), false, 0, GetText(text_id) + ": " + AptDateText(Schedule()));
}

// ======== the appointments

bool TNodRessIEMorlaAppointment::ProgramAppointment(int32_t date, uint8_t priority, bool by_sms,
                                                    std::string_view phone, std::string_view label,
                                                    uint8_t duration) {
  // Held in 64 bits so that adding kAheadMax cannot overflow. The date must lie strictly between
  // now and that limit, and an active Hold pin refuses any new appointment.
  const int64_t now = NowUtc();
  if (date == 0 || date <= now || date >= now + kAheadMax || label.empty() || Hold()) return false;
  MorlaAppointment record;
  record.Date = date;
  record.Priority = priority;
  record.Duration = duration;
  record.Label = CutText(label, MorlaAppointment::kLabelMax);
  record.Phone = CutText(phone, MorlaAppointment::kPhoneMax);
  record.Status = kStatusToTake;
  record.SMS = by_sms;
  // Stored before the export is announced, because the exported value is built from ToMake.
  SetRecord(kRecordToMake, record, true);
  ExportValueChanged();
  NewImportRequest();
  return true;
}

// Completes the handover of ToMake, whether the station confirmed it during a call or the agent
// calls this after an accepted SMS. If the base refuses the number, the records and counters stay
// untouched.
bool TNodRessIEMorlaAppointment::ExportDone(uint16_t number) {
  if (!TNodRessImportExport_::ExportDone(number)) return false;
  const MorlaAppointment& schedule = Schedule();
  // Tests the old Schedule before it is overwritten: an exchange close enough to the agreed time,
  // early or late, counts as a kept appointment. With none agreed, as for a first SMS, nothing is
  // counted.
  if (!schedule.Empty() && std::abs(static_cast<int64_t>(NowUtc()) - schedule.Date) < kAckWindow) {
    CountInto(cpt_ack_, kCptAck);
    cycle_broken_ = false;
    if (event_on_ack_) JournalAppointment(kTextAptKept);
  }
  // Works on a copy, since ToMake is emptied just below while Schedule takes over its contents.
  MorlaAppointment agreed = ToMake();
  agreed.Status = kStatusRecorded;
  SetRecord(kRecordSchedule, agreed, true);
  SetRecord(kRecordToMake, MorlaAppointment(), true);
  NewImportRequest();
  // Must follow NewImportRequest, which sets the step to kAPT0. The first reply is thus read from
  // the command address and taken as a status.
  import_step_ = kToMake;
  return true;
}

// Drops the agreed and the pending appointment, so the agent finds no date and programs a new one
// by SMS. The counter rises even when nothing was agreed, whereas the journal needs an existing
// date.
void TNodRessIEMorlaAppointment::MarkLost() {
  cycle_broken_ = true;
  CountInto(cpt_lost_, kCptLost);
  // Comes before the records are cleared, because the journal text takes its date from Schedule.
  if (!Schedule().Empty() && event_on_lost_) JournalAppointment(kTextAptLost);
  SetRecord(kRecordSchedule, MorlaAppointment(), true);
  SetRecord(kRecordToMake, MorlaAppointment(), true);
}

// Returns the resource to its state without appointments: all records are emptied, the counters
// zeroed and any exchange in progress abandoned.
void TNodRessIEMorlaAppointment::ResetAppointments() {
  for (int i = 0; i < kRecordCount; ++i) SetRecord(i, MorlaAppointment(), true);
  for (auto [counter, id] : {std::pair{&cpt_ack_, kCptAck}, std::pair{&cpt_lost_, kCptLost}}) {
    if (*counter == 0) continue;
    *counter = 0;
    ChildChanged(id);
  }
  ResetExchangeState();
  // Step 0 matches no import address, so GetAddressText returns an empty text until a new request
  // sets the step.
  import_step_ = 0;
  UpdateCycleBroken();
}

// A cycle is whole only while the agreed date lies ahead, the station has the appointment recorded
// (status kStatusRecorded or 2) and it was not arranged by SMS. An empty Schedule has date 0,
// which is always past, and therefore counts as broken.
void TNodRessIEMorlaAppointment::UpdateCycleBroken() {
  const MorlaAppointment& schedule = Schedule();
  cycle_broken_ = NowUtc() >= schedule.Date || schedule.SMS ||
                  (schedule.Status != kStatusRecorded && schedule.Status != 2);
}

// ======== the exchange with the station

void TNodRessIEMorlaAppointment::NewImportRequest() {
  TNodRessImportExport_::NewImportRequest();
  // Every request made through this override begins again at the first station record; code that
  // wants another step sets it afterwards.
  import_step_ = kAPT0;
}

// Booleans, integers and floats are turned into text so that ImportString alone handles the
// sequence, whichever type the reply has.
bool TNodRessIEMorlaAppointment::ImportBoolean(bool value, uint16_t number) {
  return ImportString(BoolToStr(value), number);
}
bool TNodRessIEMorlaAppointment::ImportBLOB(int32_t value, uint16_t number) {
  return ImportString(IntToStr(value), number);
}
bool TNodRessIEMorlaAppointment::ImportDouble(double value, uint16_t number) {
  return ImportString(FloatToStr(SanitizeFloat(value)), number);
}

bool TNodRessIEMorlaAppointment::ImportString(std::string_view text, uint16_t number) {
  if (!ImportReceived(number)) return false;
  if (import_step_ == kToMake) {
    // The reply belongs to the appointment ExportDone has just moved to Schedule. Its status is
    // stored before UpdateCycleBroken evaluates it.
    records_[kRecordSchedule].Status = static_cast<uint8_t>(StrToIntClamped(text, 0, 255));
    NewImportRequest();
    UpdateCycleBroken();
  } else if (import_step_ >= kAPT0 && import_step_ <= kAPT4) {
    const int32_t id = import_step_;
    // The station's text has no tail, so the time of reception becomes the record's update time.
    SetRecord(id - kSchedule, ParseAppointment(text, NowUtc(), false), true);
    ++import_step_;
    // Calls the base directly because the override would set the step back to kAPT0 and read the
    // first record forever. After kAPT4 the step lies outside the range and the chain ends.
    if (import_step_ <= kAPT4) TNodRessImportExport_::NewImportRequest();
  }
  return true;
}

// The address follows import_step_, so the step must be right before the request is served. While
// it is kToMake, the address is the one the export writes to, which reads back the command's
// status.
std::string TNodRessIEMorlaAppointment::GetAddressText() {
  if (import_step_ == kToMake) return ":Appoint.Cmd";
  if (import_step_ >= kAPT0 && import_step_ <= kAPT4) return ":Appoint.APT" + IntToStr(import_step_ - kAPT0);
  return std::string();
}

// The base supplies the number, the address and whether an export is due; only the value is
// replaced, by the pending appointment without its tail.
bool TNodRessIEMorlaAppointment::GetExportValue(TZODValue& record, uint16_t& number, std::string& address) {
  const bool pending = TNodRessImportExport_::GetExportValue(record, number, address);
  ValueFromStr(record, FormatAppointment(ToMake(), false));
  return pending;
}

std::string TNodRessIEMorlaAppointment::GetExportAddressText() {
  return ":Appoint.Cmd";
}

std::string TNodRessIEMorlaAppointment::GetExportValueText() {
  return FormatAppointment(ToMake(), false);
}
