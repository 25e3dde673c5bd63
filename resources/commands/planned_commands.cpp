/*
 * Keeps a small table of timed commands for one point and plays that point's part in the
 * data-center exchange. Changes at the point raise stamps and marks; HandleExchangeEvent answers
 * from them whether there is something to send, and BuildItem then sends the description, the
 * journal events or the state, in that order of precedence. A reply confirms what was sent and may
 * bring a command, which TakeReply passes to the kind's ApplyCommand and so to PlanCommand. A
 * later poll takes the due command out of the table through NextDueCommand. Acknowledged dates,
 * command answers and due descriptions are kept per server.
 */
#include "resources/commands/planned_commands.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "nodes/journal_event.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "tree/units/units.h"

ORVO_NOD_CLASS_DEFINE(TNodPTC, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0), nullptr);

namespace {

constexpr int32_t kPTCOpenEnd = 1893455999;  // 2059-12-31 23:59:59
constexpr size_t kPTCTitleMax = 255;
constexpr int kPTCServers = 2;

void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int ServerIndex(const TExchangeEvent& event) {
  return event.Server < kPTCServers ? event.Server : kPTCServers - 1;
}

}  // namespace

void AppendDescriptionLine(std::string& out, std::string_view value, uint32_t unit, std::string_view extra) {
  if (value.empty()) {
    // An empty value still takes its place as a byte 24, so the unit and the extra text stay
    // fields 2 and 4.
    AppendRecordEmpty(out);
  } else {
    AppendRecordField(out, value);
  }
  AppendRecordField(out, std::to_string(unit));
  AppendRecordEmpty(out);
  if (extra.empty()) {
    AppendRecordEmpty(out);
  } else {
    AppendRecordField(out, extra);
  }
  out += kRecordLineEnd;
}

uint32_t PTCUnit(uint32_t type, uint32_t function, uint32_t key) {
  return MakeUnitCode(type, function, key, 0, false);
}

uint32_t PTCUnitWithFunction6(uint32_t unit) {
  TUnitParts parts = UnpackUnitCode(unit);
  parts.Function = 6;
  return PackUnitCode(parts);
}

// ---- the node

void TNodPTC::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // SetKind, called from SetUpCommands, sizes the value area from count_, so count_ must be
      // set first; the limit afterwards keeps the loops over times_ and numbers_ within
      // kPTCEntries.
      count_ = kPTCEntries;
      SetUpCommands();
      count_ = std::min(count_, kPTCEntries);
      DeclareProperty(kPTCData, ClassTNodPropVirtualBLOB, kNodDeclared, 0);
      owner_ = NearestResourceOf(Parent());
      break;
    case kNodStageStart:
      ExchangeClientSubscribe(true, *this);
      subscribed_ = true;
      MarkModified();
      break;
    case kNodStageStop:
      if (subscribed_) ExchangeClientSubscribe(false, *this);
      subscribed_ = false;
      ReleaseCommands();
      break;
    case kNodStageFree:
      // Covers a node freed without a stop; after a stop the flag is already false and nothing is
      // unsubscribed twice.
      if (subscribed_) ExchangeClientSubscribe(false, *this);
      subscribed_ = false;
      break;
    default:
      break;
  }
}

std::string TNodPTC::GetChildName(int32_t id) const {
  if (id == kPTCData) return "Data";
  return TNodVarBoolean::GetChildName(id);
}

bool TNodPTC::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kPTCData) return TNodVarBoolean::GetChildValue(id, value);
  TBuffer* scratch = ScratchBuffer();
  scratch->Clear();
  if (!values_.empty() && count_ > 0) {
    // N, the time of entry 0, the times and the numbers of entries 1..N, then the value area.
    std::vector<uint8_t> blob;
    AppendLe32(blob, static_cast<uint32_t>(count_));
    for (int i = 0; i <= count_; ++i) AppendLe32(blob, static_cast<uint32_t>(times_[static_cast<size_t>(i)]));
    for (int i = 1; i <= count_; ++i)
      AppendLe32(blob, static_cast<uint32_t>(numbers_[static_cast<size_t>(i)]));
    blob.insert(blob.end(), values_.begin(), values_.end());
    scratch->Append(blob.data(), static_cast<uint32_t>(blob.size()));
  }
  ValueFromBlob(value, scratch);
  return true;
}

