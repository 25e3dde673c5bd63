/*
 * Keeps a production unit's planned modes in a fixed array of entries, exposes them as a property
 * and lists them in a grid. Page orders and received texts go through TNodUPSequence, which adds
 * the current time, lets TUPSequence do the change and then calls Stamp to date and announce it.
 * The array logic depends on filled entries being sorted by time with the empty ones behind them;
 * dropping, merging and writing out all stop at the first empty entry. The time is passed in as an
 * argument, so TUPSequence itself never reads the clock.
 */
#include "energy/production/sequence.h"

#include <algorithm>

#include "energy/production/production_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/commands/command_grid.h"
#include "resources/commands/exchange.h"

ORVO_NOD_CLASS_DEFINE(TNodUPSequence, TNodPropVirtualSmall, NodInfoDefault(kKindSmall, 0));

namespace {

// An empty entry has time 0 and would sort first; the far-off time sends it behind the real ones.
uint32_t SortTime(const TUPEntry& e) {
  return e.Empty() ? kUPOpenEnd : e.Time;
}

// The time of an item's text: exactly 14 digits of a real date (the text of the time read back is the same).
bool ReadItemTime(std::string_view text, uint32_t& time) {
  const int32_t t = ShortTextToTime(text);
  // Zero is refused because it marks an empty entry. Converting back catches dates that don't
  // exist: "20240230120000" can't come back as the same text.
  if (t <= 0 || TimeToShortText(t) != text) return false;
  time = static_cast<uint32_t>(t);
  return true;
}

}  // namespace

std::string UPModeText(uint8_t mode) {
  // A mode above 2 gets the Work text, so the index never leaves the three consecutive mode texts.
  return GetText(kTextUPMode0 + std::min<uint8_t>(mode, kUPModeWork));
}

// ======== the sequence

int TUPSequence::Count() const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const TUPEntry& e) { return !e.Empty(); }));
}

// The time must not be 0, or entry 1 would count as empty.
void TUPSequence::Clear(int32_t now) {
  entries_.fill(TUPEntry{});
  entries_[0] = TUPEntry{kUPModeStop, static_cast<uint32_t>(now)};
}

void TUPSequence::Sort() {
  // The sort is stable, so of two items with the same time the later one in the text stays later,
  // and it is the one DropPast keeps.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TUPEntry& a, const TUPEntry& b) { return SortTime(a) < SortTime(b); });
}

void TUPSequence::Remove(size_t at) {
  for (size_t i = at; i + 1 < entries_.size(); ++i) entries_[i] = entries_[i + 1];
  entries_.back() = TUPEntry{};
}

// Moves the latest entry whose time has come to the front. With 10:00 Stop, 12:00 Work and 13:00
// Stop at 12:30, k becomes 1 and the result is 12:00 Work, 13:00 Stop. Needs sorted entries.
bool TUPSequence::DropPast(int32_t now) {
  size_t k = 0;  // the last entry, from entry 1 on, whose time has come
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Widened to 64 bits so that the unsigned time and the signed now compare by value.
    if (entries_[i].Empty() || static_cast<int64_t>(entries_[i].Time) > now) break;
    k = i;
  }
  // Zero covers an empty sequence, a first entry still to come and a first entry that is the
  // latest one due; none of them needs a shift.
  if (k == 0) return false;
  for (size_t i = 0; i < entries_.size(); ++i)
    entries_[i] = i + k < entries_.size() ? entries_[i + k] : TUPEntry{};
  return true;
}

// Restores the rules after a change. The order matters: past entries go first, then repeats, then
// a final Work, since removing repeats can leave Work at the end. For 10:00 Stop, 12:00 Stop,
// 13:00 Work, the 12:00 entry merges, the 13:00 one is cut and 10:00 Stop remains.
bool TUPSequence::Normalise(int32_t now) {
  const TUPSequence before = *this;
  DropPast(now);
  for (size_t i = 1; i < entries_.size() && !entries_[i].Empty();) {
    if (entries_[i].Mode == entries_[i - 1].Mode) {
      // The index stays put because the next entry has slid into this place and must be compared
      // too.
      Remove(i);
    } else {
      ++i;
    }
  }
  for (int last = Count() - 1; last >= 0; --last) {
    TUPEntry& e = entries_[static_cast<size_t>(last)];
    if (e.Mode != kUPModeWork) break;
    if (last == 0) {
      // A lone Work becomes Stop from now instead of being emptied, so that entry 1 always exists.
      e = TUPEntry{kUPModeStop, static_cast<uint32_t>(now)};
    } else {
      e = TUPEntry{};
    }
  }
  return !(before == *this);
}

