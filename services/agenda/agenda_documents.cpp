// The agenda's JSON documents: the writers of the description, periods and instructions texts, the reader
// of a posted periods text and the agenda's own route for them (page codes 60..62).
#include "services/agenda/agenda_documents.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/json.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/attrib_set.h"
#include "nodes/paths.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "services/agenda/agenda.h"

namespace {

using nlohmann::json;

// JSON allows CR as white space between tokens, so texts built with this separator still parse as
// ordinary JSON.
constexpr char kDocSeparator[] = ",\r";
constexpr char kUnknownUser[] = "Unknown_User";
// Upper bound on the ids that ReadAgendaPeriods collects from one post. Ids after the 21st are not
// collected, so they do not protect their periods from removal.
constexpr int kPostedIdsKept = 21;

void Date(TJsonWriter& w, int32_t utc) {
  // Format 20 is also the one PostedDate parses with, so a date written here can be posted back.
  // Change both together.
  w.Text(FormatSecs(utc, 20));
}

// The identity of the user node with the serial number; false when there is no such user.
bool UserIdentityBySerial(const TNod& anchor, int32_t serial, std::string& identity) {
  TUserAccount* account = AsUserAccount(FindBySerial(anchor.Root(), serial));
  if (account == nullptr) return false;
  identity = account->Identity();
  return true;
}

// Input i is the child with id kAgendaFirstInput + i - 1, so i = 3 reads kAgendaFirstInput + 2. A
// number without a pin gets no member, which means the keys may have gaps.
void WriteValues(TJsonWriter& w, TNodRessSetPointsPlannedList& agenda) {
  w.BeginObject();
  for (int i = 1; i <= kAgendaMaxInputs; ++i) {
    TNod* pin = agenda.ChildByIdOfClass(kAgendaFirstInput + i - 1, ClassTNodPropIO);
    if (pin == nullptr) continue;
    w.Key(IntToStr(i));
    w.BeginObject();
    w.Key("v");
    // The value goes out raw, as a JSON number. A decimal comma must become a point first, because
    // "19,5" would break the object's syntax.
    w.Raw(ReplaceChar(GetAsText(*pin), ',', '.'));
    if (TNod* caption = pin->FindChildByName("Caption")) {
      w.Key("t");
      w.Text(GetAsText(*caption));
    }
    if (TNod* colour = pin->FindChildByName("Color")) {
      const std::string text = GetAsText(*colour);
      if (!text.empty()) {
        w.Key("c");
        w.Text(text);
      }
    }
    w.EndObject();
  }
  w.EndObject();
  // The receiver now gets the current table, so WriteAgendaPeriods writes an empty "m" until the
  // flag is set again.
  agenda.SetValuesToResend(false);
}

// Numbers that are not set in the rule are written as null, with 0 meaning not set: NbOccur 10
// gives "m":10 and NbOccur 0 gives "m":null. The interval "n" is the exception and is written even
// when 0.
void WriteRule(TJsonWriter& w, const TNodRecurrence& rule) {
  const auto number_or_null = [&w](const char* key, int n, bool present) {
    w.Key(key);
    if (present)
      w.Int(n);
    else
      w.Null();
  };
  w.BeginObject();
  w.Key("t");
  const std::string type = RecurrenceTypeName(rule.Type);
  if (type.empty())
    w.Null();
  else
    w.Text(type);
  w.Key("n");
  w.Int(rule.NbOnType);
  number_or_null("m", rule.NbOccur, rule.NbOccur != 0);
  number_or_null("s", rule.WeekNum, rule.WeekNum >= 1);
  number_or_null("ym", rule.MonthNum, rule.MonthNum != 0);
  number_or_null("d", rule.DayNum, rule.DayNum != 0);
  w.Key("ecc");
  w.Int(0);
  w.Key("ec");
  w.Raw("{}");
  w.EndObject();
}

void WriteSetPoint(TJsonWriter& w, const TNodSetPoint& sp) {
  w.BeginObject();
  w.Key("id");
  w.Int(sp.Serial());
  w.Key("o");
  w.Int(sp.StartOffset);
  // This is the number of the input, as a text, not the set-point's value. ReadSetPoints turns the
  // number back into a value through GetSetPointValue.
  w.Key("v");
  w.Text(IntToStr(sp.Index));
  w.Key("t");
  w.Text(sp.Label);
  if (sp.Color >= 0) {
    w.Key("c");
    w.Text(ColorToText(sp.Color));
  }
  w.Key("de");
  w.Text(sp.Description);
  // An open-ended set-point has no "d" member at all.
  if (sp.Duration < kAgendaOpenEnd) {
    w.Key("d");
    w.Int(sp.Duration);
  }
  w.EndObject();
}

// events marks the agenda's events period, whose "r" is null whatever rule it may hold. Set-points
// are written by rising StartOffset, not in the order of the period's own list.
void WritePeriod(TJsonWriter& w, TNodPeriod& period, bool events) {
  w.BeginObject();
  w.Key("id");
  w.Int(period.Serial());
  w.Key("t");
  w.Text(period.Label);
  w.Key("d");
  w.Text(period.Description);
  w.Key("b");
  Date(w, period.DateStart);
  // Three cases: a DateEnd of 0 or less leaves "e" out, an open end gives null, and a real end
  // gives a date.
  if (period.DateEnd > 0) {
    w.Key("e");
    if (period.DateEnd >= kAgendaOpenEnd)
      w.Null();
    else
      Date(w, period.DateEnd);
  }
  w.Key("p");
  w.Int(period.Priority);
  w.Key("r");
  const TNodRecurrence* rule = events ? nullptr : period.Rule();
  if (rule != nullptr)
    WriteRule(w, *rule);
  else
    w.Null();
  w.Key("mc");
  w.Int(period.NbMaxSp);
  w.Key("c");
  w.BeginArray();
  for (const TNodSetPoint* sp : period.SortedSetPoints()) {
    w.Entry();
    WriteSetPoint(w, *sp);
  }
  w.EndArray();
  std::string identity;
  // A period without a creator names the unknown user, while a creator id that no longer finds a
  // user leaves "nc" out. The updater below differs: an id that finds no user still gives the
  // unknown name.
  if (period.CreatorId < 1) {
    w.Key("nc");
    w.Text(kUnknownUser);
  } else if (UserIdentityBySerial(period, period.CreatorId, identity)) {
    w.Key("nc");
    w.Text(identity);
  }
  w.Key("dc");
  Date(w, period.CreateDate);
  if (period.UpdateDate > 0) {
    w.Key("m");
    Date(w, period.UpdateDate);
    if (period.UpdaterId > 0) {
      w.Key("nm");
      w.Text(UserIdentityBySerial(period, period.UpdaterId, identity) ? identity : kUnknownUser);
    }
  }
  w.EndObject();
}

void Append(TBuffer& out, const std::string& text) {
  out.Append(text.data(), static_cast<uint32_t>(text.size()));
}

// Appends an object whose first member is the named list: entries writes the list's entries, after the
// members that follow it.
template <typename Entries, typename After>
void WriteListDocument(TBuffer& out, std::string_view name, Entries entries, After after) {
  std::string text;
  TJsonWriter w(text, kDocSeparator);
  w.BeginObject();
  w.Key(name);
  w.BeginArray();
  entries(w);
  w.EndArray();
  // Runs once the list is closed, so what it writes can depend on state that the entries left
  // behind.
  after(w);
  w.EndObject();
  Append(out, text);
}

// Whether the user of the request may command the agenda: a session whose user's command groups meet the
// agenda's groups.
bool MayCommand(const TNodRessSetPointsPlannedList& agenda, const THTMLBuffer* page) {
  // Without a page or a session there are no groups to compare, so the answer is no. The null test
  // must come first because the other two read the page.
  return page != nullptr && page->SessionId != 0 &&
         AttribSetIntersects(PageCommandGroups(*page), agenda.GetGroupSet());
}

// ---- reading a posted periods text

// A member's value as the reader takes it: absent (or null) and its text.
struct TPosted {
  bool Null = true;
  std::string Text;
  bool Empty() const { return Null || Text.empty(); }
};

// Null stays true both for a missing member and for one without a value. Callers that must tell
// "not given" from a given number test this result before converting the text.
TPosted Posted(const json& object, std::string_view key) {
  TPosted v;
  const json* member = JsonMember(object, key);
  if (!JsonHasValue(member)) return v;
  v.Null = false;
  v.Text = JsonScalarText(*member);
  return v;
}

// Reads through the member's text, so an absent member gives whatever StrToInt makes of an empty
// text.
int32_t PostedInt(const json& object, std::string_view key) {
  return StrToInt(Posted(object, key).Text);
}

// A date: the documents' "YYYY-MM-DDTHH:MM:SSZ", or seconds since 2000 as a number.
int32_t PostedDate(const TPosted& v) {
  // The search starts at position 1 so that the minus of a negative number is not taken for a date
  // separator: "-5" is a number, while "2024-05-01T00:00:00Z" has its first dash at position 4.
  if (v.Text.find('-', 1) != std::string::npos) return ParseDateTime(v.Text, 20);
  return StrToInt(v.Text);
}

// A posted number held to a byte.
uint8_t PostedByte(const json& object, std::string_view key) {
  // Held to the range before the cast, which would otherwise wrap: 300 gives 255 and not 44, and
  // -1 gives 0.
  return static_cast<uint8_t>(std::clamp(PostedInt(object, key), 0, 255));
}

// Applies posted periods one at a time, straight to the agenda's nodes. ReadAgendaPeriods uses a
// single reader for the whole post and, after each period, copies Errors to the agenda and empties
// it, so an error is not reported twice.
class TPeriodsReader {
 public:
  explicit TPeriodsReader(TNodRessSetPointsPlannedList& agenda) : agenda_(agenda) {}
  // Result of one period object: 0, 1 (reading stops), 2 (no free period) or 3 (no free set-point).
  int ReadPeriod(const json& p, int32_t now);