bool TNodPTC::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kPTCData) return TNodVarBoolean::SetChildValue(id, value);
  // Only a table of exactly this kind's size and count is taken; any other Blob leaves the table as it is.
  const TBuffer* blob = value.Kind == kKindBlob ? value.Value.Blob : nullptr;
  // Four bytes of count, count_ + 1 times and count_ numbers of four bytes each, then the values:
  // for 10 entries 4 + 44 + 40 = 88, which is 8 + 8 * 10.
  const size_t expected = 8 + 8 * static_cast<size_t>(count_) + values_.size();
  if (blob == nullptr || values_.empty() || blob->Size() != expected ||
      GetU32LE(blob->Data()) != static_cast<uint32_t>(count_))
    return true;
  const uint8_t* p = blob->Data() + 4;
  for (int i = 0; i <= count_; ++i, p += 4)
    times_[static_cast<size_t>(i)] = static_cast<int32_t>(GetU32LE(p));
  for (int i = 1; i <= count_; ++i, p += 4)
    numbers_[static_cast<size_t>(i)] = static_cast<int32_t>(GetU32LE(p));
  std::copy(p, p + values_.size(), values_.begin());
  table_changed_ = true;
  return true;
}

void TNodPTC::NodeChanged(TNod* node) {
  if (node != this) {
    TNodVarBoolean::NodeChanged(node);
    return;
  }
  // The own value: the companion is active only for an owner that offers commands and accepts the class.
  bool commandable = false;
  const bool offers = owner_ != nullptr && owner_->HasPTCommands();
  if (offers) MarkModified();
  if (value_ && !(offers && owner_->AcceptsPTClass(GetClassId(), commandable))) {
    value_ = false;
    Changed();
  }
  UpdateActiveBit();
}

// ---- operations of the kinds

void TNodPTC::SetUpCommands() {}
void TNodPTC::ReleaseCommands() {}
void TNodPTC::WriteCommandList(std::string&) {}
void TNodPTC::WriteCommandState(std::string&) {}
int TNodPTC::ApplyCommand(int32_t, int32_t, std::string_view) {
  return kPTCRefused;
}
// False means that the kind did not take the event: after A the answer rests on AnythingToSend,
// after B BuildItem fills the item, after C the reply is read here. A kind that returns true from
// B or C replaces that step.
bool TNodPTC::HandleCommandA(TExchangeEvent&) {
  return false;
}
bool TNodPTC::HandleCommandB(TExchangeEvent&) {
  return false;
}
bool TNodPTC::HandleCommandC(TExchangeEvent&) {
  return false;
}
void TNodPTC::AfterCommand(TExchangeEvent&) {}
bool TNodPTC::IsActive() const {
  return value_;
}
std::string TNodPTC::CommandValueText(int) {
  return std::string();
}

void TNodPTC::SetKind(uint32_t kind, size_t element_size, size_t extra_size) {
  // The low 16 bits are replaced and the upper ones kept. The assign below zeroes the whole value
  // area, so the kind must be set before a stored table is loaded.
  kind_code_ = (kind_code_ & ~0xFFFFu) | (kind & 0xFFFFu);
  element_size_ = element_size;
  values_.assign(element_size * static_cast<size_t>(count_) + extra_size, 0);
}

uint8_t* TNodPTC::EntryValue(int entry) {
  // Entries with values count from 1, because entry 0 holds just the time at which a command was
  // last taken. With 64-byte elements entry 3 begins at byte 128.
  if (entry < 1 || entry > count_ || element_size_ == 0) return nullptr;
  return values_.data() + static_cast<size_t>(entry - 1) * element_size_;
}

const uint8_t* TNodPTC::EntryValue(int entry) const {
  return const_cast<TNodPTC*>(this)->EntryValue(entry);
}

void TNodPTC::StoreQuality(int quality) {
  if (quality == quality_) return;
  quality_ = quality;
  MarkStateChanged();
}

