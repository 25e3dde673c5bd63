// The journal and trace step machines of the DORIX client.
#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "nodes/journal_event.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "services/dorix/client_items.h"
#include "services/dorix/dorix_points.h"
#include "services/dorix/dorix_site.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"
#include "services/journal/journal.h"

namespace {

// Fields one event takes in a "J=" answer. The first record starts at field 2, so the following
// ones start at 12, 22 and so on.
constexpr size_t kJrnlRecordFields = 10;
constexpr int32_t kJrnlRetryDelay = 5;
constexpr int32_t kHistoryCycleDefault = 10;
constexpr int32_t kTraceNumberMax = 999;
constexpr int32_t kTraceAnswerNumberMax = 65535;
// Field numbers count from 1. In a "T=" answer fields 1 to 11 are the header and samples start at
// 12, so a line of exactly 11 fields is accepted and holds no sample.
constexpr size_t kTFirstSample = 12;
constexpr size_t kTFieldsMin = 11;
// The sample count from which ReadTAnswer asks for the same trace again. It matches the 200
// written into the "T?" request, so change the two together.
constexpr size_t kTRepeatSamples = 200;
// The browse steps: the oldest event, the next one, the same one again.
constexpr int32_t kBrowseFirst = 6;
constexpr int32_t kBrowseNext = 7;
constexpr int32_t kBrowseSame = 8;

std::string FourDigitCode(int32_t code) {
  return PadLeft(IntToStr(code), 4, '0');
}

std::string ThreeDigitNumber(int32_t n) {
  return PadLeft(IntToStr(n), 3, '0');
}

// The date "DD/MM/YY" (or with a 4-digit year), a blank and "HH:MM:SS" as seconds; 0 when it is none.
int32_t DorixStampOf(std::string_view text) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return 0;
  // The parser answers -1 for a malformed or out-of-range stamp; raising it to 0 gives
  // RecordRemoteEvent its mark for "no time".
  return std::max(ParseDorixDateTime(text.substr(0, blank), text.substr(blank + 1)), 0);
}

// Day, month, year, hour, minute, second fields as seconds; -1 when they are no valid time.
int32_t StampOfFields(std::string_view d, std::string_view mo, std::string_view y, std::string_view h,
                      std::string_view mi, std::string_view s) {
  // Checked before any conversion: an empty or signed field would otherwise become a number and
  // pass as part of a time.
  for (std::string_view part : {d, mo, y, h, mi, s})
    if (part.empty() || !IsDigits(part)) return -1;
  int year = StrToInt(y);
  // A two-digit year counts from 2000, so 24 becomes 2024. A four-digit 1999 stays as it is and is
  // refused below.
  if (year < 100) year += 2000;
  const int month = StrToInt(mo), day = StrToInt(d), hour = StrToInt(h), minute = StrToInt(mi),
            second = StrToInt(s);
  if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 59)
    return -1;
  return EncodeDateTime(year, month, day, hour, minute, second);
}

// A variable that a browsed event names: imported, its address not serving the ACTIF commands, and no
// operational-mode section on its page.
void CreateBrowsedVariable(TNodRessIESiteZN& site, int32_t code, std::string_view label) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return;
  auto* v = dynamic_cast<TNodRessIEZelNet*>(registry->CreateResource(ClassTNodRessIEZelNet, &site));
  if (v == nullptr) return;
  SetChildText(*v, kRessTitle, CutText(label, 63));
  if (auto* address = dynamic_cast<TNodPropIEAddressZN*>(v->ChildById(kIEAddress))) {
    address->SetAddress(code);
    address->SetCmdActif(false);
  }
  SetChildLong(*v, kIEKind, kIEImportOnly);
  v->SetLearntFromJournal();
}

}  // namespace

// ======== journal

std::string TItemJrnl::StepName(int32_t step) const {
  // Steps count from 1 and the table from 0, hence the step - 1 below. The order of the names must
  // follow the step numbers used in Event and BuildRequest.
  static constexpr const char* kNames[] = {"J Plus ancien", "J Par date", "J Par index", "EVEN Read",
                                           "EVEN Ack",      "JRNL Début", "JRNL Suite",  "JRNL Idem"};
  if (step >= 1 && step <= 8) return kNames[step - 1];
  return "??? Code " + IntToStr(step);
}

