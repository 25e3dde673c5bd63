/*
 * Runs a DORIX client session from identification and login to the exchange of variable values,
 * and supplies the helpers its other items share. An item's Event queues a numbered step,
 * BuildRequest turns the step into text, and TakeAnswer applies the answer, changing step and
 * retry to continue the dialogue. Identification can bind the session to a site and then creates
 * the collection items; the accepted password sets the login flag that their ticks wait for. The
 * state item serves pending writes and reads before scanning the address range. Hooks installed at
 * program start connect all this to the session.
 */
#include "services/dorix/client_items.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "net/core/connection.h"
#include "net/dorix/frames.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "services/alarms/action.h"
#include "services/alarms/telesupervision_agent.h"
#include "services/dorix/dorix_points.h"
#include "services/dorix/dorix_site.h"
#include "services/dorix/dorix_year_plan.h"

namespace {

constexpr size_t kClientValueMax = 255;
// Cycle falls back on this when the session has no connexion to read a period from.
constexpr int32_t kEtatScanDefault = 10;
// The import result of a year answer the variable refuses: the result of an answer of another kind.
constexpr uint8_t kYearPlanRefused = 8;

std::string TabsForBars(std::string_view text, char separator) {
  std::string out(text);
  for (char& c : out)
    if (c == separator) c = '\t';
  return out;
}

}  // namespace

// ======== shared helpers

uint8_t DorixResultOfKind(uint8_t kind) {
  // Reduces an answer kind to the result code kept as import or export fault.
  // TItemEtat::TakeAnswer branches on it: 0 counts as served, and 3, 6 and 8 get their own
  // treatment there for some steps, so a changed value changes what is sent again.
  switch (kind) {
    case dorix::kAnswerData:
    case dorix::kAnswerOk:
    case dorix::kAnswerEnd:
    case dorix::kAnswerRange:
      return 0;
    case dorix::kAnswerFin:
    case dorix::kAnswerChecksum:
    case dorix::kAnswerSyntax:
      return 9;
    case dorix::kAnswerAcces:
      return 3;
    case dorix::kAnswerNone:
      return 6;
    case dorix::kAnswerBusy:
    case dorix::kAnswerPending:
      return 1;
    default:
      // Kinds not listed above split at kAnswerToken: from there up they give 9, below it 8.
      return kind >= dorix::kAnswerToken ? 9 : 8;
  }
}

// Looks the code up between bars, so that it must match whole: "1" is searched as "|1|" and is not
// found in "|10|11|13|". An unknown code gives 0.
int8_t DorixKindOfHardware(std::string_view code) {
  const std::string c = UpperCase(code);
  struct TRow {
    const char* Codes;
    int8_t Kind;
  };
  static constexpr TRow kRows[] = {
      {"|29|2A|", 7}, {"|15|", 2}, {"|16|", 4}, {"|10|11|13|", 3}, {"|20|21|22|23|24|26|27|28|", 6},
      {"|2B|", 5},    {"|2C|", 9}, {"|2F|", 14}};
  // A code containing a bar could span two entries, as "10|11" would inside "|10|11|13|", and an
  // empty one has nothing to match.
  if (c.empty() || c.find('|') != std::string::npos) return 0;
  for (const TRow& row : kRows)
    if (std::string_view(row.Codes).find("|" + c + "|") != std::string_view::npos) return row.Kind;
  return 0;
}

// Reads the digits at fixed places: "05/03/24" gives day 5, month 3 and year 2024. Any part that
// is missing, not numeric or out of range makes the whole result -1, which callers must test or
// raise to 0.
int32_t ParseDorixDateTime(std::string_view date, std::string_view time) {
  const auto number = [](std::string_view text, size_t at, size_t n) {
    if (at + n > text.size() || !IsDigits(text.substr(at, n))) return -1;
    return StrToInt(text.substr(at, n));
  };
  const int day = number(date, 0, 2), month = number(date, 3, 2);
  int year = date.size() >= 10 ? number(date, 6, 4) : number(date, 6, 2);
  // A failed year is -1 and must stay negative here, so that the range test below refuses it.
  if (year >= 0 && year < 100) year += 2000;
  const int hour = number(time, 0, 2), minute = number(time, 3, 2), second = number(time, 6, 2);
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 2000 || year > 2099 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return -1;
  return EncodeDateTime(year, month, day, hour, minute, second);
}

