/*
 * Plans appointments from a 100 ms tick. CyclicWork takes the next linked station through
 * NextSite, turns its position in the listener list into a slot and a receiving modem, and
 * compares the slot with the agreed and pending dates held by the station's appointment resource.
 * ScheduleAppointment then programs that resource and, on the SMS path, sends the text and
 * confirms the export itself. The walk lives in site_cursor_ and the numbers to call in modems_,
 * refreshed at the start of a pass, so a slot depends on both. The pages show the same settings
 * and calculations and hand the reinitialisation over through a flag.
 */
#include "services/alarms/morla_agent.h"

#include <algorithm>
#include <limits>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "net/core/modem_link.h"
#include "net/core/protocols.h"
#include "net/dialup/modem_network.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/morla_appointment.h"
#include "services/alarms/morla_site.h"
#include "services/alarms/morla_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTeleMorla, TNodAgentTelegestion,
                      NodInfo(kKindBoolean, TNodAgentTeleMorla::kClassId, kPicAgentPage,
                              kTextMorlaAgentClass));

namespace {

constexpr int32_t kMorlaDay = 86400;
constexpr int32_t kMorlaGridRows = 20;
constexpr size_t kSmsTextPrefixMax = TSmsRecord::kMaxText;
constexpr std::string_view kInitSmsPrefix = "ZIP>APT!;";
constexpr uint8_t kInitSmsKind = 1;

// The station a node lies in (or is), else nullptr.
TNodRessIESiteMorla* StationAbove(TNod* node) {
  // The search starts with the node itself, so a station passed in is returned as its own result.
  for (TNod* n = node; n != nullptr; n = n->Parent())
    if (auto* site = dynamic_cast<TNodRessIESiteMorla*>(n)) return site;
  return nullptr;
}

// Follows the alias stored under the id. A missing child, an alias without a target and a target
// of another class all give nullptr, so callers need a single test.
template <class T>
T* AliasTarget(const TNod& owner, int32_t id) {
  TNod* alias = owner.ChildById(id);
  return alias != nullptr ? dynamic_cast<T*>(ResolveAlias(alias)) : nullptr;
}

}  // namespace

// ======== properties

void TNodAgentTeleMorla::HandleStage(uint8_t stage) {
  TNodAgentTelegestion::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TargetClass = &ClassTNodRessIESiteTele;
  TargetCaption = kTextMorlaSitesCaption;
  const int32_t now = NowUtc();
  // Defaults the cycle origin to midnight UTC of the current day: with now = 100000, 100000 %
  // 86400 is 13600 and the start becomes 86400.
  apt_start_ = now - now % kMorlaDay;
  // The default label is made from the node name because ProgramAppointment refuses an empty
  // label.
  apt_label_ = CutText("AP" + GetName(), kLabelMax);
  priority_ = 1;
  DeclareProperty(kAPTStart, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kAPTInterval, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kAPTDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kAPTLabel, ClassTNodPropVirtualString, kNodDeclared, 0);
  for (int32_t id = kModemRx1; id <= kModemSMS; ++id) DeclareProperty(id, ClassTNodAlias, kNodDeclared, 0);
}

std::string TNodAgentTeleMorla::GetChildName(int32_t id) const {
  switch (id) {
    case kAPTStart:
      return "APTStart";
    case kAPTInterval:
      return "APTInterval";
    case kAPTDelay:
      return "APTDelay";
    case kAPTLabel:
      return "APTLabel";
    case kModemSMS:
      return "ModemSMS";
    default:
      // ModemRx names count from 1, so id 17 gives "ModemRx3". ModemSMS directly follows the range
      // and is caught by its own case above.
      if (id >= kModemRx1 && id < kModemRx1 + kModemsMax) return "ModemRx" + IntToStr(id - kModemRx1 + 1);
      return TNodAgentTelegestion::GetChildName(id);
  }
}