// Start resets the item; a tick then queues at most one request. busy_ marks it as outstanding
// until TakeAnswer or BuildRequest clears it, and next_time_ holds the earliest uptime for the
// following one.
void TItemJrnl::Event(uint8_t kind) {
  const int32_t now = GetUptime();
  TNodRessIESiteZN* site = ZNSite();
  if (kind == kTeleEventStart) {
    next_time_ = now;
    position_.clear();
    busy_ = false;
    start_date_ = -1;
    browse_step_ = kBrowseFirst;
    // Upper case, because BuildRequest compares its letters with 'D', 'Q', 'I' and 'X'.
    direction_ = site != nullptr ? UpperCase(site->JrnlDir()) : std::string();
    RaiseInactivity(Cycle(kCnxDorixJrnlCycle));
    return;
  }
  if (kind != kTeleEventTick || site == nullptr) return;
  // A site being built holds its journal back, except kind 4: its browse must run during the
  // build, since RecordBrowsedEvent creates variables from the events it meets.
  if ((SiteBuilding() && !SiteKindIs(4)) || busy_ || !Session().LoggedIn() || now < next_time_ ||
      CollectionDone(kCollectJournal))
    return;
  // Kind 4 is browsed event by event. browse_step_ remembers whether to start at the oldest event
  // or go on after the last one read.
  if (SiteKindIs(4)) {
    Enqueue(browse_step_, false);
    busy_ = true;
    return;
  }
  // SiteVersionAtLeast is true for kind 6 sites alone, so this adds the recent ones of that kind
  // to the list below; the second modem link needs 83 instead of 80.
  const bool v = SiteVersionAtLeast(OnModemSecondLink() ? 83 : 80);
  // These sites understand "J?". An empty position asks by date (step 2); a position left by TakeJ
  // is an index and continues from there (step 3). The remaining sites are read one event at a
  // time from step 4.
  if (SiteKindIs(2) || SiteKindIs(5) || SiteKindIs(7) || SiteKindIs(9) || SiteKindIs(14) || v)
    Enqueue(position_.empty() ? 2 : 3, false);
  else
    Enqueue(4, false);
  busy_ = true;
}

// Turns a step into the request text. An empty buffer means there is nothing to send, and busy_ is
// then released at the end, or the item would wait for an answer that can't come.
void TItemJrnl::BuildRequest(int32_t step, std::string& buffer, int32_t& weight) {
  (void)weight;
  TNodRessIESiteZN* site = ZNSite();
  if (step >= 1 && step <= 3) {
    if (direction_.size() >= 2 && (direction_[1] == 'I' || direction_[1] == 'X')) {
      if (direction_[0] == 'D')
        direction_.clear();
      else if (direction_[0] == 'Q')
        direction_ = "Q12345";
    }
    TJournal* journal = RunningJournal();
    if (step == 2) {
      // The starting date is that of the last event stored for the site. Without one,
      // kJrnlEventOld decides: set, no date is given; otherwise the kernel's start time, in local
      // time, keeps out earlier events.
      int32_t date = site != nullptr ? site->LastEventDate() : 0;
      if (date == 0) {
        auto* node = dynamic_cast<TNodJrnl*>(journal);
        const bool event_old = node != nullptr && GetChildBoolean(*node, kJrnlEventOld);
        date = event_old ? 0 : UtcToLocal(GetKernelStartTime());
      }
      // With no date the position stays as it was, which is empty when Event queues step 2, and
      // "J?" goes out with an empty second field.
      if (date > 0) {
        position_ = FormatSecs(date, 8);
        start_date_ = date;
      } else {
        start_date_ = -1;
      }
    }
    if (journal != nullptr) {
      buffer = "J?\t" + position_ + "\t" + direction_;
      // The index stays in position_ after step 3 so that a repeated request names the same place.
      // In steps 1 and 2 it is cleared once written, because Event would take a leftover date for
      // an index.
      if (step == 3)
        buffer += "\t5";
      else
        position_.clear();
    }
  } else if (step == 4 || step == 5) {
    // Here the site expects a single character: "D3" becomes "3" and "QX" becomes "X". Afterwards
    // the text is one character long, so the acknowledgement that follows passes through
    // unchanged.
    if (direction_.size() >= 2 && (direction_[0] == 'D' || direction_[0] == 'Q') &&
        ((direction_[1] >= '1' && direction_[1] <= '5') || direction_[1] == 'I' || direction_[1] == 'X'))
      direction_ = direction_.substr(1, 1);
    // The version picks the command family, and step 4 or 5 the "?" that reads an event or the "!"
    // that acknowledges it. Both steps use the same test, so the pair matches.
    const bool fjrnl = SiteVersionAtLeast(77);
    buffer = std::string(step == 4 ? (fjrnl ? "FJRNL?" : "EVEN?") : (fjrnl ? "FJRNL!" : "EVEN!")) + "\t" +
             direction_;
  } else if (step >= kBrowseFirst && step <= kBrowseSame) {
    static constexpr const char* kBrowseDirections[] = {"<", "+", "="};
    buffer = std::string("JRNL?\t") + kBrowseDirections[step - kBrowseFirst];
  }
  if (buffer.empty()) busy_ = false;
}