TNodRessIESiteTele* TDorixClientItem::TeleSite() const {
  return dynamic_cast<TNodRessIESiteTele*>(GetSite());
}

TNodRessIESiteZN* TDorixClientItem::ZNSite() const {
  return dynamic_cast<TNodRessIESiteZN*>(GetSite());
}

bool TDorixClientItem::SiteKindIs(int kind) const {
  TNodRessIESiteTele* site = TeleSite();
  return site != nullptr && GetChildLong(*site, TNodRessIESiteTele::kKind) == kind;
}

// These kinds exchange date and time in a single "D" command; for the rest TItemStart goes through
// separate DATE and TIME steps.
bool TDorixClientItem::SpeaksCombinedDate() const {
  return SiteKindIs(7) || SiteKindIs(9) || SiteKindIs(14);
}

// Compares the number after the last dot of the reference, so one ending in ".83" satisfies 80 and
// 83. Without a dot the whole reference is read as the number, and a site of another kind than 6
// fails whatever n is.
bool TDorixClientItem::SiteVersionAtLeast(int n) const {
  TNodRessIESiteZN* site = ZNSite();
  if (site == nullptr || site->SiteKind() != 6) return false;
  const std::string& ref = site->Reference();
  const size_t dot = ref.rfind('.');
  return StrToInt(dot == std::string::npos ? std::string_view(ref) : std::string_view(ref).substr(dot + 1)) >=
         n;
}

bool TDorixClientItem::SiteBuilding() const {
  TNodRessIESiteZN* site = ZNSite();
  return site != nullptr && site->Building();
}

int32_t TDorixClientItem::Cycle(int32_t id) const {
  TNodConnexion* cnx = GetConnexion();
  // The result may be 0, which the items read as "use the default" when they set their next time.
  return cnx != nullptr ? std::clamp(GetChildLong(*cnx, id), 0, TSocketDorix::kSecondsMax) : kEtatScanDefault;
}

// ======== start: identity, login and clock

std::string TItemStart::StepName(int32_t step) const {
  static constexpr const char* kNames[] = {"IDENT Read", "REF",        "ACCES",
                                           "DATE Read",  "DATE Write", "TIME Read",
                                           "TIME Write", "TIME Write", "TIME Write"};
  if (step >= 1 && step <= 9) return kNames[step - 1];
  return "??? Code " + IntToStr(step);
}

// Start queues the opening requests once per item, with a clock check if the site wants one; ticks
// repeat that check every kClockCheckPeriod after login.
void TItemStart::Event(uint8_t kind) {
  const int32_t now = GetUptime();
  TNodRessIESiteTele* site = TeleSite();
  if (kind == kTeleEventStart) {
    if (started_) return;
    started_ = true;
    check_wanted_ = site != nullptr && site->DateSyncro();
    next_check_ = 0;
    if (check_wanted_) {
      next_check_ = now + kClockCheckPeriod;
      Enqueue(4, true);
    }
    Enqueue(3, true);
    Enqueue(1, true);
  } else if (kind == kTeleEventTick) {
    // While no check has been scheduled, the site's wish is read again at each tick, because the
    // site may be bound to the session after the start. Once next_check_ is set, the checks go on
    // periodically.
    if (next_check_ == 0) check_wanted_ = site != nullptr && site->DateSyncro();
    if ((check_wanted_ || next_check_ != 0) && now >= next_check_ && Session().LoggedIn()) {
      next_check_ = now + kClockCheckPeriod;
      Enqueue(4, false);
    }
  }
}

