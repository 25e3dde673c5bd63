/*
 * Turns the text of one tele-information frame into values of the import/export variables under a
 * meter site. DecodeTicFrame cuts the body into groups, splits label from data and looks up
 * variables whose address has that label; Apply then converts the chosen fields by the kind of the
 * address. A TDecoder on the stack carries the state from group to group. For a PME-PMI meter the
 * slot values are also collected there and reach the site's record only after the loop has ended
 * normally.
 */
#include "fieldbus/meters/decode.h"

#include <string>

#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/frames.h"
#include "fieldbus/meters/periods.h"
#include "fieldbus/meters/site.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"

namespace {

using meters::TTicGroup;

// State of one frame. Present and Values share the index of PmePmiSlotLabels. FieldsLeft is set
// anew for a group and lowered by the field count of a variable it feeds: with three fields and
// variables taking 1 and 2, it goes 3, 2, 0 and the search stops.
struct TDecoder {
  TNodRessIEEuridisXXX& Site;
  bool Standard = false;
  char Separator = meters::kSp;
  bool PmePmi = false;
  uint8_t Period = 0;
  bool Present[kPmePmiSlots] = {};
  double Values[kPmePmiSlots] = {};
  bool Injection = false;
  int FieldsLeft = 0;
};

// Both casts can fail: a child may be no import/export variable, or its address may be of another
// class. A non-null result therefore proves the node's class, which the static_cast in NextMatch
// relies on.
TNodPropIEAddressEuridisXXX* AddressOf(TNod* node) {
  auto* v = dynamic_cast<TNodRessImportExport_*>(node);
  return v != nullptr ? dynamic_cast<TNodPropIEAddressEuridisXXX*>(v->AddressProp()) : nullptr;
}

// The next variable of the site after `after` (nullptr: from the first child) whose address has the label;
// once the injection flag is set, only the injection half of the ICE-4Q table.
TNodRessImportExport_* NextMatch(const TDecoder& d, TNod* after, std::string_view label) {
  for (TNod* c = after != nullptr ? after->NextSibling() : d.Site.FirstChild(); c != nullptr;
       c = c->NextSibling()) {
    TNodPropIEAddressEuridisXXX* a = AddressOf(c);
    if (a == nullptr || !SameText(a->Label(), label)) continue;
    if (d.Injection && a->LabelIndex() < meters::kIce4QInjectionFirst) continue;
    return static_cast<TNodRessImportExport_*>(c);
  }
  return nullptr;
}

// The first ":" field of a value text that is not all digits.
void TakeUnit(TNodRessImportExport_& v, const std::string& text, uint8_t kind) {
  TNod* unit = v.ChildById(kIEAnaUnit);
  if (unit == nullptr || !GetAsText(*unit).empty()) return;
  size_t at = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at + 1 >= text.size()) return;  // all digits, or only the last character is not one
  // Drops a prefix before the unit: "12TkW" and "12x.kW" both give "kW".
  if (kind == meters::kKindIntegerUnit) {
    if (text[at] == 'T')
      ++at;
    else if (at + 1 < text.size() && text[at + 1] == '.')
      at += 2;
  }
  const std::string rest = CutText(std::string_view(text).substr(at < text.size() ? at : text.size()), 15);
  if (!rest.empty()) SetAsText(*unit, rest);
}

void Apply(TDecoder& d, TNodRessImportExport_& v, std::string_view data) {
  TNodPropIEAddressEuridisXXX* a = AddressOf(&v);
  if (a == nullptr) return;
  d.FieldsLeft -= a->Count();
  const std::string text = meters::TicFields(data, a->Offset(), a->Count());
  switch (a->Kind()) {
    case meters::kKindText:
      v.ImportString(TrimLeft(text), 0);
      break;
    case meters::kKindDate: {
      int fields[4] = {};
      std::string_view rest = text;
      // Reads hour, minute, day and month in that order: "14:30:05:11" is 5 November, 14:30. The
      // text has no year, so the record below starts from the local clock and keeps its year.
      for (int& f : fields) {
        std::string_view one;
        meters::SplitTicField(rest, ':', one, rest);
        f = StrToInt(one);
        // A field that does not fit a byte leaves the variable as it is.
        if (f < 0 || f > 255) return;
      }
      TDateRecord r = SecsToDateRecord(NowLocal());
      r.Hour = static_cast<uint8_t>(fields[0]);
      r.Minute = static_cast<uint8_t>(fields[1]);
      r.Day = static_cast<uint8_t>(fields[2]);
      r.Month = static_cast<uint8_t>(fields[3]);
      r.Second = 0;
      r.Ms = 0;
      v.ImportString(TrimLeft(FormatDateTime(r, 2)), 0);
      break;
    }
    case meters::kKindReal:
      v.ImportDouble(StrToFloat(text), 0);
      break;
    case meters::kKindInteger:
    case meters::kKindIntegerUnit:
      v.ImportBLOB(FloatToInt(StrToFloat(text)), 0);
      TakeUnit(v, text, a->Kind());
      break;
    default:
      break;
  }
}

}  // namespace