// Walks the records of a "J=" answer and stores each event. A record whose id starts with '#' also
// gives the index from which the reading goes on.
void TItemJrnl::TakeJ(std::string_view line, int32_t& step) {
  std::vector<std::string_view> f;
  dorix::SplitFields(line, f);
  // Counts from 1 and answers an empty text outside the line, so a truncated last record reads as
  // blanks and not past the vector.
  auto field = [&f](size_t n) { return n >= 1 && n <= f.size() ? f[n - 1] : std::string_view(); };
  TNodRessIESiteTele* site = TeleSite();
  for (size_t m = 2; m <= f.size(); m += kJrnlRecordFields) {
    const std::string_view id = field(m);
    if (id.size() < 2) break;
    // Each marked record overwrites the one before, so the last '#' id of the answer wins. Step 3
    // makes the repeated request ask by that index.
    if (id[0] == '#') {
      step = 3;
      position_ = CutText(id, 255);
    }
    if (site == nullptr) continue;
    // An unreadable time becomes 0: the event is still posted, but RecordRemoteEvent does not move
    // the site's last event date with it.
    const int32_t origin = std::max(ParseDateTime(CutText(field(m + 1), 14), 8), 0);
    const int32_t code = StrToInt(field(m + 4));
    const std::string_view type = field(m + 6);
    const std::string state = CutText(field(m + 8), 8);
    RecordRemoteEvent(*site, code, false, origin, FourDigitCode(code) + " " + std::string(field(m + 5)),
                      type.empty() ? ' ' : type[0], Trim(field(m + 7)), state.empty() ? '\0' : state.back());
  }
}