int TNodPTC::TakePoll(int quality, bool value_changed, int32_t& changed_time) {
  StoreQuality(quality);
  if (value_changed) {
    changed_time = NowUtc();
    MarkStateChanged();
  }
  return NextDueCommand();
}

void TNodPTC::DescribeText(std::string& field, std::string_view text, size_t max, bool ignore_case) {
  // Compared after the cut; otherwise a text longer than max would differ from its stored form at
  // each call and keep the description due.
  const std::string cut = CutText(text, max);
  if (ignore_case ? SameText(cut, field) : cut == field) return;
  field = cut;
  MarkModified();
}

void TNodPTC::UpdateActiveBit() {
  const uint32_t code = ActiveBitOn() ? kind_code_ | kPTCActiveBit : kind_code_ & ~kPTCActiveBit;
  if (code == kind_code_) return;
  kind_code_ = code;
  MarkModified();
}

// ---- the command table

int32_t TNodPTC::EntryTime(int entry) const {
  return entry >= 0 && entry <= count_ ? times_[static_cast<size_t>(entry)] : 0;
}

int32_t TNodPTC::EntryNumber(int entry) const {
  return entry >= 1 && entry <= count_ ? numbers_[static_cast<size_t>(entry)] : 0;
}

int TNodPTC::PlanCommand(int32_t time, int32_t number, int& entry) {
  entry = 0;
  // Time 0 means at once. Entry 1 is reserved for it, and a new immediate command replaces one
  // that has not been taken yet.
  if (time == 0) {
    times_[1] = NowUtc();
    numbers_[1] = number;
    entry = 1;
    table_changed_ = true;
    return kPTCPlanned;
  }
  // times_[0] is when a command was last taken; a command for an earlier time comes too late.
  // Entries from 2 hold the timed commands, so a table of one entry has no room for them.
  if (time < times_[0] || count_ < 2) return kPTCRefused;
  for (int i = 2; i <= count_; ++i) {
    if (times_[static_cast<size_t>(i)] != time) continue;
    // The same time with the same number is a repeat: its entry is used again and the caller
    // writes the value anew. Another number at that time is refused. This search must cover the
    // timed entries before a free one is taken, or one time could stand in two entries.
    if (numbers_[static_cast<size_t>(i)] != number) return kPTCRefused;
    entry = i;
    table_changed_ = true;
    return kPTCPlanned;
  }
  for (int i = 2; i <= count_; ++i) {
    if (times_[static_cast<size_t>(i)] != 0) continue;
    times_[static_cast<size_t>(i)] = time;
    numbers_[static_cast<size_t>(i)] = number;
    entry = i;
    table_changed_ = true;
    return kPTCPlanned;
  }
  return kPTCTableFull;
}

int TNodPTC::CancelCommand(int32_t time) {
  // A time of 0 marks a free entry, so it must not be searched for: FindCommandByTime would return
  // a free one.
  const int entry = time != 0 ? FindCommandByTime(time) : 0;
  if (entry == 0) return kPTCRefused;
  times_[static_cast<size_t>(entry)] = 0;
  numbers_[static_cast<size_t>(entry)] = 0;
  table_changed_ = true;
  return kPTCPlanned;
}

int TNodPTC::FindCommandByTime(int32_t time) const {
  for (int i = 1; i <= count_; ++i)
    if (times_[static_cast<size_t>(i)] == time) return i;
  return 0;
}

