/*
 * Turns the figures of a production unit into the description and state records for the data
 * center, and carries command texts the other way. SetDescriptionValues and SyncValues keep
 * private copies of the unit's settings and live values, and the two Write methods build their
 * records from these copies. ApplyCommand stores an incoming text in the planned table entry as a
 * length byte and characters; a later SyncValues hands it to the caller once NextDueCommand
 * reports entry 1.
 */
#include "energy/production/unit_commands.h"

#include <algorithm>
#include <vector>

#include "energy/production/production_texts.h"
#include "energy/production/production_unit.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "resources/store/zca_store.h"

ORVO_NOD_CLASS_DEFINE(TNodPTC_UnitOfProd, TNodPTC, NodInfo(kKindBoolean, 726, kNodDefaultIcon, 929110));

namespace {

constexpr size_t kUPCommandElement = kUPCommandTextMax + 1;  // a length byte and the text

std::string TwoDecimals(double x) {
  return FloatToTextSep(x, 2, '.', false);
}

// The nine phase texts, each followed by "|".
std::string PhaseList() {
  std::string out;
  for (uint8_t p = kUPPhaseBoot; p <= kUPPhaseAskStop; ++p) out += TNodRessUP::PhaseText(p) + "|";
  return out;
}

std::string ModeList() {
  std::string out;
  for (uint8_t m = kUPModeStop; m <= kUPModeWork; ++m) out += UPModeText(m) + "|";
  return out;
}

}  // namespace

void TNodPTC_UnitOfProd::SetUpCommands() {
  SetEntryCount(1);
  SetKind(kPTCKindUnitOfProd, kUPCommandElement, 0);
}

void TNodPTC_UnitOfProd::SetDescriptionValues(const TUPDescription& d) {
  DescribeText(title_, "", kUPCommandTextMax, false);
  // The fields are compared one by one, so a repeated call with the same settings does not mark
  // the node modified. A field added to TUPDescription has to join this test.
  if (d.PowerUnit != description_.PowerUnit || d.Shedding != description_.Shedding ||
      d.PowerCapacity != description_.PowerCapacity || d.RunTimeMin != description_.RunTimeMin ||
      d.DelayPreheat != description_.DelayPreheat || d.StoreCustomer != description_.StoreCustomer) {
    description_ = d;
    MarkModified();
  }
  UpdateActiveBit();
}

void TNodPTC_UnitOfProd::WriteCommandList(std::string& out) {
  // The first seven lines stand in the same order as the seven fields of WriteCommandState, so a
  // value moved or added among them has to change there too. The other four are settings without a
  // state field.
  const TUPMirror& m = mirror_;
  AppendDescriptionLine(out, IntToStr(m.Phase), PTCUnit(0, 4, 8), PhaseList());
  AppendDescriptionLine(out, TimeToShortText(m.PhaseTime), PTCTimeUnit(), "");
  AppendDescriptionLine(out, TwoDecimals(m.InstantPower), description_.PowerUnit, "");
  // The pair of texts follows the Shedding setting, and the text for 0 comes before the one for 1,
  // matching the digit sent for Coupling.
  const uint32_t off = description_.Shedding ? kTextUPDecoupled : kTextUPNotCoupled;
  const uint32_t on = description_.Shedding ? kTextUPNotDecoupled : kTextUPCoupled;
  AppendDescriptionLine(out, m.Coupling ? "1" : "0", PTCUnit(0, 4, 0), GetText(off) + "|" + GetText(on));
  AppendDescriptionLine(out, m.Sequence, PTCUnit(0, 1, 0), ModeList());
  AppendDescriptionLine(out, TimeToShortText(m.SeqDate), PTCTimeUnit(), "");
  AppendDescriptionLine(out, "", PTCUnit(0, 6, 0), ModeList());
  AppendDescriptionLine(out, TwoDecimals(description_.PowerCapacity), PTCUnit(0, 2, 136), "");
  AppendDescriptionLine(out, IntToStr(description_.RunTimeMin), PTCUnit(0, 2, 55), "");
  AppendDescriptionLine(out, IntToStr(description_.DelayPreheat), PTCUnit(0, 2, 55), "");
  const std::string identity =
      description_.StoreCustomer > 0 ? CustomerCodeText(description_.StoreCustomer) : "";
  AppendDescriptionLine(out, identity, PTCUnit(0, 2, 0), "");
}

void TNodPTC_UnitOfProd::WriteCommandState(std::string& out) {
  const TUPMirror& m = mirror_;
  AppendRecordField(out, IntToStr(m.Phase));
  AppendRecordField(out, TimeToShortText(m.PhaseTime));
  AppendRecordField(out, TwoDecimals(m.InstantPower));
  AppendRecordField(out, m.Coupling ? "1" : "0");
  AppendRecordField(out, m.Sequence);
  AppendRecordField(out, TimeToShortText(m.SeqDate));
  AppendRecordEmpty(out);
}

int TNodPTC_UnitOfProd::ApplyCommand(int32_t time, int32_t number, std::string_view body) {
  const std::vector<std::string> fields = ReadRecordFields(body);
  if (fields.size() < 8) return kPTCRefused;
  int entry = 0;
  const int result = PlanCommand(time, number, entry);
  if (result != kPTCPlanned) return result;
  uint8_t* value = EntryValue(entry);
  if (value == nullptr) return kPTCRefused;
  // The cut to 255 lets the length fit the single byte in front, and clearing the whole element
  // leaves no tail of a longer earlier text. The text ab is stored as 2, a, b and then 253 zeros.
  const std::string text = CutText(fields[7], kUPCommandTextMax);
  std::fill(value, value + kUPCommandElement, 0);
  value[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), value + 1);
  return result;
}

std::string TNodPTC_UnitOfProd::CommandText() const {
  const uint8_t* value = EntryValue(1);
  if (value == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(value + 1), std::min<size_t>(value[0], kUPCommandTextMax));
}

bool TNodPTC_UnitOfProd::SyncValues(const TUPMirror& next, std::string& command, int32_t& origin) {
  StoreQuality(next.Quality);
  // Quality is copied without counting as a change, so a new quality alone does not renew the
  // state stamp.
  mirror_.Quality = next.Quality;
  bool changed = false;
  if (next.Phase != mirror_.Phase || next.PhaseTime != mirror_.PhaseTime) {
    mirror_.Phase = next.Phase;
    mirror_.PhaseTime = next.PhaseTime;
    changed = true;
  }
  if (next.InstantPower != mirror_.InstantPower) {
    mirror_.InstantPower = next.InstantPower;
    changed = true;
  }
  if (next.Coupling != mirror_.Coupling) {
    mirror_.Coupling = next.Coupling;
    changed = true;
  }
  // The date stands for the sequence: a text that differs under an unchanged date is not copied.
  if (next.SeqDate != mirror_.SeqDate) {
    mirror_.Sequence = CutText(next.Sequence, kUPCommandTextMax);
    mirror_.SeqDate = next.SeqDate;
    changed = true;
  }
  if (changed) MarkStateChanged();
  origin = EntryNumber(1);
  if (NextDueCommand() != 1) return false;
  command = CommandText();
  return true;
}