 private:
  int ReadSetPoints(TNodPeriod& period, const json& list);
  void Error(uint8_t code, std::string_view text, int32_t id) {
    TErrorParsing e;
    e.Code = code;
    e.Text = CutText(text, kShortTextMax);
    e.IdItem = id;
    Errors.push_back(e);
  }

  TNodRessSetPointsPlannedList& agenda_;

 public:
  std::vector<TErrorParsing> Errors;
};

// Finds the period by its posted serial, or adds one when the serial is unknown or below 1. It
// then overwrites the fields, settles the rule, drops the set-points that the post replaces and
// reads the posted ones. The order matters: the rule must be final before RemoveSetPointsAfter,
// which treats recurring periods differently.
int TPeriodsReader::ReadPeriod(const json& p, int32_t now) {
  const int32_t id = PostedInt(p, "p.id");
  TNodPeriod* period = id >= 1 ? agenda_.PeriodBySerial(id) : nullptr;
  const bool is_new = period == nullptr;
  // A new period needs room in the agenda. The error carries the agenda's label and the posted id,
  // so the sender can tell which entry found no place.
  if (is_new && (agenda_.CountPer() >= agenda_.MaxPeriods() || agenda_.NewPeriod() == 0)) {
    Error(2, agenda_.GetLabel(), id);
    return 2;
  }
  // What the text says of the period, applied once it is known to be read.
  bool read = false;
  const TPosted priority = Posted(p, "p.p");
  if (!priority.Empty()) read = true;
  const json* rule_text = JsonMember(p, "p.r");
  const bool has_rule = JsonHasValue(rule_text) && rule_text->is_object();
  uint8_t rule_type = kRecNone;
  if (has_rule && RecurrenceTypeByName(Posted(*rule_text, "r.t").Text, rule_type)) read = true;
  // Tested before AddPeriod, so an entry with neither a priority nor a known rule type does not
  // create a period.
  if (!read) return 1;
  if (is_new) {
    period = agenda_.AddPeriod(agenda_.NewPeriod());
    if (period == nullptr) {
      Error(2, agenda_.GetLabel(), id);
      return 2;
    }
  }
  const bool events = dynamic_cast<TNodPeriodEvt*>(period) != nullptr;
  period->Label = CutText(Posted(p, "p.t").Text, kAgendaTextMax);
  period->Description = CutText(Posted(p, "p.d").Text, kAgendaTextMax);
  period->Priority = static_cast<uint8_t>(std::clamp(StrToInt(priority.Text), 0, 255));
  period->DateStart = PostedDate(Posted(p, "p.b"));
  const int32_t end = PostedDate(Posted(p, "p.e"));
  // A missing, zero or negative end means that the period stays open.
  period->DateEnd = end <= 0 ? kAgendaOpenEnd : end;
  const TPosted limit_text = Posted(p, "p.ecd");
  // Without a posted limit, now is used: set-points of a period without a rule that have already
  // started stay, and later ones are replaced by the posted list.
  const int32_t limit = limit_text.Empty() ? now : PostedDate(limit_text);
  if (has_rule) {
    // Must be set before Rule() is called below, since Rule() returns null while the flag is
    // false.
    period->HasRecurence = true;
    if (TNodRecurrence* rule = period->MakeRule()) {
      rule->Type = rule_type;
      rule->NbOnType = PostedByte(*rule_text, "r.n");
      rule->NbOccur = PostedByte(*rule_text, "r.m");
      rule->WeekNum = PostedByte(*rule_text, "r.s");
      rule->MonthNum = PostedByte(*rule_text, "r.ym");
      rule->DayNum = PostedByte(*rule_text, "r.d");
    }
  }
  const TNodRecurrence* rule = period->Rule();
  // A rule object with an unknown type name arrives here as kRecNone and is dropped like a missing
  // rule. The node and the flag go together, so that Rule() and the stored flag agree.
  if (!has_rule || rule == nullptr || rule->Type == kRecNone) {
    period->FreeRule();
    period->HasRecurence = false;
    // A known period that lost its rule becomes a plain one. The default period, the events period
    // and a period just added keep their type.
    if (period->Type != kPeriodDefault && !events && !is_new) period->Type = kPeriodPlain;
  }
  period->RemoveSetPointsAfter(limit);
  const json* list = JsonMember(p, "p.c");
  if (list == nullptr || !list->is_array()) return 1;
  return ReadSetPoints(*period, *list);
}

// Matches each entry with a listed set-point by serial and updates it, or adds one when none
// matches. An entry without an id stops the reading with 1, and a full period stops it with 3.
// Entries already read stay applied in both cases.
int TPeriodsReader::ReadSetPoints(TNodPeriod& period, const json& list) {
  int result = 0;
  for (const json& c : list) {
    if (!c.is_object()) continue;
    const TPosted id_text = Posted(c, "c.id");
    if (id_text.Empty()) return 1;
    const int32_t id = StrToInt(id_text.Text);
    TNodSetPoint* sp = nullptr;
    for (TNodSetPoint* listed : period.SetPoints())
      if (listed->Serial() == id) sp = listed;
    const bool is_new = sp == nullptr;
    if (is_new) sp = period.AddSetPoint();
    if (sp == nullptr) {
      Error(3, period.Label.empty() ? period.Description : period.Label, id);
      return 3;
    }
    sp->StartOffset = std::max(0, PostedInt(c, "c.o"));
    const int number = std::clamp(PostedInt(c, "c.v"), 0, kAgendaMaxInputs);
    sp->Index = static_cast<int8_t>(number);
    double value = 0;
    // Number 0 selects no input and gets the value 0. A number whose value cannot be had also gets
    // 0, and the flag makes the next periods document carry the values table, so the sender can
    // renew its copy.
    if (number != 0 && !agenda_.GetSetPointValue(number, value)) {
      value = 0;
      agenda_.SetValuesToResend(true);
    }
    sp->Value = value;
    const TPosted colour = Posted(c, "c.c");
    sp->Color = colour.Null ? -1 : ColorFromText(colour.Text, -1);
    sp->Label = CutText(Posted(c, "c.t").Text, kAgendaTextMax);
    sp->Description = CutText(Posted(c, "c.de").Text, kAgendaTextMax);
    sp->Duration = PostedInt(c, "c.d");
    // Listed only after the fields are filled. AddToList ignores a set-point that is already
    // listed, which happens when the events period hands back a reused one.
    if (is_new) period.AddToList(sp);
    result = 0;
  }
  return result;
}

}  // namespace