int TNodPTC::NextDueCommand() {
  const int32_t now = NowUtc();
  int answer = 0;
  if (times_[1] != 0) {
    // The difference is taken in 64 bits so it cannot overflow, and its absolute value also lets
    // the command expire when the clock has been set back far. After an expiry this poll gives
    // nothing; the timed commands wait for the next one.
    if (std::abs(static_cast<int64_t>(now) - times_[1]) >= kPTCImmediateLife) {
      times_[1] = 0;
      numbers_[1] = 0;
      table_changed_ = true;
      return 0;
    }
    answer = 1;
  } else {
    // The latest due command runs; the earlier due ones are dropped.
    for (int i = 2; i <= count_; ++i) {
      // With times 100, 200 and 300 and now = 250, the entry for 200 is the answer, the one for
      // 100 is dropped in the second loop and 300 stays planned.
      const int32_t t = times_[static_cast<size_t>(i)];
      if (t == 0 || t > now) continue;
      if (answer == 0 || t > times_[static_cast<size_t>(answer)]) answer = i;
    }
    for (int i = 2; i <= count_; ++i) {
      const int32_t t = times_[static_cast<size_t>(i)];
      if (i != answer && t != 0 && t <= now) {
        times_[static_cast<size_t>(i)] = 0;
        numbers_[static_cast<size_t>(i)] = 0;
      }
    }
  }
  if (answer == 0) return 0;
  // The number must be copied before the entry is cleared. The value bytes are left alone, because
  // Poll reads them by the returned entry.
  taken_number_ = numbers_[static_cast<size_t>(answer)];
  times_[0] = now;
  times_[static_cast<size_t>(answer)] = 0;
  numbers_[static_cast<size_t>(answer)] = 0;
  table_changed_ = true;
  return answer;
}

int TNodPTC::CountFreeEntries() const {
  int n = 0;
  for (int i = 1; i <= count_; ++i)
    if (times_[static_cast<size_t>(i)] == 0) ++n;
  return n;
}

int TNodPTC::CountPlannedCommands() const {
  return count_ - CountFreeEntries();
}

void TNodPTC::ClearCommandTable() {
  for (int i = 1; i <= kPTCEntries && i <= count_; ++i) {
    times_[static_cast<size_t>(i)] = 0;
    numbers_[static_cast<size_t>(i)] = 0;
  }
}

// ---- the point

void TNodPTC::MarkModified() {
  description_stamp_ = NowUtc();
  description_due_[0] = description_due_[1] = true;
}

void TNodPTC::MarkStateChanged() {
  // One stamp serves both servers: for each the acknowledged stamp is remembered, and StatePending
  // compares the two.
  state_stamp_ = NowUtc();
}

void TNodPTC::RaiseJournalMark(int32_t time) {
  journal_mark_ = std::max(journal_mark_, time);
}

std::string TNodPTC::ItemName() const {
  return "ZPT_" + IntToHex(static_cast<uint32_t>(owner_ != nullptr ? owner_->Serial() : 0), 8);
}

std::string TNodPTC::DescriptionStampName() const {
  return "ZSKS" + IntToHex(static_cast<uint32_t>(description_stamp_), 8);
}

// ---- the exchange

bool TNodPTC::JournalPending(int server) const {
  return RunningJournal() != nullptr && event_date_acked_[server] < journal_mark_;
}

bool TNodPTC::StatePending(int server) const {
  // An answer to a command waits in ack_ as the number when accepted and as its negative when
  // refused, and is worth a state item by itself.
  return state_stamp_ != state_stamp_acked_[server] || ack_[server] != 0;
}

bool TNodPTC::AnythingToSend(int server, bool begin) {
  const bool changed = table_changed_;
  table_changed_ = false;
  // At the beginning of a call an active point takes part even with nothing changed, which gives
  // the data center an occasion to send it a command with the reply.
  return (begin && description_due_[server]) || JournalPending(server) || StatePending(server) || changed ||
         (begin && IsActive());
}