void TItemStart::BuildRequest(int32_t step, std::string& buffer, int32_t& weight) {
  (void)weight;
  // Taken when the request is built, not when it is queued, so a repeated write carries the
  // current time.
  const int32_t now = NowLocal();
  switch (step) {
    case 1:
      buffer = "IDENT?";
      break;
    case 2:
      buffer = "REF?";
      break;
    case 3:
      // Without a site there is no password to send and the buffer stays empty.
      if (TNodRessIESiteTele* site = TeleSite()) buffer = "ACCES\t" + site->Password();
      break;
    case 4:
      buffer = SpeaksCombinedDate() ? "D?" : "DATE?";
      break;
    case 5:
      // The combined form sets date and time together. The other writes the date alone, and
      // TakeAnswer goes on to steps 6 and 7 for the time.
      buffer = SpeaksCombinedDate() ? "D!\t" + FormatSecs(now, 4) + "\t" + FormatSecs(now, 6)
                                    : "DATE!\t" + FormatSecs(now, 3);
      break;
    case 6:
      buffer = "TIME?";
      break;
    case 7:
      buffer = "TIME!\t" + FormatSecs(now, 6);
      break;
    case 8:
      // Steps 8 and 9 ask nothing: their texts are sent in turn by TakeAnswer to a peer that stays
      // silent after "REF?".
      buffer = "   ";
      break;
    case 9:
      buffer = "\x18";
      break;
    default:
      break;
  }
}

// Binds the session to its site if needed, stores what the peer says about itself and then lets
// the session create its collection items. An identity that leads to no site stops before that
// point, so those items are not created here.
void TItemStart::TakeIdentity(std::string_view line) {
  const dorix::TFields f(line);
  const std::string identity = Trim(f.Field(2));
  if (GetSite() == nullptr) {
    if (TNodFolderRessource* registry = ResourceRegistry())
      Session().BindSite(registry->FindSiteByIdentity(identity, ClassTNodRessIESiteZN));
  }
  TNodRessIESiteTele* site = TeleSite();
  if (site == nullptr) return;
  site->StoreIdentity(identity);
  const std::string& title = site->Title();
  // Only an empty title or one containing '?' gives way to the identity; a title already given
  // stays.
  if (title.empty() || title.find('?') != std::string::npos)
    SetChildText(*site, kRessTitle, CutText(Trim(identity), 63));
  if (TNodRessIESiteZN* zn = ZNSite()) {
    // Must come before the numbering test, which reads the version back from this reference.
    zn->SetReference(f.Field(3));
    const int8_t kind = DorixKindOfHardware(f.Field(4));
    SetChildLong(*zn, TNodRessIESiteTele::kKind, kind);
    bool numbered = false;
    if (kind == 7) {
      numbered = StrToInt(zn->Reference()) > 95;
    } else if (kind == 9 || kind == 14) {
      const std::string& ref = zn->Reference();
      // Two parts of the reference form one number: "4.0" gives 40 and turns frame numbering on,
      // while "3.9" gives 39 and does not.
      const int a = StrToInt(GetField(ref, 1, '.'));
      const int b = StrToInt(GetField(ref, 2, '.'));
      numbered = 10 * a + b > 39;
    }
    // A negative frame number means numbering is off. One already running keeps its count, since
    // setting it back to 0 would break the sequence.
    if (numbered && Session().FrameNumber() < 0) Session().SetFrameNumber(0);
    if (kind == 7) Enqueue(2, true);
  }
  Session().CreateCollectionItems();
}