void WriteAgendaValues(TBuffer& out, TNodRessSetPointsPlannedList& agenda) {
  std::string text;
  TJsonWriter w(text, kDocSeparator);
  WriteValues(w, agenda);
  Append(out, text);
}

void WriteAgendaResourceInfo(TBuffer& out, TNodRessSetPointsPlannedList& agenda, const THTMLBuffer* page) {
  std::string text;
  TJsonWriter w(text, kDocSeparator);
  w.BeginObject();
  w.Key("id");
  w.Int(agenda.Serial());
  w.Key("l");
  w.Text(agenda.GetLabel());
  w.Key("t");
  w.Text("LIST");
  w.Key("mp");
  w.Int(agenda.MaxPeriods());
  w.Key("ro");
  // Read-only is the reverse of MayCommand, so a call without a page gives true.
  w.Bool(!MayCommand(agenda, page));
  w.Key("m");
  WriteValues(w, agenda);
  w.Key("vd");
  w.Bool(agenda.HasToBeShown());
  w.Key("d");
  if (agenda.DefaultNumber() > 0)
    w.Text(IntToStr(agenda.DefaultNumber()));
  else
    w.Null();
  w.Key("c");
  if (agenda.Color() >= 0)
    w.Text(ColorToText(agenda.Color()));
  else
    w.Null();
  w.EndObject();
  Append(out, text);
}