// Handles the answers of all journal steps. retry tells the session to send again, with the step
// as changed here, and busy_ follows it at the end, so the item stays closed to ticks while an
// exchange goes on.
void TItemJrnl::TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                           std::string_view line) {
  const int32_t now = GetUptime();
  const int32_t cycle = Cycle(kCnxDorixJrnlCycle);
  TNodRessIESiteTele* site = TeleSite();
  if (step >= 1 && step <= 3) {
    if (kind == dorix::kAnswerData) {
      if (keyword == "J=") {
        SetCollectionState(kCollectJournal, 2);
        // Cleared before TakeJ, so an answer without a '#' id leaves no old index behind and the
        // next tick would start again by date.
        position_.clear();
        TakeJ(line, step);
      }
      // One block does not finish the reading: requests repeat until an end answer arrives.
      retry = true;
    } else if (kind == dorix::kAnswerEnd) {
      SetCollectionState(kCollectJournal, 3);
      retry = false;
      // After a complete reading the item rests for the configured cycle; a cycle of 0 stands for
      // the default of 10 seconds.
      next_time_ = now + (cycle == 0 ? kHistoryCycleDefault : cycle);
    } else if (kind == dorix::kAnswerRefused || kind == dorix::kAnswerToken) {
      // Dropping the index after a refusal makes the next attempt, 5 seconds later, start by date
      // instead of repeating a place the site did not accept.
      position_.clear();
      next_time_ = now + kJrnlRetryDelay;
      retry = false;
    }
  } else if (step == 4) {
    const dorix::TFields f(line);
    if (kind == dorix::kAnswerData && site != nullptr && (keyword == "FJRNL=" || keyword == "EVEN=")) {
      // The two answers place the same data differently: FJRNL has time, code, letter, status and
      // label in fields 11, 12, 14, 15 and 16, EVEN has the first four in 3, 4, 5 and 6. EVEN
      // brings no label, so RecordRemoteEvent is told to append the node's own.
      const bool fjrnl = keyword == "FJRNL=";
      const int32_t origin = DorixStampOf(f.Field(fjrnl ? 11 : 3));
      const int32_t code = f.Int(fjrnl ? 12 : 4);
      const std::string_view letters = f.Field(fjrnl ? 14 : 5);
      const char type = letters.empty() ? ' ' : letters[0];
      const std::string source =
          fjrnl ? FourDigitCode(code) + " " + std::string(f.Field(16)) : FourDigitCode(code);
      RecordRemoteEvent(*site, code, !fjrnl, origin, source, type, Trim(f.Field(fjrnl ? 15 : 6)), type);
      // The event is stored first and acknowledged afterwards by step 5. The OK to that returns to
      // step 4, and the two alternate until an end answer.
      step = 5;
      retry = true;
    } else if (kind == dorix::kAnswerEnd) {
      SetCollectionState(kCollectJournal, 3);
      next_time_ = now + kJrnlRetryDelay;
      retry = false;
    }
  } else if (step == 5 && kind == dorix::kAnswerOk) {
    step = 4;
    retry = true;
  } else if (step >= kBrowseFirst && step <= kBrowseSame) {
    // TakeBrowse sets busy_ itself; falling through would overwrite it with retry and undo the
    // value set after a missing answer.
    return TakeBrowse(step, retry, kind, keyword, line);
  }
  busy_ = retry;
}

// Moves the browse along: each accepted event leads straight to a request for the next, an end
// pauses it, and an unexpected line sends it back to the oldest event.
void TItemJrnl::TakeBrowse(int32_t& step, bool& retry, uint8_t kind, std::string_view keyword,
                           std::string_view line) {
  const int32_t now = GetUptime();
  if (kind == dorix::kAnswerData) {
    const dorix::TFields f(line);
    // The first request asks for the oldest event: an answer for another one is not taken.
    if (keyword == "JRNL=" && (step != kBrowseFirst || f.Field(2) == "<")) {
      step = kBrowseNext;
      last_browse_id_ = f.Int(3);
      // Other kinds of entry are not recorded, but the browse still steps over them.
      if (f.Field(9) == "Evenement") RecordBrowsedEvent(f);
      retry = true;
    } else {
      next_time_ = now + kJrnlRetryDelay;
      browse_step_ = kBrowseFirst;
      retry = false;
    }
  } else if (kind == dorix::kAnswerEnd) {
    next_time_ = now + kJrnlRetryDelay;
    // The end is no reset: the next round asks with "+" for what follows the last event read, so
    // the stored events are not browsed again.
    browse_step_ = kBrowseNext;
    retry = false;
  } else if (kind == dorix::kAnswerNone) {
    // No answer: besides the session's retry, the next request asks for the same event again, and after it
    // the oldest.
    Enqueue(step == kBrowseNext ? kBrowseSame : kBrowseFirst, false);
    // The request just queued is still outstanding; with busy_ false a tick could queue a second
    // one beside it.
    busy_ = true;
    return;
  }
  // A refusal without retry: the browse waits before it asks again.
  if (!retry && kind != dorix::kAnswerData && kind != dorix::kAnswerEnd) next_time_ = now + kJrnlRetryDelay;
  busy_ = retry;
}