bool DecodeTicFrame(TNodRessIEEuridisXXX* site, std::string_view frame) {
  if (site == nullptr || frame.size() < 2) return false;
  TDecoder d{*site};
  d.Standard = meters::IsStandardMode(site->EKind());
  d.Separator = d.Standard ? meters::kHt : meters::kSp;
  auto* pme = dynamic_cast<TNodRessIECptPmePmi*>(site);
  d.PmePmi = pme != nullptr;
  std::string_view body = frame.substr(1, frame.size() - 2);
  if (d.PmePmi && !meters::CheckPmePmiFrame(body)) return false;
  const bool has_folder = pme != nullptr && pme->PeriodFolder() != nullptr;
  TTicGroup group;
  int bad = 0;
  int read = 0;
  bool stopped = false;
  while (!body.empty() && bad < meters::kTicBadGroupsMax) {
    if (!meters::NextTicGroup(body, group, d.Standard)) break;
    // PME-PMI groups are not tested here because CheckPmePmiFrame has already judged the whole
    // body. For the others the bad count is a total for the frame: a good group does not reset it.
    if (!d.PmePmi && !group.Valid) {
      ++bad;
      continue;
    }
    ++read;
    std::string_view label, data;
    meters::SplitTicField(group.Body, d.Separator, label, data);
    std::string label_text(label);
    TNodRessImportExport_* first = nullptr;
    if (d.Standard) {
      first = NextMatch(d, nullptr, label_text);
      TNodPropIEAddressEuridisXXX* a = first != nullptr ? AddressOf(first) : nullptr;
      std::string_view stamp, value;
      meters::SplitTicField(data, d.Separator, stamp, value);
      // Whether the first field is a time stamp or the value itself depends on the address of the
      // first matching variable. Without a stamp, what follows the first separator is dropped.
      if (a != nullptr && a->Stamped()) {
        a->SetStamp(stamp);
        data = value;
      } else {
        data = stamp;
      }
    } else if (SameText(label_text, "DATE")) {
      label_text = "DATECOUR";
    }
    // Counted after the stamp has been split off, so that it covers only value fields.
    d.FieldsLeft = meters::CountTicFields(data);
    if (d.PmePmi) {
      if (SameText(label_text, "PTCOUR1")) {
        if (d.Period != 0) {
          // A second current period in one frame: the frame is refused.
          d.Period = 0;
          return false;
        }
        d.Period = PeriodNumber(data);
        if (d.Period == kPeriodUnknown) label_text.clear();
      } else if (SameText(label_text, "PTCOUR2")) {
        pme->Record().SecondPeriod = PeriodNumber(data);
      } else if (has_folder) {
        for (int i = 0; i < kPmePmiSlots; ++i) {
          if (!SameText(label_text, PmePmiSlotLabels[i])) continue;
          if (d.Period == 0) {
            // Slot values before the current period: the rest of the frame is dropped.
            stopped = true;
            break;
          }
          d.Present[i] = true;
          d.Values[i] = StrToFloat(data);
          break;
        }
        // The break above leaves only the slot loop; this one ends the frame before the group
        // reaches a variable.
        if (stopped) break;
      }
    }
    if (label_text.empty()) continue;
    if (d.Standard) {
      if (first != nullptr) {
        if (SameText(label_text, "DATE"))
          if (TNodPropIEAddressEuridisXXX* a = AddressOf(first)) data = a->Stamp();
        if (first->InService()) Apply(d, *first, data);
        continue;
      }
    }
    // Set before the search, so the Appli group itself already looks in the injection half; it
    // stays set to the end of the frame.
    if (site->EKind() == meters::kTypeIce4Q && SameText(label_text, "Appli")) d.Injection = true;
    for (TNodRessImportExport_* v = NextMatch(d, nullptr, label_text); v != nullptr && d.FieldsLeft > 0;
         v = NextMatch(d, v, label_text))
      if (v->InService()) Apply(d, *v, data);
  }
  if (read == 0 && !stopped) return false;
  // Absent slots are copied too, as not present and 0, so values of an earlier frame do not linger
  // in the record. A stopped frame, or one without a current period, leaves these fields
  // untouched.
  if (pme != nullptr && d.Period != 0 && !stopped) {
    TPmePmiRecord& r = pme->Record();
    r.NewValues = true;
    r.Period = d.Period;
    for (int i = 0; i < kPmePmiSlots; ++i) {
      r.Present[i] = d.Present[i];
      r.Values[i] = d.Values[i];
    }
  }
  return true;
}