// Decides after each start step whether to repeat it, go to another by changing step, or stop.
// Where a branch leaves retry alone, the session's own choice stands.
void TItemStart::TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                            std::string_view line) {
  const dorix::TFields f(line);
  const bool combined = SpeaksCombinedDate();
  switch (step) {
    case 1:
      if (kind == dorix::kAnswerData && keyword == "IDENT=") {
        TakeIdentity(line);
        retry = false;
      } else if (kind == dorix::kAnswerNone) {
        SendWake(6);
        retry = true;
      } else {
        retry = false;
      }
      break;
    case 2:
      if (kind == dorix::kAnswerData && keyword == "REF=") {
        if (TNodRessIESiteZN* zn = ZNSite()) zn->SetReference(f.Field(2));
      } else if (kind == dorix::kAnswerNone) {
        SendWake(1);
        // A silent peer turns the reference request into the alternating wake steps, and these go
        // on until some answer comes.
        step = 8;
        retry = true;
      }
      break;
    case 3:
      if (kind == dorix::kAnswerOk) {
        // The ticks of the state, journal and trace items test this flag, so none of them sends
        // before the password is accepted.
        Session().SetLoggedIn(true);
        // The start event may have found no site to ask about the clock. After login the site is
        // looked at again, and the check is queued now if none was scheduled.
        if (next_check_ == 0) {
          TNodRessIESiteTele* site = TeleSite();
          check_wanted_ = site != nullptr && site->DateSyncro();
          if (check_wanted_) {
            next_check_ = GetUptime() + kClockCheckPeriod;
            Enqueue(4, true);
          }
        }
      } else if (kind == dorix::kAnswerNone) {
        SendWake(6);
        retry = true;
      } else {
        retry = false;
      }
      break;
    case 4:
      if (kind != dorix::kAnswerData) break;
      if (combined) {
        const int32_t peer = ParseDorixDateTime(f.Field(2), f.Field(3));
        // An unreadable peer time is written over just like one too far off. The 64-bit difference
        // avoids overflow before the absolute value is taken.
        if (peer < 0 || std::abs(static_cast<int64_t>(peer) - NowLocal()) >= kClockTolerance) {
          step = 5;
          retry = true;
        }
      } else {
        // A wrong date is written first and its answer leads on to step 6; a matching date goes to
        // the time at once.
        step = f.Field(2) != FormatSecs(NowLocal(), 3) ? 5 : 6;
        retry = true;
      }
      break;
    case 5:
      if (!combined) {
        step = 6;
        retry = true;
      }
      break;
    case 6:
      if (kind == dorix::kAnswerData) {
        // The answer holds the time alone, so the local date completes it. That is sound because
        // step 4 has compared the date, and step 5 has written it if it differed.
        const int32_t peer = ParseDorixDateTime(FormatSecs(NowLocal(), 3), f.Field(2));
        if (peer < 0 || std::abs(static_cast<int64_t>(peer) - NowLocal()) >= kClockTolerance) {
          step = 7;
          retry = true;
        }
      }
      break;
    case 8:
    case 9:
      if (kind == dorix::kAnswerNone) {
        step = step == 8 ? 9 : 8;
        retry = true;
      } else {
        retry = false;
      }
      break;
    default:
      break;
  }
}

// ======== states: writes, reads and scans

std::string TItemEtat::StepName(int32_t step) const {
  static constexpr const char* kNames[] = {"ETAT Export", "ETAT Import", "ETAT Scan", "Cmd Ress Dorix",
                                           "R Read",      "R Write",     "PA Read",   "PA Write"};
  if (step >= 1 && step <= 8) return kNames[step - 1];
  return "??? Code " + IntToStr(step);
}

// Resets the item at the start and works on ticks only once the site is built and the session
// logged in.
void TItemEtat::Event(uint8_t kind) {
  if (ZNSite() == nullptr) return;
  if (kind == kTeleEventStart) {
    low_ = 0;
    high_ = -1;
    path_.clear();
    cursor_path_.clear();
    busy_ = false;
    export_no_ = 0;
    value_.clear();
    scan_cursor_ = -1;
    // Below the cursor on purpose, so that the first scan takes the whole address range afresh.
    scan_end_ = -2;
    RaiseInactivity(Cycle(kCnxDorixEtatCycle));
    scan_timer_ = GetUptime() + 1;
  } else if (kind == kTeleEventTick && !SiteBuilding() && Session().LoggedIn()) {
    Tick();
  }
}

// Finds the variable of the request under way by its path. Keeping a path and not a pointer means
// a node deleted between request and answer gives null, which the callers must handle.
TNodRessImportExport_* TItemEtat::Remembered() const {
  TNod* site = GetSite();
  if (site == nullptr || path_.empty()) return nullptr;
  TNod* node = FindByPath(site, path_);
  return node != nullptr && IsInside(node, site) ? dynamic_cast<TNodRessImportExport_*>(node) : nullptr;
}