// The station an event of the browse belongs to: for the E-Tusca, the DORIX site of the identity the event
// names (made while the E-Tusca builds), else the E-Tusca itself; the session's site for any other.
TNodRessIESiteTele* TItemJrnl::BrowseOrigin(std::string_view identity) {
  TNodRessIESiteTele* site = TeleSite();
  auto* tusca = dynamic_cast<TNodRessIEETusca*>(site);
  const std::string name = Trim(CutText(identity, TNodRessIESiteZN::kIdentityMax));
  if (tusca == nullptr || name.empty()) return site;
  // The search comes before the creation, so further events with the same identity reuse the
  // station already there.
  if (TNodRessIESiteZN* station = FindDorixSite(name)) return station;
  if (!tusca->Building()) return site;
  TNodRessIESiteZN* station = AutoCreateDorixSite(name, "", 7, false);
  if (station == nullptr) return site;
  SetChildLong(*station, TNodRessIESiteTele::kDiffZN, 0);
  // RecordRemoteEvent applies an event's state to the variable just for sites with correlation.
  SetChildBoolean(*station, TNodRessIESiteZN::kCorrelation, true);
  return station;
}

// Finds the station and, during a build, adds the missing variable before the event is recorded,
// so that RecordRemoteEvent can already attach the event to it.
void TItemJrnl::RecordBrowsedEvent(const dorix::TFields& f) {
  TNodRessIESiteTele* station = BrowseOrigin(f.Field(7));
  if (station == nullptr) return;
  const int32_t code = f.Int(13);
  const std::string_view source = f.Field(17);
  auto* zn = dynamic_cast<TNodRessIESiteZN*>(station);
  // The station may differ from the session's own site, so either of the two being built is enough
  // to learn the variable.
  auto* own = dynamic_cast<TNodRessIESiteZN*>(TeleSite());
  // A building site learns its variables from the events it browses.
  if (zn != nullptr && FindDorixVariable(zn, code) == nullptr &&
      (zn->Building() || (own != nullptr && own->Building())))
    CreateBrowsedVariable(*zn, code, source);
  const std::string_view letters = f.Field(15);
  const char type = letters.empty() ? ' ' : letters[0];
  RecordRemoteEvent(*station, code, false, std::max(ParseDorixDateTime(f.Field(11), f.Field(12)), 0), source,
                    type, Trim(f.Field(16)), type);
}

// Common end of the three journal dialects: posts the event on the variable with this code, or on
// the site when there is none, then moves the last event date and applies the state.
void TItemJrnl::RecordRemoteEvent(TNodRessIESiteTele& site, int32_t code, bool with_site_prefix,
                                  int32_t origin, std::string_view source, char type, std::string_view status,
                                  char state) {
  TNodRessImportExport_* variable = FindDorixVariable(&site, code);
  TNodRess& node = variable != nullptr ? static_cast<TNodRess&>(*variable) : static_cast<TNodRess&>(site);
  std::string label(source);
  if (with_site_prefix) label += " " + node.GetLabel();
  label = Trim(CutText(label, 63));
  // Leaving here keeps the last event date where it was, so an event that was not posted does not
  // move the starting point of the next request by date.
  if (RunningJournal() == nullptr || !site.InService()) return;
  site.PostRemoteEvent(site.Identity(), label, TAttribSet{}, false, node, JournalKindOfLetter(type), status,
                       origin);
  auto* zn = dynamic_cast<TNodRessIESiteZN*>(&site);
  if (zn == nullptr) return;
  // The date feeds step 2 of BuildRequest; an event without a time must not reset it to 0.
  if (origin > 0) SetLastEventDate(*zn, origin);
  auto* zel = dynamic_cast<TNodRessIEZelNet*>(variable);
  if (zn->Correlation() && zel != nullptr && state != '\0') zel->ApplyRemoteState(origin, state, status);
}