void WriteAgendaPeriods(TBuffer& out, TNodRessSetPointsPlannedList& agenda) {
  WriteListDocument(
      out, "periods",
      [&agenda](TJsonWriter& w) {
        // Only periods in use are listed, and the events period, when there is one, comes last.
        for (TNodPeriod* period : agenda.Periods()) {
          if (period->Status != kPeriodInUse) continue;
          w.Entry();
          WritePeriod(w, *period, false);
        }
        if (TNodPeriodEvt* events = agenda.EventsPeriod()) {
          w.Entry();
          WritePeriod(w, *events, true);
        }
      },
      [&agenda](TJsonWriter& w) {
        w.Key("m");
        // The table is sent only when the flag asks for it, and WriteValues then clears the flag,
        // so the next document has "{}" here.
        if (agenda.ValuesToResend())
          WriteValues(w, agenda);
        else
          w.Raw("{}");
      });
}

void WriteAgendaInstructions(TBuffer& out, TNodRessSetPointsPlannedList& agenda) {
  WriteListDocument(
      out, "instructions",
      [&agenda](TJsonWriter& w) {
        for (const TInstruction& i : agenda.Timeline()) {
          w.Entry();
          w.BeginObject();
          w.Key("d");
          // Timeline times are local, while the documents carry UTC.
          Date(w, LocalToUtc(i.Time));
          w.Key("v");
          w.Number(i.Value);
          w.EndObject();
        }
      },
      [](TJsonWriter&) {});
}