bool TNodAgentTeleMorla::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kAPTStart:
      ValueFromLong(value, apt_start_);
      return true;
    case kAPTInterval:
      ValueFromLong(value, apt_interval_);
      return true;
    case kAPTDelay:
      ValueFromLong(value, apt_delay_);
      return true;
    case kAPTLabel:
      ValueFromStr(value, apt_label_);
      return true;
    default:
      return TNodAgentTelegestion::GetChildValue(id, value);
  }
}

// Publishes the limits that SetChildValue clamps to; both use the same constants and must stay in
// step.
bool TNodAgentTeleMorla::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kAPTInterval, kIntervalMin, kIntervalMax},
      {kAPTDelay, kDelayMin, kDelayMax},
  };
  return FindChildRange(kRanges, id, range) || TNodAgentTelegestion::GetChildRange(id, range);
}

bool TNodAgentTeleMorla::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kAPTStart: {
      // A number is the time itself; a text with "/" is a date (dd/mm/yyyy hh:mm:ss, UTC).
      const std::string text = ValueAsStr(value);
      const int32_t start = text.find('/') == std::string::npos ? ValueAsLong(value) : ParseDateTime(text, 2);
      if (start != apt_start_) {
        apt_start_ = start;
        ChildChanged(id);
      }
      return true;
    }
    case kAPTInterval:
      return StoreChildLongClamped(*this, id, value, apt_interval_, kIntervalMin, kIntervalMax);
    case kAPTDelay:
      return StoreChildLongClamped(*this, id, value, apt_delay_, kDelayMin, kDelayMax);
    case kAPTLabel:
      return StoreChildTruncated(*this, id, value, apt_label_, kLabelMax);
    default:
      return TNodAgentTelegestion::SetChildValue(id, value);
  }
}

TSet48 TNodAgentTeleMorla::GetProtocolSet() const {
  TSet48 set{};
  SetAdd(set, kProtocolZop);
  return set;
}

// ======== the cycle

int32_t TNodAgentTeleMorla::NextCycleStart() const {
  // A result of 0 means "no cycle" to AppointmentTime and the parameter page, so an agent that is
  // off or in another substate plans nothing.
  if (!value_ || (SubState() != 0 && SubState() != 2) || apt_interval_ <= 0) return 0;
  const int64_t now = NowUtc();
  if (now <= apt_start_) return apt_start_;
  // Picks the first cycle boundary strictly after now. With a start of 0, an interval of 3600 and
  // now = 3000, k is 1 and t is 3600.
  const int64_t k = (now - apt_start_) / apt_interval_ + 1;
  int64_t t = apt_start_ + k * apt_interval_;
  // Continuing that example, 3600 is less than 3000 + 900, so t becomes 7200. One added interval
  // is enough because the shortest interval, 1800, exceeds the lead.
  if (t < now + kLeadMin) t += apt_interval_;
  // Past the end of the time range there is no next cycle.
  return t > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(t);
}

// Gives each linked station one slot length. The listener cursor is shared with other walks over
// the agent's listeners, so it is saved first and put back afterwards.
int64_t TNodAgentTeleMorla::CycleDuration() {
  const uint32_t saved = ListenerCursor();
  ResetListenerCursor();
  int64_t stations = 0;
  TNod* link = nullptr;
  while (NextListenerOfClass(ClassTNodAliasTeleAgent, link))
    if (StationAbove(link->Parent()) != nullptr) ++stations;
  SetListenerCursor(saved);
  return stations * apt_delay_;
}

// Turns count from 1: with a delay of 300, turn 3 begins 600 s after the cycle start. Turn 0,
// which CyclicWork passes when no modem is usable, gives 0, as does a time beyond the 32-bit
// range.
int32_t TNodAgentTeleMorla::AppointmentTime(int32_t turn) const {
  if (turn <= 0) return 0;
  const int32_t start = NextCycleStart();
  if (start == 0) return 0;
  const int64_t t = static_cast<int64_t>(start) + static_cast<int64_t>(turn - 1) * apt_delay_;
  return t > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(t);
}