// ======== traces

std::string TItemTrace::StepName(int32_t step) const {
  return step == 1 ? std::string("T Read") : "??? Code " + IntToStr(step);
}

TNodFnctTraceIE* TItemTrace::Block(int32_t number) const {
  return FindImportedTrace(GetSite(), ThreeDigitNumber(number));
}

// Visits the trace numbers 1 to 999 one request at a time. number_ survives between ticks, so each
// call looks for the next imported trace after the last one asked.
void TItemTrace::Event(uint8_t kind) {
  const int32_t now = GetUptime();
  if (kind == kTeleEventStart) {
    number_ = 0;
    next_time_ = now;
    busy_ = false;
    RaiseInactivity(Cycle(kCnxDorixTraceCycle));
    return;
  }
  auto* site = dynamic_cast<TNodRess*>(GetSite());
  if (kind != kTeleEventTick || site == nullptr || SiteBuilding() || busy_ || now < next_time_ ||
      CollectionDone(kCollectTraces) || site->FnctFolder() == nullptr || !Session().LoggedIn())
    return;
  // Counting up before the test makes 0 the value for a new round. When the loop runs out, the
  // collection is marked finished, the item rests for the cycle and number_ returns to 0.
  while (++number_ <= kTraceNumberMax) {
    if (Block(number_) == nullptr) continue;
    busy_ = true;
    Enqueue(1, false);
    return;
  }
  SetCollectionState(kCollectTraces, 3);
  const int32_t cycle = Cycle(kCnxDorixTraceCycle);
  next_time_ = now + (cycle == 0 ? kHistoryCycleDefault : cycle);
  number_ = 0;
}

void TItemTrace::BuildRequest(int32_t step, std::string& buffer, int32_t& weight) {
  (void)weight;
  TNodFnctTraceIE* block = step == 1 ? Block(number_) : nullptr;
  // The trace may have gone since the tick that queued it. number_ already points at it, so
  // releasing the item lets the next tick go on with the one after.
  if (block == nullptr) {
    busy_ = false;
    return;
  }
  const std::string n = ThreeDigitNumber(number_);
  const std::string last = FormatSecs(block->LastSampleTime(), 8);
  if (!SiteKindIs(5) && !SiteKindIs(7) && !SiteKindIs(9) && !SiteKindIs(14)) {
    buffer = "TRACE?\t" + n;
  } else if (SiteKindIs(7) && block->Trace() != nullptr && block->SampleCount() > 0 && block->Count() > 0) {
    // Asks for the steps missed since the last sample plus one, within the capacity: with 100
    // places, 7 steps give 8 and 500 steps give 100. A capacity of 0 counts as 1, since std::clamp
    // needs a lower bound not above the upper.
    const int32_t capacity = static_cast<int32_t>(std::max<uint32_t>(block->Trace()->DeclaredCapacity(), 1));
    buffer = "T?\t" + n + "\t" + IntToStr(std::clamp(block->StepsSinceLastSample(), 0, capacity - 1) + 1);
  } else if (SiteKindIs(5)) {
    buffer = "T?\t" + n + "\t\t" + last;
  } else {
    buffer = "T?\t" + n + "\t200\t" + last;
  }
}

void TItemTrace::TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                            std::string_view line) {
  (void)step;
  if (kind == dorix::kAnswerData) {
    SetCollectionState(kCollectTraces, 2);
    if (keyword == "TRACE=") {
      ReadTraceAnswer(line);
      retry = false;
    } else if (keyword == "T=" || keyword == "TC=") {
      retry = ReadTAnswer(line);
    } else {
      // Any other line counts as no answer.
      ++Errors;
      // The counter was raised just before, so a count of 1 or 2 still asks again and a third ends
      // this trace.
      retry = Errors <= 2;
    }
  }
  busy_ = retry;
  // A time already past lets the next tick take the next trace at once; the cycle is waited for
  // after the last trace alone.
  next_time_ = GetUptime() - 1;
}