bool TNodPTC::HandleExchangeEvent(TExchangeEvent& event) {
  if (event.Status != 1 && event.Status != 3) return false;
  event.Status = 3;
  const int server = ServerIndex(event);
  switch (event.Kind) {
    case kExchangeRenew:
      MarkModified();
      MarkStateChanged();
      return true;
    case kExchangeBegin:
    case kExchangeMore: {
      const bool begin = event.Kind == kExchangeBegin;
      // A new call forgets the refusal of the one before; without this a refused point would stay
      // silent.
      if (begin) call_turn_[server] = TCallTurn{};
      // A point the data center refused in this call waits for the next one.
      const bool any = AnythingToSend(server, begin) && !call_turn_[server].Refused;
      // A kind's own items (a file transfer) keep the companion selected for the requests that follow.
      return HandleCommandA(event) || any;
    }
    case kExchangeInventory:
      if (event.Item != nullptr) event.Item->Header = ItemName() + "|" + PTCKindCodeText(kind_code_) + "|";
      if (owner_ != nullptr) owner_->InitPTC();
      MarkModified();
      return true;
    case kExchangeBuild:
      if (event.Item != nullptr && !HandleCommandB(event)) BuildItem(*event.Item, server);
      return false;
    case kExchangeReply:
      if (event.Item != nullptr) {
        // The exchange status decides whether a new description is due, whoever takes the reply.
        // A reply the kind took (a file transfer's) says nothing of the description.
        if (HandleCommandC(event)) return false;
        const int status = ExchangeStatusFromText(GetField(event.Item->Status, 1, '|'));
        description_due_[server] = status == kExchangeStatusNeedSchema;
        NoteReplyStatus(status, event.Item->Kind, server);
        TakeReply(*event.Item, server);
      }
      return false;
    case kExchangeEnd:
      AfterCommand(event);
      return false;
    default:
      return false;
  }
}

void TNodPTC::NoteReplyStatus(int status, uint8_t kind, int server) {
  if (status == kExchangeStatusOk) return;
  // Values or events answered "Need schema" are followed by the description once in a call; any other
  // refusal, or a second one, ends the point's part of the call: its items wait for the next call instead
  // of going to the data center again and again while the connection lasts.
  TCallTurn& turn = call_turn_[server];
  // A state item answered with status 10 sets Described and returns; a second 10 in the same call
  // falls through to Refused, and HandleExchangeEvent then holds back the point's items until kind
  // 2 resets the turn.
  if (status == kExchangeStatusNeedSchema && kind != kExchangeItemDescription && !turn.Described) {
    turn.Described = true;
    return;
  }
  turn.Refused = true;
}

void TNodPTC::BuildItem(TExchangeItem& item, int server) {
  // Remembers which state goes out. If the state changes in a later second, before the reply, the
  // acknowledged stamp stays behind and the state remains pending.
  state_stamp_sent_ = state_stamp_;
  item.Body.Clear();
  if (description_due_[server]) {
    item.Kind = kExchangeItemDescription;
    std::string body;
    const std::string label =
        owner_ == nullptr ? std::string() : (owner_->Title().empty() ? owner_->GetLabel() : owner_->Title());
    body += WithoutControls(label) + kRecordLineEnd;
    std::string title = title_;
    // A byte 13 within the title would end its line early and shift the lines after it.
    title.erase(std::remove(title.begin(), title.end(), '\r'), title.end());
    body += title + kRecordLineEnd;
    body += kRecordLineEnd;
    body +=
        std::string(owner_ != nullptr && !owner_->HasOption(kNoJournal) ? "True" : "False") + kRecordLineEnd;
    body += PTCQualityText(quality_) + kRecordLineEnd;
    WriteCommandList(body);
    item.Body.AppendStr(body);
    // Must come before the header: a change of the bit alters the kind code and, through
    // MarkModified, renews the stamp, and the header carries both.
    UpdateActiveBit();
    item.Header = CutText(ItemName() + "|" + PTCKindCodeText(kind_code_) + "|" + DescriptionStampName() + "|",
                          kExchangeHeaderMax);
    return;
  }
  if (JournalPending(server) && BuildJournalItem(item, server)) return;
  BuildStateItem(item, server);
}