// Finds the next variable with a pending write or read, starting after the one served last, so
// that a variable that keeps asking cannot hold up the others.
TNodRessImportExport_* TItemEtat::NextVariable() {
  TNod* site = GetSite();
  if (site == nullptr) return nullptr;
  TNod* from = site;
  if (!cursor_path_.empty()) {
    from = FindByPath(site, cursor_path_);
    // The node served last is gone: this call finds nothing and the next one starts again from the
    // site.
    if (from == nullptr || !IsInside(from, site)) {
      cursor_path_.clear();
      return nullptr;
    }
  }
  for (TNod* n = NextInTreeOfClass(from, site, ClassTNodRessImportExport_); n != nullptr;
       n = NextInTreeOfClass(n, site, ClassTNodRessImportExport_)) {
    auto* v = static_cast<TNodRessImportExport_*>(n);
    uint16_t number = 0;
    if (!v->HasPendingExport() && !v->GetPendingImport(number)) continue;
    cursor_path_ = CutText(v->GetPath(), 127);
    return v;
  }
  // The end of the tree gives null once, which leaves that tick free for a scan, and the following
  // search starts from the top.
  cursor_path_.clear();
  return nullptr;
}

// Serves one pending variable if there is one, a write before a read; otherwise it sends the next
// block of the scan when its timer is due.
void TItemEtat::Tick() {
  const int32_t now = GetUptime();
  if (!busy_) {
    if (TNodRessImportExport_* v = NextVariable()) {
      uint8_t code = 0;
      uint16_t number = 0;
      if (v->HasPendingExport()) {
        if (v->GetExportFormat(code)) {
          path_ = CutText(v->GetPath(), 127);
          busy_ = true;
          Enqueue(code, true);
          // The value and its export number are kept for BuildRequest and TakeAnswer, which later
          // settle exactly this export.
          v->GetExportString(value_, kClientValueMax, export_no_);
        } else {
          // A variable that has no format for sending is marked as done, or it would come up as
          // pending on every round. The import branch below does the same.
          v->ExportDone(v->ExportNo());
        }
      } else if (v->GetPendingImport(number)) {
        if (v->GetImportFormat(code)) {
          path_ = CutText(v->GetPath(), 127);
          busy_ = true;
          import_no_ = number;
          Enqueue(code, true);
        } else {
          v->ImportReceived(number);
        }
      }
    }
  }
  if (busy_ || (!OnModemSecondLink() && now < scan_timer_) || CollectionDone(kCollectStates)) return;
  // The lowest and highest addresses are worked out once and kept until the next start event. A
  // site without addresses leaves high_ at -1, so each due tick looks again.
  if (high_ < 0) {
    low_ = 1000;
    TNod* site = GetSite();
    for (TNod* n = NextInTreeOfClass(site, site, ClassTNodPropIEAddressZN); n != nullptr;
         n = NextInTreeOfClass(n, site, ClassTNodPropIEAddressZN)) {
      const int32_t code = static_cast<TNodPropIEAddressZN*>(n)->Address();
      low_ = std::min(low_, code);
      high_ = std::max(high_, code);
    }
    if (high_ < 0) {
      low_ = 0;
      return;
    }
  }
  // The previous round is complete, or none has begun: the scan starts again at the lowest
  // address.
  if (scan_end_ < scan_cursor_ || scan_cursor_ < 0) {
    scan_cursor_ = low_;
    scan_end_ = high_;
  }
  path_.clear();
  busy_ = true;
  Enqueue(3, false);
}