// Packs the numbers of the usable receiving modems to the front of modems_. If only ModemRx1 and
// ModemRx3 qualify, they become numbers 1 and 2, so the index given to ModemNumber is a rank among
// usable modems and not the property number.
void TNodAgentTeleMorla::RefreshModems() {
  modems_.fill(std::string());
  modem_count_ = 0;
  for (int i = 0; i < kModemsMax; ++i) {
    auto* modem = AliasTarget<TNodNetU>(*this, kModemRx1 + i);
    if (modem == nullptr || !modem->Value() || modem->NetStatus() == 0) continue;
    const std::string number = GetChildText(*modem, kModemNetModemNumber);
    if (number.empty()) continue;
    modems_[static_cast<size_t>(modem_count_++)] = CutText(number, kModemNumberMax);
  }
}

TNodNetModemGSM* TNodAgentTeleMorla::SmsModem() const {
  return AliasTarget<TNodNetModemGSM>(*this, kModemSMS);
}

// Requires an empty SMS stack as well as a running modem, so a new appointment text is not queued
// behind earlier messages.
bool TNodAgentTeleMorla::IsSmsModemReady() const {
  TNodNetModemGSM* modem = SmsModem();
  return modem != nullptr && modem->Value() && modem->NetStatus() != 0 &&
         modem->SmsServices().IsSmsStackEmpty();
}

// Returns whether the SMS was accepted by the modem's stack, which says nothing about delivery to
// the station. The prefix counts towards the text limit, so overlong parameters lose their end.
bool TNodAgentTeleMorla::SendInitSms(std::string_view number, std::string_view parameters) {
  TNodNetModemGSM* modem = SmsModem();
  if (modem == nullptr) return false;
  TSmsRecord record;
  ClearSmsRecord(record);
  record.SetKind(kInitSmsKind);
  record.SetRecipient(CutText(number, TSmsRecord::kMaxRecipient));
  record.SetText(CutText(std::string(kInitSmsPrefix) + std::string(parameters), kSmsTextPrefixMax));
  return modem->SmsServices().PushSms(record);
}

// Resumes the walk at site_cursor_ and borrows the agent's listener cursor for it. Listeners that
// lie in no station are skipped, yet they still advance the position.
bool TNodAgentTeleMorla::NextSite(TNodRessIESiteMorla*& station) {
  station = nullptr;
  const uint32_t saved = ListenerCursor();
  SetListenerCursor(site_cursor_);
  TNod* node = nullptr;
  while (station == nullptr && NextListenerOfClass(ClassTNod, node)) station = StationAbove(node);
  // At the end the cursor is parked beyond the last listener, so further calls keep returning
  // false until RewindSites.
  site_cursor_ = station != nullptr ? ListenerCursor() : ListenerCount() + 1;
  SetListenerCursor(saved);
  return station != nullptr;
}