// Reads the items into a separate sequence, then replaces the current plan from the first new time
// on. With 10:00 Stop, 12:00 Work, 16:00 Stop and a text holding 14:00 Sleep, the result is 10:00
// Stop, 12:00 Work, 14:00 Sleep; the 16:00 entry is gone.
bool TUPSequence::MergeText(std::string_view text, int32_t now) {
  TUPSequence taken;
  size_t n = 0;
  const uint32_t first_time = entries_[0].Time;
  size_t from = 0;
  // Skipped items don't use up a place; reading ends after 15 accepted ones.
  while (n < entries_.size() && from < text.size()) {
    const size_t bar = text.find('|', from);
    const std::string_view item = text.substr(from, bar == std::string_view::npos ? text.npos : bar - from);
    from = bar == std::string_view::npos ? text.size() : bar + 1;
    // An empty item ends the reading, whereas a malformed one is passed over.
    if (item.empty()) break;
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view mode = item.substr(eq + 1);
    uint32_t time = 0;
    if (!ReadItemTime(item.substr(0, eq), time) || time < first_time) continue;
    if (mode.size() != 1 || mode[0] < '0' || mode[0] > '2') continue;
    taken.entries_[n++] = TUPEntry{static_cast<uint8_t>(mode[0] - '0'), time};
  }
  if (n == 0) return false;
  // Sorting comes first because DropPast stops at the first entry still to come, and the first
  // time read below must be the earliest.
  taken.Sort();
  taken.DropPast(now);
  // The current entries that start before the new ones stay; the new ones follow them.
  TUPSequence merged;
  size_t m = 0;
  const uint32_t new_first = taken.entries_[0].Time;
  for (const TUPEntry& e : entries_)
    if (!e.Empty() && e.Time < new_first) merged.entries_[m++] = e;
  for (const TUPEntry& e : taken.entries_)
    if (!e.Empty() && m < merged.entries_.size()) merged.entries_[m++] = e;
  merged.Normalise(now);
  // Receiving the same plan again reports no change, so the caller doesn't stamp a new date.
  if (merged == *this) return false;
  *this = merged;
  return true;
}

std::string TUPSequence::ToText() const {
  std::string out;
  for (const TUPEntry& e : entries_) {
    // Empty entries are last, so nothing follows the first one.
    if (e.Empty()) break;
    out += TimeToShortText(static_cast<int32_t>(e.Time));
    out += '=';
    out += static_cast<char>('0' + e.Mode);
    out += '|';
  }
  return out;
}

// Without reset the planned entries stay, and one that repeats the new mode merges into it. Stop
// now over 10:00 Work, 12:00 Stop, 14:00 Work, 16:00 Stop leaves Stop now, 14:00 Work, 16:00 Stop.
void TUPSequence::SetModeNow(uint8_t mode, bool reset, int32_t now) {
  if (reset) Clear(now);
  entries_[0] = TUPEntry{mode, static_cast<uint32_t>(now)};
  Normalise(now);
}

bool TUPSequence::WorkUntilNext(int32_t now) {
  // Entry 2 supplies the end of the Work; without it Normalise would turn the order into Stop.
  if (entries_[1].Empty()) return false;
  entries_[0] = TUPEntry{kUPModeWork, static_cast<uint32_t>(now)};
  Normalise(now);
  return true;
}

// A duration of 600 gives Work now and the return mode at now + 600. The duration must be
// positive, since at 0 Normalise drops the Work at once, and a return mode of Work would merge and
// end as Stop.
void TUPSequence::WorkFor(int32_t duration, uint8_t return_mode, int32_t now) {
  entries_.fill(TUPEntry{});
  entries_[0] = TUPEntry{kUPModeWork, static_cast<uint32_t>(now)};
  entries_[1] = TUPEntry{return_mode, static_cast<uint32_t>(now + duration)};
  Normalise(now);
}

bool TUPSequence::Start(int32_t now) {
  if (entries_[0].Empty()) {
    Clear(now);
    return true;
  }
  if (entries_[0].Mode != kUPModeWork) return false;
  const uint8_t next = entries_[1].Empty() ? kUPModeStop : entries_[1].Mode;
  // Entry 2's mode is brought forward: Work until a 12:00 Sleep, started at 11:00, becomes Sleep
  // from 11:00, and Normalise merges the 12:00 entry into it.
  entries_[0] = TUPEntry{next, static_cast<uint32_t>(now)};
  Normalise(now);
  return true;
}

// ======== the property

void TNodUPSequence::HandleStage(uint8_t stage) {
  TNodPropVirtualSmall::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kUPSeqDate, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kUPSeqText, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kUPSeqSeqDate, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodUPSequence::GetChildName(int32_t id) const {
  switch (id) {
    case kUPSeqDate:
      return "Date";
    case kUPSeqText:
      return "Seq";
    case kUPSeqSeqDate:
      return "SeqDate";
    default:
      return TNodPropVirtualSmall::GetChildName(id);
  }
}

bool TNodUPSequence::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kUPSeqDate:
      ValueFromLong(value, date_);
      return true;
    case kUPSeqText:
      ValueFromStr(value, seq_.ToText());
      return true;
    case kUPSeqSeqDate:
      ValueFromLong(value, seq_date_);
      return true;
    default:
      return TNodPropVirtualSmall::GetChildValue(id, value);
  }
}