void TItemEtat::BuildRequest(int32_t step, std::string& buffer, int32_t& weight) {
  (void)weight;
  if (step == 3) {
    TNodRessIESiteZN* site = ZNSite();
    const int32_t max = site != nullptr ? site->MaxReadRess() : 20;
    // One request covers what is left, up to the site's limit: from 10 to 50 with a limit of 20 it
    // asks for 20, and from 45 for the last 6.
    const int32_t count = std::clamp(scan_end_ - scan_cursor_ + 1, 1, max);
    buffer = "ETAT?\t" + IntToStr(scan_cursor_) + "\t" + IntToStr(count);
    return;
  }
  TNodRessImportExport_* v = Remembered();
  auto* address = v != nullptr ? dynamic_cast<TNodPropIEAddressZN*>(v->ChildById(kIEAddress)) : nullptr;
  // A command resource is sent as its own text and needs no address, so it is handled before the
  // test for one.
  if (step == 4 && v != nullptr) {
    auto* cmd = dynamic_cast<TNodRessCmdDorix*>(v);
    buffer = TabsForBars(value_, cmd != nullptr ? cmd->Separator() : '|');
  } else if (address != nullptr) {
    const std::string code = IntToStr(address->Address());
    switch (step) {
      case 1:
        // An address serving the ACTIF commands accepts just two states: a value beginning with
        // "A" or "a", or one StrToBool takes as true, is sent as "A", and anything else as "I".
        if (address->CmdActif())
          buffer =
              "ACTIF!\t" + code + "\t" +
              ((!value_.empty() && (value_[0] == 'A' || value_[0] == 'a')) || StrToBool(value_) ? "A" : "I");
        else
          buffer = "ETAT!\t" + code + "\t" + value_;
        break;
      case 2:
        buffer = (address->CmdActif() ? "ACTIF?\t" : "ETAT?\t") + code;
        break;
      case 5:
        buffer = "R?\t" + code;
        break;
      case 6:
        buffer = "R!\t" + code + "\t" + TabsForBars(value_, '|');
        break;
      case 7:
        buffer = "PA?\t" + code + "\t#0";
        break;
      case 8:
        // The month comes from the plan itself, which TakeYearWrite advances after each
        // acknowledgement; the same step thus writes the year month by month.
        if (auto* plan = dynamic_cast<TNodRessZNPA*>(v))
          buffer = "PA!\t" + code + "\t#" + IntToStr(plan->ExportMonth()) + "\t" + TabsForBars(value_, '|');
        break;
      default:
        break;
    }
  }
  // A request that cannot be written is dropped: the item takes the next variable.
  if (buffer.empty()) busy_ = false;
}

void TItemEtat::ApplyState(TNodRessImportExport_& variable, std::string_view state, std::string_view value,
                           bool scanning) {
  std::string text;
  if (auto* zn = dynamic_cast<TNodRessIEZelNet*>(&variable)) {
    if (!state.empty()) zn->SetZNCode(state[0]);
    text = std::string(value);
  } else {
    text = DorixValueOfState(state, value);
  }
  // A scan answers no particular request, so it uses the variable's current import number. A
  // direct read keeps the number Tick noted when it queued the request.
  if (scanning) import_no_ = variable.ImportNo();
  variable.ImportString(text, import_no_);
}

// Applies a block of states. After the first code come pairs of state and value for consecutive
// addresses: code 10 with two pairs serves 10 and 11 and leaves the cursor at 12.
void TItemEtat::TakeScan(std::string_view line) {
  std::vector<std::string_view> f;
  dorix::SplitFields(line, f);
  if (f.size() < 2 || f[0] != "ETAT=") return;
  int32_t code = StrToInt(f[1]);
  if (code < 0 || code > TNodPropIEAddressZN::kAddressMax) return;
  // Testing i + 1 drops a state whose value is missing. Addresses without a variable are passed
  // over but still counted, or the following pairs would land on the wrong ones.
  for (size_t i = 2; i + 1 < f.size() && code <= TNodPropIEAddressZN::kAddressMax; i += 2, ++code)
    if (TNodRessImportExport_* v = FindDorixVariable(GetSite(), code)) ApplyState(*v, f[i], f[i + 1], true);
  // The cursor follows what was received, not what was asked, so a shorter answer is continued
  // from where it stopped.
  scan_cursor_ = code;
}

