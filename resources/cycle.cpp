// The resource cycle: function blocks, the kind's processing, the witness debounce with its journal events
// and the planned-command refresh, every 100 ms from 3 s of uptime on; and the journal events of resources.
#include <algorithm>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "nodes/named.h"
#include "nodes/root.h"
#include "resources/commands/planned_commands.h"
#include "resources/function_block.h"
#include "resources/resource.h"
#include "tree/attributes/attribute_folders.h"

// Acts on a change only: repeating the current state returns before the timer is armed, so a
// source that reports the same state again neither restarts the delay nor replaces the time of the
// change.
void TNodRess::SetRawStateAt(bool state, uint32_t time) {
  if (state == raw_state_) return;
  raw_state_ = state;
  SecTimerArm(debounce_deadline_, state ? up_delay_ : down_delay_);
  // Kept until Debounce adopts the state, so the last on or off time is the moment of the change
  // and not the end of the delay. Zero means no time is known; Debounce then takes the current UTC
  // time.
  raw_change_time_ = time;
}

void TNodRess::RunCycle() {
  // Nothing runs before 3 s of uptime; the timer stays unarmed so the next pass calls again.
  if (GetUptime() < kRessStartUptime) return;
  SetCyclePeriod(*this, kRessCycleMs);
  // Blocks run before Process, so what they write is already in place when the kind does its own
  // work.
  if (fnct_ != nullptr) {
    for (TNod* child = fnct_->FirstChild(); child != nullptr; child = child->NextSibling()) {
      if (child->IsOfClass(ClassTNodFnct)) static_cast<TNodFnct*>(child)->Compute();
    }
  }
  Process();
  // Either option skips the witness step alone; the planned command is still refreshed below.
  if (!HasOption(kNoDebounce) && !HasOption(kNoWitness)) {
    bool cycle_ended = false;
    Debounce(cycle_ended);
    if (cycle_ended) return;
  }
  RefreshPTC();
}

// Lets the witness follow the raw state once the two have differed for the whole delay. With
// up_delay_ 5, a raw state that rises and falls back after 3 s leaves the witness off, and the
// next agreeing cycle arms the full 5 s again. A true cycle_ended makes RunCycle leave out
// RefreshPTC as well.
void TNodRess::Debounce(bool& cycle_ended) {
  if (witness_ == raw_state_) {
    // The integration delay counts from the last cycle in which witness and raw state agreed.
    SecTimerArm(debounce_deadline_, witness_ ? down_delay_ : up_delay_);
    return;
  }
  if (!SecTimerExpired(debounce_deadline_)) return;
  if (w_hzone_ && !IsZoneControlled()) return;  // frozen while the zone is out of service
  // Chatter filter. With interf_delay_ 10, no other delays and the deadline expired: on at 0 is
  // adopted and arms until 10; off at 3 is adopted; on at 5 is adopted too but starts the hold and
  // arms until 15; off at 7 then waits until 15.
  if (interf_delay_ > 0) {
    if (chatter_hold_) {
      if (raw_state_) SecTimerArm(chatter_deadline_, interf_delay_);
      if (!SecTimerExpired(chatter_deadline_)) {
        cycle_ended = true;
        return;
      }
      chatter_hold_ = false;
    } else if (raw_state_) {
      if (!SecTimerExpired(chatter_deadline_)) chatter_hold_ = true;
      SecTimerArm(chatter_deadline_, interf_delay_);
    }
  }
  witness_ = raw_state_;
  if (raw_change_time_ == 0) raw_change_time_ = static_cast<uint32_t>(NowUtc());
  if (witness_) {
    // The maximum keeps the recorded time from going backwards when a change arrives with an older
    // time.
    last_on_time_ = std::max(last_on_time_, raw_change_time_);
  } else {
    last_off_time_ = std::max(last_off_time_, raw_change_time_);
  }
  raw_change_time_ = 0;
  bool ack_fell = false;
  // Only the rise touches these flags: a disappearance leaves the latch and the acknowledgement as
  // they were.
  if (witness_) {
    latched_ = true;
    if (w_alarm_) {
      ack_fell = w_ack_;
      w_ack_ = false;
    } else {
      w_ack_ = true;
    }
  }
  ChildChanged(kRessWitness);
  if (ack_fell) ChildChanged(kRessWAck);
  UpdateStatus(false);
  if (!HasOption(kNoCycleJournal)) {
    // Time 0 dates the event at its adoption, after the delay, and the empty text makes
    // FillAndRecord take the status text, hence the call after UpdateStatus.
    WriteJournalEvent(witness_ ? kJrnlApparition : kJrnlDisappearance, Jrnl(), false, 0, std::string_view());
  }
}