bool TNodUPSequence::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kUPSeqDate:
      UpdateLongField(*this, id, ValueAsLong(value), date_);
      return true;
    case kUPSeqText:
      // Writing the text merges it into the plan rather than replacing it. The result is true even
      // when nothing changed, as it tells that the id was handled.
      MergeText(ValueAsStr(value), 0);
      return true;
    case kUPSeqSeqDate:
      UpdateLongField(*this, id, ValueAsLong(value), seq_date_);
      return true;
    default:
      return TNodPropVirtualSmall::SetChildValue(id, value);
  }
}

bool TNodUPSequence::GetValue(TZODValue& value) {
  ValueFromSmall(value, static_cast<int8_t>(CurrentMode()));
  return true;
}

bool TNodUPSequence::SetValue(const TZODValue& value) {
  const int32_t mode = std::clamp<int32_t>(ValueAsLong(value), kUPModeStop, kUPModeWork);
  mode_ = static_cast<uint8_t>(mode);
  return true;
}

// Reading has a side effect: when entry 1's mode differs from the last one seen, date_ is set to
// now. An empty sequence counts as Stop.
uint8_t TNodUPSequence::CurrentMode() {
  const uint8_t mode = seq_.Entry(1).Empty() ? kUPModeStop : seq_.Entry(1).Mode;
  if (mode != mode_) {
    mode_ = mode;
    date_ = NowUtc();
  }
  return mode_;
}

// Shared end of the changes to the sequence. SeqDate is set before the notifications so that
// whoever reads it in response gets the new date, and CurrentMode is called to refresh the mode
// and its date before Changed.
void TNodUPSequence::Stamp(bool changed) {
  if (!changed) return;
  seq_date_ = NowUtc();
  ChildChanged(kUPSeqText);
  CurrentMode();
  Changed();
}

bool TNodUPSequence::MergeText(std::string_view text, int32_t) {
  const bool changed = seq_.MergeText(text, NowUtc());
  Stamp(changed);
  return changed;
}

void TNodUPSequence::SetStopNow(bool reset) {
  seq_.SetModeNow(kUPModeStop, reset, NowUtc());
  Stamp(true);
}

void TNodUPSequence::SetSleepNow(bool reset) {
  seq_.SetModeNow(kUPModeSleep, reset, NowUtc());
  Stamp(true);
}

bool TNodUPSequence::WorkUntilNext() {
  const bool done = seq_.WorkUntilNext(NowUtc());
  Stamp(done);
  return done;
}

void TNodUPSequence::WorkFor(int32_t duration, uint8_t return_mode) {
  seq_.WorkFor(duration, return_mode, NowUtc());
  Stamp(true);
}

// Stamps when an entry was really dropped, so calling it repeatedly between planned times costs no
// change.
void TNodUPSequence::DropPast() {
  Stamp(seq_.DropPast(NowUtc()));
}

void TNodUPSequence::ApplyStartRule() {
  // A new node's first Stop is stamped too: the data center compares the sequence through SeqDate.
  Stamp(seq_.Start(NowUtc()));
  // Stamp does nothing when Start changed nothing, so the mode is brought in line with entry 1
  // here as well.
  CurrentMode();
}

void TNodUPSequence::ClearToStopNow() {
  seq_.Clear(NowUtc());
  Stamp(true);
}

// ======== the grid

THTMLGridUPSequence::THTMLGridUPSequence(TNod* owner, const TUPSequence& seq, int32_t page_size)
    : THTMLGrid(owner, nullptr, page_size, true, 0, 0), seq_(seq) {
  AddColumn(-30, kAlignLeft, GetText(kTextPTCmdDate), false, false, 1);
  AddColumn(-70, kAlignLeft, GetText(kTextPTCmdPlanned), false, false, 2);
}

// Items carry the entry number, from 1, and not a copy of the entry. WriteItemCells looks it up
// again in seq_, a reference, so the sequence must outlive the grid and stay unchanged until it is
// rendered.
void THTMLGridUPSequence::FillItems() {
  for (int n = 1; n <= kUPSequenceEntries; ++n)
    if (!seq_.Entry(n).Empty()) AddItem(GridNumberItem(n));
}

void THTMLGridUPSequence::WriteItemCells(TObjQueue* item, int32_t, bool) {
  const TUPEntry& e = seq_.Entry(GridItemNumber(item));
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  p.WriteTextCell(FormatSecs(UtcToLocal(static_cast<int32_t>(e.Time)), 2), false);
  p.WriteTextCell(UPModeText(e.Mode), false);
  p.Write("</tr>");
}