// Settles the request under way. In the single-variable steps busy_ is released even when the
// variable has vanished, so a deleted node does not block the item.
void TItemEtat::TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                           std::string_view line) {
  (void)keyword;
  const uint8_t r = DorixResultOfKind(kind);
  TNodRessImportExport_* v = step == 3 ? nullptr : Remembered();
  switch (step) {
    case 1:
    case 6:
      busy_ = false;
      if (v == nullptr) break;
      // Result 3, a denied access, ends the export like a success, since sending it again would
      // not help. Result 8 puts the same export number forward again and the others request a new
      // export.
      if (r == 0 || r == 3)
        v->ExportDone(export_no_);
      else if (r == 8)
        v->RequestExportNumber(export_no_);
      else
        v->RequestExport();
      v->SetExportFaultCode(r);
      // After a write the variable is read back, which shows the value the site really holds.
      v->NewImportRequest();
      break;
    case 2:
      busy_ = false;
      if (v == nullptr) break;
      if (kind == dorix::kAnswerData) {
        SetCollectionState(kCollectStates, 2);
        const dorix::TFields f(line);
        ApplyState(*v, f.Field(3), f.Field(4), false);
      } else {
        v->RequestImport();
        v->SetImportFaultCode(r);
      }
      break;
    case 3: {
      if (kind == dorix::kAnswerData) {
        TakeScan(line);
        TNodRessIESiteZN* site = ZNSite();
        const bool more = scan_cursor_ <= scan_end_;
        // The collection counts as finished only when the range is complete and the site is
        // neither being built nor synchronising.
        const bool running =
            SiteBuilding() || (site != nullptr && GetChildBoolean(*site, kRessSynchro)) || more;
        SetCollectionState(kCollectStates, running ? 2 : 3);
        retry = false;
      } else if (kind == dorix::kAnswerParameter) {
        // This answer ends the exchange without a repeat; no answer at all keeps the session's own
        // decision, and any other kind is asked again.
        retry = false;
      } else if (kind != dorix::kAnswerNone) {
        retry = true;
      }
      if (!retry) {
        busy_ = false;
        const int32_t cycle = Cycle(kCnxDorixEtatCycle);
        // The rest of a range, or a site being built, goes on after 1 second. A completed round
        // waits for the cycle, or 10 seconds when that is 0.
        scan_timer_ = GetUptime() + (SiteBuilding() || scan_cursor_ <= scan_end_ ? 1
                                     : cycle == 0                                ? 10
                                                                                 : cycle);
      }
      break;
    }
    case 4:
      busy_ = false;
      if (v == nullptr) break;
      if (r == 0) {
        v->ExportDone(export_no_);
        // The command's answer becomes the variable's value, with tabs turned back into bars: the
        // reverse of what BuildRequest does for the default separator.
        v->ImportString(CutText(ReplaceChar(line, '\t', '|'), kClientValueMax), v->ImportNo());
      } else if (r == 8 || r == 6) {
        v->RequestExportNumber(export_no_);
      } else {
        v->RequestExport();
      }
      v->SetExportFaultCode(r);
      break;
    case 5: {
      busy_ = false;
      if (v == nullptr) break;
      auto* znr = dynamic_cast<TNodRessZNR*>(v);
      // The raw line is passed on whole because the variable does its own parsing. An empty line,
      // a failure or a variable of another class asks for the import again.
      if (r == 0 && znr != nullptr && !line.empty())
        znr->ParseRLine(line, v->ImportNo());
      else
        v->RequestImport();
      v->SetImportFaultCode(r);
      break;
    }
    case 7: {
      busy_ = false;
      if (v == nullptr) break;
      auto* plan = dynamic_cast<TNodRessZNPA*>(v);
      if (r == 0 && plan != nullptr && !line.empty()) {
        // A year the variable refuses (a code that is no number 0..999...) is served, stores nothing and
        // shows as a failed import.
        const bool taken = plan->ImportYear(line, v->ImportNo());
        if (!taken) Session().Trace(kTraceError, "PA Read: answer refused");
        v->SetImportFaultCode(taken ? r : kYearPlanRefused);
      } else {
        v->RequestImport();
        v->SetImportFaultCode(r);
      }
      break;
    }
    case 8:
      TakeYearWrite(v, retry, kind, r);
      break;
    default:
      busy_ = false;
      break;
  }
}