void WriteAgendaParseErrors(TBuffer& out, const TNodRessSetPointsPlannedList& agenda) {
  WriteListDocument(
      out, "errors",
      [&agenda](TJsonWriter& w) {
        for (const TErrorParsing& e : agenda.ParseErrors()) {
          w.Entry();
          w.BeginObject();
          w.Key("code");
          w.Int(e.Code);
          w.Key("text");
          w.Text(e.Text);
          w.Key("idOrigin");
          w.Int(e.IdOrigin);
          w.Key("idItem");
          w.Int(e.IdItem);
          w.EndObject();
        }
      },
      [](TJsonWriter&) {});
}

// The events period is not in periods_, so it is looked up apart after the list.
TNodPeriod* TNodRessSetPointsPlannedList::PeriodBySerial(int32_t serial) const {
  for (TNodPeriod* period : periods_)
    if (period->Serial() == serial) return period;
  TNodPeriodEvt* events = EventsPeriod();
  return events != nullptr && events->Serial() == serial ? events : nullptr;
}

// Leaves the list before the node is deleted, so periods_ never holds a pointer to a deleted
// period.
void TNodRessSetPointsPlannedList::RemovePeriod(TNodPeriod* period) {
  periods_.erase(std::remove(periods_.begin(), periods_.end(), period), periods_.end());
  DeleteChild(period);
}