bool TNodPTC::BuildJournalItem(TExchangeItem& item, int server) {
  TJournal* journal = RunningJournal();
  const int32_t from = event_date_acked_[server] + 1;
  if (journal == nullptr || owner_ == nullptr || !journal->FindFirstEventOfNode(owner_, from, kPTCOpenEnd)) {
    journal_mark_ = 0;
    return false;
  }
  std::string body;
  int32_t newest = 0;
  TJrnlEvent event;
  for (int32_t id = journal->CurrentEvent().ID; id != 0 && id <= journal->LastId(); ++id) {
    // Events of other nodes can lie between this owner's, so source and date are tested for each
    // one.
    if (!journal->ReadEvent(event, id) || event.SourceNode != owner_ || event.DateOrg < from) continue;
    // The journal's dates are local and converted for the record; from and newest stay local,
    // since they are compared with DateOrg.
    AppendRecordField(body, TimeToShortText(LocalToUtc(event.DateOrg)));
    AppendRecordField(body, IntToStr(event.Kind));
    AppendRecordEmpty(body);
    AppendRecordField(body, event.State.View());
    if (event.Arg != 0) {
      AppendRecordField(body, IntToStr(event.Arg));
    } else {
      AppendRecordEmpty(body);
    }
    if (event.Code != 0) {
      AppendRecordField(body, IntToStr(event.Code));
    } else {
      AppendRecordEmpty(body);
    }
    body += kRecordLineEnd;
    newest = std::max(newest, event.DateOrg);
  }
  if (newest == 0) {
    journal_mark_ = 0;
    return false;
  }
  // Kept as sent until TakeReply sees status 1 and makes it the acknowledged date; without that
  // reply the same events are gathered again.
  event_date_sent_[server] = newest;
  item.Kind = kExchangeItemJournal;
  item.Header = CutText(ItemName() + "|" + DescriptionStampName() + "|", kExchangeHeaderMax);
  item.Body.AppendStr(body);
  return true;
}

void TNodPTC::BuildStateItem(TExchangeItem& item, int server) {
  item.Kind = kExchangeItemState;
  std::string body;
  AppendRecordField(body, PTCQualityText(quality_));
  WriteCommandState(body);
  body += kRecordLineEnd;
  item.Body.AppendStr(body);
  // With command 12 refused and 9 entries free the header ends in "PTCK-12|9|"; with no answer
  // waiting the third field is empty.
  item.Header = CutText(ItemName() + "|" + DescriptionStampName() + "|" + PTCAckText(ack_[server]) + "|" +
                            IntToStr(CountFreeEntries()) + "|",
                        kExchangeHeaderMax);
  ack_[server] = 0;
}

void TNodPTC::TakeReply(TExchangeItem& item, int server) {
  const int status = ExchangeStatusFromText(GetField(item.Status, 1, '|'));
  if (status != kExchangeStatusOk) return;
  if (item.Kind == kExchangeItemDescription) {
    description_due_[server] = false;
    return;
  }
  if (item.Kind == kExchangeItemJournal) {
    event_date_acked_[server] = event_date_sent_[server];
    return;
  }
  if (item.Kind != kExchangeItemState) return;
  const int32_t now = NowUtc();
  last_state_exchange_ = now;
  state_stamp_acked_[server] = state_stamp_sent_;
  if (item.Body.Size() == 0) return;
  // The reply carries a command: its number from the header's "PTCK", its time from the status line.
  const int32_t number = PTCAckNumber(GetField(item.Header, 1, '|'));
  if (number < 1) return;
  std::string when = GetField(item.Status, 2, '|');
  // A "!" before the time asks for a cancel: "!20300101120000" drops the command planned for that
  // time. A "!" alone leaves time 0, which CancelCommand refuses.
  const bool cancel = !when.empty() && when[0] == '!';
  if (cancel) when.erase(0, 1);
  const int32_t time = ShortTextToTime(when);
  if (!when.empty() && time == 0) {
    // A time that does not read is no command to run at once.
    ack_[server] = -number;
    return;
  }
  if (cancel) {
    ack_[server] = CancelCommand(time) == kPTCPlanned ? number : -number;
    return;
  }
  // Category 1 is a quality of 0 to 9; at any other quality the kind is not asked to plan the
  // command.
  if (PTCQualityCategory(quality_) == 1) {
    switch (ApplyCommand(time, number, item.Body.View())) {
      case kPTCPlanned:
        ack_[server] = number;
        if (time == 0) {
          // An immediate command asks for another exchange in a minute, and the new stamp makes
          // the state pending, so its effect can be reported soon.
          ExchangeClientRequest(now + 60);
          MarkStateChanged();
        }
        break;
      case kPTCRefused:
        ack_[server] = -number;
        break;
      default:  // the table is full: no acknowledgement
        break;
    }
    return;
  }
  // The point cannot take commands now: a command for later waits unanswered, any other is refused.
  if (time == 0 || time < now) ack_[server] = -number;
}