// Continues or ends the writing of a year plan. Leaving retry true sends step 8 again, either for
// the next month or for the same one after a failure.
void TItemEtat::TakeYearWrite(TNodRessImportExport_* v, bool& retry, uint8_t kind, uint8_t r) {
  auto* plan = dynamic_cast<TNodRessZNPA*>(v);
  if (plan == nullptr) {
    busy_ = false;
    retry = false;
    return;
  }
  if (kind == dorix::kAnswerOk) {
    // The month is acknowledged: the next one goes out with the same request.
    plan->AdvanceExportMonth();
    plan->ExportDone(export_no_);
    // Fetches the text of the new month together with its export number; BuildRequest would
    // otherwise send the old month's values under the new month.
    plan->GetExportString(value_, kClientValueMax, export_no_);
    retry = plan->ExportMonth() <= TNodRessZNPA::kMonthLast;
    if (retry) return;
    busy_ = false;
    // The fetch above may have given export_no_ a new number, so that one is closed as well, and
    // the year is then read back.
    plan->ExportDone(export_no_);
    plan->NewImportRequest();
    return;
  }
  // The session still wants to repeat: the same month goes out again and busy_ stays set.
  if (retry) return;
  busy_ = false;
  // The months acknowledged so far ended the pending export: the year is sent again, from month 1, at a
  // later tick.
  plan->ExportValueChanged();
  plan->RequestExport();
  plan->SetExportFaultCode(r);
}

// ======== installation

namespace {

// Maps the session's item numbers to their classes; an unknown number gives null. The item is
// created with new and handed to the caller.
TDorixItem* CreateDorixClientItem(TSocketDorix& session, int32_t parameter) {
  switch (parameter) {
    case 1:
      return new TItemStart(session, parameter);
    case 2:
      return new TItemBuildBrik(session, parameter);
    case 3:
      return new TItemEtat(session, parameter);
    case 4:
      return new TItemJrnl(session, parameter);
    case 5:
      return new TItemTrace(session, parameter);
    default:
      return nullptr;
  }
}

TATAction* DorixSessionAction(TSocketDorix& session) {
  return dynamic_cast<TATAction*>(session.GetAction());
}

// Tells the session what to collect. The step flags of a remote-management action take precedence;
// without one, the site's options fill the four collection bytes and the others keep their
// content.
void DorixSessionCollection(TSocketDorix& session, uint8_t (&bytes)[kCollectionBytes]) {
  if (TATAction* action = DorixSessionAction(session)) {
    // Bounded by both sizes, as the two arrays are declared separately and may differ in length.
    for (size_t i = 0; i < kCollectionBytes && i < kActionStepFlags; ++i) bytes[i] = action->StepFlags[i];
    return;
  }
  if (auto* site = dynamic_cast<TNodRessIESiteTele*>(session.Site())) {
    uint8_t flags[15] = {};
    site->GetOptionFlags(flags);
    for (size_t i :
         {size_t{kCollectJournal}, size_t{kCollectTraces}, size_t{kCollectStates}, size_t{kCollectBuild}})
      bytes[i] = flags[i];
  }
}

std::string DorixSiteAddress(TNod* site) {
  auto* zn = dynamic_cast<TNodRessIESiteZN*>(site);
  // Only a site with MultiM set is addressed by its identity; the rest give an empty address.
  return zn != nullptr && zn->MultiM() ? zn->Identity() : std::string();
}

}  // namespace

// The remote-management action of the session takes a collection byte as its step flag. The tele-supervision
// calls own what the flags then do; this is the one place the DORIX client reports them.
void DorixActionStepFlag(TSocketDorix& session, uint8_t index, uint8_t state) {
  // A tele-supervision call keeps its items' states (a failed item stays failed, one not asked for stays
  // hidden): the call's own marking rules.
  if (TATAction* action = DorixSessionAction(session)) MarkTeleCollectionStep(action, index, state);
}

// A client session whose work is done ends its remote-management action well.
void DorixActionFinishOk(TSocketDorix& session) {
  if (TATAction* action = DorixSessionAction(session)) action->FinishOk();
}

void InstallDorixClient() {
  DorixClientHooks.CreateItem.Install(&CreateDorixClientItem);
  DorixClientHooks.SiteCollection.Install(&DorixSessionCollection);
  DorixClientHooks.SiteAddress.Install(&DorixSiteAddress);
  DorixClientHooks.ActionStepFlag.Install(&DorixActionStepFlag);
  DorixClientHooks.ActionFinishOk.Install(&DorixActionFinishOk);
}

namespace {
// Initialising this constant runs the installation as the program starts, without a call from
// elsewhere. The comma expression gives true merely so that there is a value to store.
const bool DorixClientInstalled = (InstallDorixClient(), true);
}  // namespace