// Handles at most one station per run, apart from a requested reinitialisation, which walks them
// all at once. The request is served before the value_ test, so it also works on an agent that is
// switched off.
void TNodAgentTeleMorla::CyclicWork() {
  SetCyclePeriod(*this, kPeriodMs);
  TNodRessIESiteMorla* station = nullptr;
  if (reinit_request_) {
    reinit_request_ = false;
    RewindSites();
    while (NextSite(station))
      if (TNodRessIEMorlaAppointment* appointment = station->Appointment()) appointment->ResetAppointments();
    // The reset walk left the cursor at the end; without this rewind the normal step below would
    // find no station in this run.
    RewindSites();
  }
  if (!value_ || !NextSite(station)) {
    RewindSites();
    return;
  }
  // The modem list is renewed at the first position only, which keeps modem_count_, and with it
  // the slot distribution, steady for the rest of the pass.
  if (site_cursor_ == 1) RefreshModems();
  TNodRessIEMorlaAppointment* appointment = station->Appointment();
  // A station out of service is passed over but keeps its position, so the slots of the stations
  // after it do not shift.
  if (!station->InService() || appointment == nullptr) return;
  TSlot slot;
  slot.Now = NowUtc();
  const auto n = static_cast<int32_t>(site_cursor_);
  if (modem_count_ > 0) {
    // Fills one slot across all modems before moving to the next. With 2 modems, position 5 gets
    // turn 4 / 2 + 1 = 3 and modem 4 % 2 + 1 = 1.
    slot.Turn = (n - 1) / modem_count_ + 1;
    slot.Modem = (n - 1) % modem_count_ + 1;
  }
  slot.Begin = AppointmentTime(slot.Turn);
  const int32_t scheduled = appointment->Schedule().Date;
  const int32_t pending = appointment->ToMake().Date;
  // With nothing agreed, no call is expected that could carry the appointment, so it goes by SMS.
  if (scheduled == 0) {
    ScheduleAppointment(*station, *appointment, true, slot);
  } else if (static_cast<int64_t>(slot.Now) >= static_cast<int64_t>(scheduled) + apt_delay_) {
    // The agreed slot passed without the call that would have taken the next appointment.
    appointment->MarkLost();
    ScheduleAppointment(*station, *appointment, true, slot);
  } else if (slot.Begin > scheduled && (pending == 0 || pending < slot.Begin)) {
    // The agreed call is still to come, so the following appointment is left for the export during
    // that call. It is replaced only when the pending one is older than the new slot.
    ScheduleAppointment(*station, *appointment, false, slot);
  }
}

bool TNodAgentTeleMorla::ScheduleAppointment(TNodRessIESiteMorla& site,
                                             TNodRessIEMorlaAppointment& appointment, bool by_sms,
                                             const TSlot& slot) {
  // Read again here because MarkLost may just have cleared the pending record. A pending date at
  // or after the slot means the work is already done and stops repeated programming on every pass.
  const int32_t pending = appointment.ToMake().Date;
  if (slot.Begin <= 0 || (pending != 0 && pending >= slot.Begin) || slot.Modem <= 0 ||
      site.PhoneNumber().empty() || (by_sms && !IsSmsModemReady()))
    return false;
  int64_t begin = slot.Begin;
  // Matters mainly when APTStart itself lies ahead, since NextCycleStart then returns it without a
  // lead check. A start 600 s away is moved by one interval.
  if (static_cast<int64_t>(slot.Now) >= begin - kLeadMin) begin += apt_interval_;
  if (begin > std::numeric_limits<int32_t>::max()) return false;
  if (!appointment.ProgramAppointment(static_cast<int32_t>(begin), priority_, by_sms, ModemNumber(slot.Modem),
                                      apt_label_, 0))
    return false;
  // An accepted SMS takes the place of the station's confirmation: ExportDone moves the pending
  // appointment to the agreed one. The text must be built first because ExportDone empties ToMake.
  if (by_sms && SendInitSms(site.PhoneNumber(), FormatAppointment(appointment.ToMake(), false)))
    appointment.ExportDone(appointment.ExportNo());
  return true;
}

// ======== the pages

void TNodAgentTeleMorla::HandlePageCommand(THTMLBuffer& page, int code) {
  // Only raises a flag; the stations are reset by the next CyclicWork run.
  if (code == kCommandReinit && AgentCommandAllowed(page)) reinit_request_ = true;
}

void TNodAgentTeleMorla::WriteTabContent(THTMLBuffer& page) {
  if (page.PageCode == kPageClients) {
    auto* grid = new THTMLGridATMorla(this);  // owned by the page
    grid->Prepare();
    grid->Render();
    return;
  }
  if (page.PageCode != kPageParameters) {
    TNodAgentTelegestion::WriteTabContent(page);
    return;
  }
  WriteParametersSection(page);
}