// Replaces the agenda's periods by a posted text, in this order: check the text, delete the
// periods it does not name, then read each entry. Returns 1 when the text is refused or reading
// stops, 0 after the instructions were computed and applied, and otherwise the result of the last
// entry.
int TNodRessSetPointsPlannedList::ReadAgendaPeriods(std::string_view text) {
  // A text that is not one JSON object, or has no period count, changes nothing: periods are deleted only
  // by a text that lists the ones to keep.
  json doc;
  if (!ParseJsonText(text, doc) || !doc.is_object()) return 1;
  const TPosted count = Posted(doc, "pc");
  if (count.Empty()) return 1;
  values_to_resend_ = false;
  const json* list = JsonMember(doc, "p");
  std::vector<int32_t> kept;
  if (list != nullptr && list->is_array()) {
    for (const json& p : *list) {
      if (!p.is_object()) continue;
      const int32_t id = PostedInt(p, "p.id");
      if (id >= 1 && static_cast<int>(kept.size()) < kPostedIdsKept) kept.push_back(id);
    }
  }
  // Collected first and removed in a second loop, because RemovePeriod erases from the list being
  // walked. The default period is kept even when the text does not name it.
  std::vector<TNodPeriod*> gone;
  for (TNodPeriod* period : periods_)
    if (period->Type != kPeriodDefault && std::find(kept.begin(), kept.end(), period->Serial()) == kept.end())
      gone.push_back(period);
  for (TNodPeriod* period : gone) RemovePeriod(period);
  parse_errors_.clear();
  if (list == nullptr || !list->is_array()) {
    ComputeInstructions(has_anticipation_);
    ApplyInstructions();
    return 0;
  }
  TPeriodsReader reader(*this);
  const int32_t now = NowUtc();
  int result = 0;
  int counted = 0;
  for (const json& p : *list) {
    if (!p.is_object()) continue;
    ++counted;
    // A later entry overwrites the result of an earlier one, so a 2 or 3 can be lost here. The
    // errors gathered in parse_errors_ are what tells the caller, and AnswerDocument tests both.
    result = reader.ReadPeriod(p, now);
    parse_errors_.insert(parse_errors_.end(), reader.Errors.begin(), reader.Errors.end());
    reader.Errors.clear();
    if (result == 1) return 1;
  }
  if (counted != StrToInt(count.Text)) return result;
  ComputeInstructions(has_anticipation_);
  ApplyInstructions();
  return 0;
}

// Serves the three documents. A POST is treated as such only for the periods code; with the other
// two codes it gets the same answer as a GET.
void TNodRessSetPointsPlannedList::AnswerDocument(THTMLBuffer& page) {
  const int32_t code = page.PageCode;
  const bool post = page.RequestMethod == kHttpPost && code == kAgendaServiceDocPeriods;
  // The posted text is what the buffer holds before the answer is written into it.
  const std::string posted = post ? std::string(page.View()) : std::string();
  page.BeginRawAnswer();
  page.ContentKind = kContentJson;
  page.CharsetKind = kCharsetUtf8;
  page.ExpiresStamp = 1;
  if (post) {
    // Changing the periods takes both the page's write permission and a command group shared with
    // the agenda. Reading the documents does not ask for either here.
    if (!page.WritePermission || !MayCommand(*this, &page)) {
      page.StatusOverride = 403;
      page.AppendStr("{\"result\":403}");
    } else {
      const int result = ReadAgendaPeriods(posted);
      if (result == 1) {
        page.StatusOverride = 400;
        // Covers a refused text as well as an entry that stopped the reading.
        page.AppendStr("{\"result\":1}");
      } else if (result != 0 || !parse_errors_.empty()) {
        WriteAgendaParseErrors(page, *this);
        parse_errors_.clear();
      } else {
        // An accepted post is answered with the periods as they now stand, so the sender learns
        // the serials given to new periods and set-points.
        WriteAgendaPeriods(page, *this);
      }
    }
  } else if (code == kAgendaServiceDocInfo) {
    WriteAgendaResourceInfo(page, *this, &page);
  } else if (code == kAgendaServiceDocPeriods) {
    WriteAgendaPeriods(page, *this);
  } else {
    WriteAgendaInstructions(page, *this);
  }
  page.EndRawAnswer();
}