// Stores the samples of a "T=" or "TC=" answer and returns whether the same trace should be asked
// again for more.
bool TItemTrace::ReadTAnswer(std::string_view line) {
  dorix::SplitFields(line, fields_);
  const size_t count = fields_.size();
  auto field = [this](size_t n) {
    return n >= 1 && n <= fields_.size() ? fields_[n - 1] : std::string_view();
  };
  const int32_t number = StrToInt(field(2));
  if (count < kTFieldsMin || !IsDigits(field(2)) || field(2).size() > 6 || number > kTraceAnswerNumberMax)
    return false;
  TNodFnctTraceIE* block = Block(number);
  if (block == nullptr) return false;
  const int32_t period = std::max(StrToInt(field(5)), 0);
  const int32_t t0 = StampOfFields(field(6), field(7), field(8), field(9), field(10), field(11));
  if (t0 < 0) return false;
  if (period > 0) block->SetTraceStep(static_cast<float>(period));
  // Field 12 holds the newest sample and later fields older ones: with a period of 60, fields 12,
  // 13 and 14 belong to t0, t0 - 60 and t0 - 120. Running backwards delivers the oldest first; the
  // other way, the newest would make the LastSampleTime test drop the rest.
  for (size_t n = count; n >= kTFirstSample; --n) {
    std::string_view value = field(n);
    int32_t time = 0;
    if (period > 0) {
      time = t0 - static_cast<int32_t>(n - kTFirstSample) * period;
    } else {
      // Without a period each field brings its own time as "time=value"; one with no '=' is
      // skipped.
      const size_t eq = value.find('=');
      if (eq == std::string_view::npos) continue;
      time = ParseDateTime(value.substr(0, eq), 8);
      value = value.substr(eq + 1);
    }
    if (value.empty() || time <= 0 || time > t0 || time <= block->LastSampleTime()) continue;
    block->ReceiveSample(value, "", time);
  }
  // Only stamped samples can ask for more: 211 fields hold 200 samples and repeat, 210 hold 199
  // and end. The check for 11 fields above keeps the unsigned subtraction from wrapping.
  return period == 0 && count - kTFieldsMin >= kTRepeatSamples;
}

void TItemTrace::ReadTraceAnswer(std::string_view line) {
  dorix::SplitFields(line, fields_);
  auto field = [this](size_t n) {
    return n >= 1 && n <= fields_.size() ? fields_[n - 1] : std::string_view();
  };
  const std::string_view number = field(2);
  if (!IsDigits(number) || number.empty() || number.size() > 6) return;
  TNodFnctTraceIE* block = Block(StrToInt(number));
  if (block == nullptr) return;
  // The width of field 5 tells the layout. "00030" is 30 seconds, with a seconds field at 11 and
  // samples from 12; "0030" is 30 minutes, or 1800 seconds, with samples from 11.
  const bool seconds = field(5).size() == 5;
  const int32_t period = seconds ? StrToInt(field(5)) : StrToInt(field(5)) * 60;
  const size_t first = seconds ? 12 : 11;
  const int32_t t0 = StampOfFields(field(6), field(7), field(8), field(9), field(10),
                                   seconds ? field(11) : std::string_view("0"));
  if (t0 < 0 || period < 0) return;
  // Counts the samples up to the first empty field. The total is needed beforehand because the
  // times are reckoned back from the last one.
  size_t c = 0;
  while (first + c <= fields_.size() && !field(first + c).empty()) ++c;
  const bool digital = dynamic_cast<TNodFnctTraceIEDigital*>(block) != nullptr;
  for (size_t i = 0; i < c; ++i) {
    // Unlike the "T=" answer, this one lists the oldest sample first and the last belongs to t0:
    // three samples at 60 seconds get t0 - 120, t0 - 60 and t0.
    const int32_t time = t0 - static_cast<int32_t>(c - 1 - i) * period;
    std::string_view value = field(first + i);
    if (digital) value = value == "A" ? "1" : "0";
    if (time > block->LastSampleTime()) block->ReceiveSample(value, "", time);
  }
}