void TNodAgentTeleMorla::WriteParametersSection(THTMLBuffer& page) {
  const bool editable = page.WritePermission;
  page.BeginTitledSection(kTextMorlaAppointment, 0);
  page.WriteChildTextInputRowById(kTextAptLabelRow, kAPTLabel, 22);
  page.BeginLabelRow(GetText(kTextAptStartRow));
  if (TNod* start = ChildById(kAPTStart); start != nullptr && editable)
    page.WriteCalendarInput(start->GetPath(), apt_start_, true, false);
  else
    page.WriteEscaped(FormatSecs(apt_start_, 2));
  page.EndLabelRow();
  page.WriteChildTextInputRowById(kTextAptIntervalRow, kAPTInterval, 10);
  page.WriteChildTextInputRowById(kTextAptDelayRow, kAPTDelay, 10);
  // The command itself is taken only from an installer's POST (HandlePageCommand).
  if (editable && page.UserLevel >= 3) {
    page.BeginLabelRow(GetText(kTextAptReinitRow));
    page.WriteUploadButton(kCommandReinit, GetText(kTextAptReinitRow), 1, 100, "");
    page.EndLabelRow();
  }
  const int32_t next = NextCycleStart();
  page.WriteLabelNoteRowById(kTextAptNextCycleRow, next != 0 ? FormatSecs(next, 2) : "---");
  // The duration is computed in 64 bits and limited here, because FormatSecs is given a 32-bit
  // value.
  const int64_t duration = std::min<int64_t>(CycleDuration(), std::numeric_limits<int32_t>::max());
  page.WriteLabelNoteRowById(kTextAptCycleDurationRow, FormatSecs(static_cast<int32_t>(duration), 16));
  page.EndTitledSection();
  page.BeginTitledSection(kTextAptRxModems, 0);
  for (int i = 0; i < kModemsMax; ++i)
    WriteNetChoice(static_cast<int32_t>(kTextAptRxModem1 + static_cast<uint32_t>(i)),
                   ChildById(kModemRx1 + i), ClassTNodNetU);
  page.EndTitledSection();
  page.BeginTitledSection(kTextAptSmsModem, 0);
  WriteNetChoice(static_cast<int32_t>(kTextAptSmsModemRow), ChildById(kModemSMS), ClassTNodNetModemGSM);
  page.EndTitledSection();
}

// ======== the station grid

THTMLGridATMorla::THTMLGridATMorla(TNodAgentTeleMorla* agent)
    : THTMLGrid(agent, nullptr, kMorlaGridRows, true, 0, 0), agent_(agent) {
  AddColumn(20, kAlignCenter, "", false, false, 1);
  AddColumn(-30, kAlignLeft, GetText(kTextMorlaColumn), false, false, 2);
  AddColumn(-45, kAlignLeft, GetText(kTextMorlaStatusColumn), false, false, 3);
  AddColumn(-25, kAlignLeft, GetText(kTextAptStatistics), false, false, 4);
}

// Adds stations, not links, as items; WriteItemCells relies on this for its cast.
void THTMLGridATMorla::FillItems() {
  if (agent_ == nullptr) return;
  const uint32_t saved = agent_->ListenerCursor();
  agent_->ResetListenerCursor();
  TNod* link = nullptr;
  while (agent_->NextListenerOfClass(ClassTNodAliasTeleAgent, link))
    if (TNodRessIESiteMorla* station = StationAbove(link->Parent())) AddItem(station);
  agent_->SetListenerCursor(saved);
}

void THTMLGridATMorla::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* station = static_cast<TNodRessIESiteMorla*>(item);
  TNodRessIEMorlaAppointment* appointment = station->Appointment();
  // A station without an appointment resource gets no row, although it was added as an item.
  if (appointment == nullptr) return;
  THTMLBuffer& p = *PageBuffer();
  p.Write("<tr>");
  p.WriteToolLinkCell(station, 0, "", static_cast<int32_t>(station->GetIconPos()), 0, "");
  p.WriteTextCell(station->GetLabel(), false);
  p.WriteTextCell(appointment->GetStatusText(), false);
  p.WriteTextCell(GetText(kTextAptSucceeded) + "/" + GetText(kTextAptLostCount) + " = " +
                      IntToStr(static_cast<int32_t>(appointment->CptAck())) + "/" +
                      IntToStr(static_cast<int32_t>(appointment->CptLost())),
                  false);
  p.Write("</tr>");
}