void TNodRess::RefreshPTC() {
  if (ptc_ == nullptr) return;
  int32_t uptime = GetUptime();
  // Both comparisons are strict: the first refresh comes at uptime 11 at the earliest, and a
  // TNodPTC_Etat sets the next limit to 21, so it is updated again at 22.
  if (uptime <= next_ptc_refresh_ || uptime <= 10) return;
  if (auto* state = dynamic_cast<TNodPTC_Etat*>(ptc_)) {
    state->Update(GetPTCQuality());
    next_ptc_refresh_ = uptime + 10;
    return;
  }
  next_ptc_refresh_ = uptime + GetPTCPeriod();
}

// ---- journal events

bool TNodRess::WriteJournalEvent(uint8_t kind, uint8_t mode, bool force, uint32_t time,
                                 std::string_view text) {
  // A forced event passes the mode test only; the other conditions still refuse it.
  if (HasOption(kNoJournal) || !in_service_ || RunningJournal() == nullptr || (mode == kJrnlNone && !force) ||
      kind == kJrnlKindNone || State() != kNodStateRunning)
    return false;
  if (jrnl_zone_ == kJrnlZoneInService && !IsZoneControlled()) return false;
  if (jrnl_zone_ == kJrnlZoneOutOfService && IsZoneControlled()) return false;
  // With this option a pulse or an appearance is recorded as a pulse and other kinds are dropped,
  // whatever the mode says.
  if (HasOption(kSingleEventJournal)) {
    if (kind != kJrnlPulse && kind != kJrnlApparition) return false;
    kind = kJrnlPulse;
  } else if (mode == kJrnlAppearance || mode == kJrnlAppearanceDiffused) {
    if (kind == kJrnlDisappearance) return false;
    if (kind == kJrnlApparition) kind = kJrnlPulse;
  }
  bool diffuse = JournalModeDiffuses(mode) && kind != kJrnlSystem;
  if (kind == kJrnlDisappearance && mode == kJrnlBothAppearanceDiffused) diffuse = false;
  return FillAndRecord(kind, time, text, diffuse, 0, 0, nullptr);
}

// Bypasses the service, zone, option and mode filters of WriteJournalEvent. The id is zeroed
// first, so a refused event leaves the caller with 0.
bool TNodRess::PostJournalEvent(uint8_t kind, std::string_view text, int32_t* event_id, bool diffuse) {
  if (event_id != nullptr) *event_id = 0;
  if (RunningJournal() == nullptr || kind == kJrnlKindNone || State() != kNodStateRunning) return false;
  return FillAndRecord(kind, 0, text, diffuse && kind != kJrnlSystem, 0, 0, event_id);
}

bool TNodRess::PostJournalEventEx(uint8_t kind, std::string_view text, int32_t extra1, int32_t extra2) {
  if (RunningJournal() == nullptr || kind == kJrnlKindNone || State() != kNodStateRunning) return false;
  return FillAndRecord(kind, 0, text, false, extra1, extra2, nullptr);
}

bool TNodRess::FillAndRecord(uint8_t kind, uint32_t time, std::string_view text, bool diffuse, int32_t extra1,
                             int32_t extra2, int32_t* event_id) {
  TJournal* journal = RunningJournal();
  if (journal == nullptr) return false;
  if (time == 0) {
    TNodTreeState* tree = TreeState();
    time = tree != nullptr && tree->LocalTime != 0 ? tree->LocalTime : static_cast<uint32_t>(NowLocal());
  }
  TJrnlEvent event;
  ClearEvent(event);
  event.DateOrg = static_cast<int32_t>(time);
  event.Caption.Set(GetLabel());
  event.Kind = kind;
  event.Groups = GetGroupSet();
  TNodAttribFolderEquipment* equipments = EquipmentFolder();
  // An index outside the equipment folder, or no folder at all, is recorded as -1.
  event.Family = equipments != nullptr && equipment_ >= 0 && equipment_ < equipments->GetCount()
                     ? equipment_
                     : int16_t{-1};
  event.Zone.Set(GetZonePath());
  event.Class = class_;
  event.State.Set(text.empty() ? GetStatusText() : text);
  event.Diffusion = diffuse ? 1 : 0;
  event.Arg = extra1;
  event.Code = extra2;
  int32_t id = journal->RecordEvent(this, event);
  if (event_id != nullptr) *event_id = id;
  UpdatePTCStamp(time);
  return id != 0;
}
