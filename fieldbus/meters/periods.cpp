/*
 * Gives each tariff period of a meter its own resource, which shows whether the period is current
 * and holds its latest figures. Process compares the meter's frame record with the period's
 * number, sets the raw state, and copies the figures into seven slots when the record is new.
 * Those slots feed the output pins, the child values and the status text, all through the same
 * index. The meter is looked up through the parent folder at each use, and its tariff option
 * decides whether the three injection slots have pins and appear in the texts.
 */
#include "fieldbus/meters/periods.h"

#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/site.h"
#include "fieldbus/meters/texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessPTarifaire, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, kClassIdPeriod, kIconRess, kTextPeriodClass));

namespace {

// The index is the period number kept in Kind, so reordering the entries would change the meaning
// of stored periods. A new code also needs kPeriodLast raised.
constexpr const char* kCodes[kPeriodLast + 1] = {"?",   "P",  "HPH", "HCH", "HPD", "HCD", "HPE",
                                                 "HCE", "JA", "M",   "HH",  "HP",  "HC"};
// The index is both the slot number and the offset from kPeriodWhIn. UpdateOutputPins finds the
// pins by these names, so a renamed entry would no longer match a pin made under the old name.
constexpr const char* kPinNames[7] = {"Wh_In",        "varh_Pos_In",  "varh_Neg_In",     "Wh_Out",
                                      "varh_Pos_Out", "varh_Neg_Out", "Contracted_Power"};

}  // namespace

const char* PeriodCode(int32_t number) {
  return number >= 0 && number <= kPeriodLast ? kCodes[number] : kCodes[0];
}

uint8_t PeriodNumber(std::string_view code) {
  // The cut to seven characters comes before the blanks are trimmed: "HP", five blanks and an "X"
  // becomes "HP" and gives 11.
  code = code.substr(0, 7);
  while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
  // Starts at 1 so that "?" is not accepted as a code. The unknown result, 255, is outside the
  // 0..12 that SetChildValue allows for Kind, so it can't match such a period.
  for (int32_t n = 1; n <= kPeriodLast; ++n)
    if (SameText(code, kCodes[n])) return static_cast<uint8_t>(n);
  return kPeriodUnknown;
}

// Climbs two levels, from period to folder to meter, and answers null when either is absent or the
// upper node is of another class. Callers must test the result.
TNodRessIECptPmePmi* TNodRessPTarifaire::Meter() const {
  TNod* folder = Parent();
  TNod* meter = folder != nullptr ? folder->Parent() : nullptr;
  return meter != nullptr && meter->IsOfClass(ClassTNodRessIECptPmePmi)
             ? static_cast<TNodRessIECptPmePmi*>(meter)
             : nullptr;
}

void TNodRessPTarifaire::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kPeriodKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kPeriodKeyStrEtat, ClassTNodPropVirtualString, kNodDeclared, 0);
    for (int i = 0; i < 7; ++i) {
      if (i >= 3 && i <= 5) continue;  // the injection pins follow the meter's option
      GetOrCreateIOPin(*this, kPeriodWhIn + i, ClassTNodPropIOOutVirtualAnalog, static_cast<int16_t>(i), true,
                       i == 0, kPinNames[i]);
    }
    GetOrCreateIOPin(*this, kPeriodDateExchange, ClassTNodPropIOOutVirtualString, 7, true, false,
                     "DateExchange");
  } else if (stage == kNodStageStart) {
    date_exchange_ = 1;
    // Creation left out the injection pins; this adds them if the meter's option calls for them.
    UpdateOutputPins();
  }
}

// A period without a meter is treated as drawn-only and loses its injection pins. Pins are
// destroyed only if present and made only if missing, so repeated calls do no harm.
void TNodRessPTarifaire::UpdateOutputPins() {
  TNodRessIECptPmePmi* meter = Meter();
  const bool drawn_only = meter == nullptr || meter->OptTarif() == meters::kOptionSoutirage;
  for (int i = 3; i <= 5; ++i) {
    TNod* pin = FindChildByName(kPinNames[i]);
    if (drawn_only) {
      if (pin != nullptr) pin->Destroy();
    } else if (pin == nullptr) {
      GetOrCreateIOPin(*this, kPeriodWhIn + i, ClassTNodPropIOOutVirtualAnalog, static_cast<int16_t>(i), true,
                       false, kPinNames[i]);
    }
  }
}

std::string TNodRessPTarifaire::GetChildName(int32_t id) const {
  switch (id) {
    case kPeriodKind:
      return "Kind";
    case kPeriodKeyStrEtat:
      return "KeyStrEtat";
    default:
      // For example, id 40 gives index 3, "Wh_Out". GetChildValue and SetChildValue use the same
      // offset into slots_.
      if (id >= kPeriodWhIn && id <= kPeriodContractedPower) return kPinNames[id - kPeriodWhIn];
      if (id == kPeriodDateExchange) return "DateExchange";
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessPTarifaire::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kPeriodKind) {
    ValueFromSmall(value, static_cast<int8_t>(kind_));
  } else if (id == kPeriodKeyStrEtat) {
    ValueFromStr(value, key_str_etat_);
  } else if (id >= kPeriodWhIn && id <= kPeriodContractedPower) {
    ValueFromDouble(value, slots_[id - kPeriodWhIn]);
  } else if (id == kPeriodDateExchange) {
    // The date is stored signed; without the test, -1 would turn into 4294967295 in the unsigned
    // conversion.
    ValueFromTime(value, date_exchange_ > 0 ? static_cast<uint32_t>(date_exchange_) : 0);
  } else {
    return TNodRess::GetChildValue(id, value);
  }
  return true;
}

bool TNodRessPTarifaire::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kPeriodKind) {
    StoreChildLongClamped(*this, id, value, kind_, 0, kPeriodLast);
  } else if (id == kPeriodKeyStrEtat) {
    StoreChildTruncated(*this, id, value, key_str_etat_, kPeriodKeyStrMax);
  } else if (id >= kPeriodWhIn && id <= kPeriodContractedPower) {
    StoreChildDouble(*this, id, value, slots_[id - kPeriodWhIn]);
  } else if (id == kPeriodDateExchange) {
    StoreChildTime(*this, id, value, date_exchange_);
  } else {
    return TNodRess::SetChildValue(id, value);
  }
  return true;
}

void TNodRessPTarifaire::Process() {
  TNodRess::Process();
  TNodRessIECptPmePmi* meter = Meter();
  const bool active = meter != nullptr && meter->Record().Period == kind_;
  // Set before the early return, so the state also falls when another period becomes current or
  // the meter is gone.
  SetRawState(active);
  if (!active || !meter->Record().NewValues) return;
  TPmePmiRecord& r = meter->Record();
  // Clearing the flag makes each frame's values be taken once. An inactive period returns before
  // this line and leaves the flag for the matching one; if two periods had the same Kind, only the
  // first processed would get the values.
  r.NewValues = false;
  UpdateLongField(*this, kPeriodDateExchange, meter->DateExchange(), date_exchange_);
  // Slots absent from the frame keep their previous value.
  for (int i = 0; i < 7; ++i)
    if (r.Present[i]) UpdateDoubleField(*this, kPeriodWhIn + i, r.Values[i], slots_[i]);
}

std::string TNodRessPTarifaire::GetStateText() {
  TNodRessIECptPmePmi* meter = Meter();
  const bool injection = meter != nullptr && meter->OptTarif() == meters::kOptionInjection;
  TTemplateArgs args;
  // Argument i stands for the tag ^(i+1). Without the injection option, ^4 to ^6 become empty
  // texts so that a format using them still expands. The default format "^1" shows slot 0 alone.
  for (int i = 0; i < 6; ++i)
    args[i] = i < 3 || injection ? FloatToTextSep(slots_[i], 8, ',', true) : std::string();
  args[6] = FloatToTextSep(slots_[6], 8, ',', true);
  args[7] =
      GetText(meter != nullptr && meter->Record().Period == kind_ ? kTextPeriodActive : kTextPeriodInactive);
  return ExpandTemplate(key_str_etat_, args);
}

void TNodRessPTarifaire::GetKindRecord(TKindRecord& record) {
  TNodRess::GetKindRecord(record);
  // Set after the base call so that the base can't overwrite it.
  record.CategoryText = kTextSystem;
}

void TNodRessPTarifaire::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // Service 41 has the same number as the child id of slot 4, but services and child ids are
  // separate ranges and don't clash.
  if (page.UserLevel >= 3) page.WriteTabById(kTextStatusFormat, this, kPeriodServiceFormat, "", 0);
}

void TNodRessPTarifaire::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextStatusLabel, GetStatusText());
    page.Write("<tr><td colspan=\"2\"><hr></td></tr>");
    page.EndTable();
    return;
  }
  if (service != kPeriodServiceFormat) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  TNodRessIECptPmePmi* meter = Meter();
  const bool injection = meter != nullptr && meter->OptTarif() == meters::kOptionInjection;
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextStatusFormatRow);
  page.WriteChildTextInputRowById(kTextStatusHyperText, kPeriodKeyStrEtat, 70);
  page.WriteSubtitleRowById(kTextAvailableTags);
  // Hidden tags leave gaps and the others keep their numbers: without injection the list is ^1,
  // ^2, ^3, ^7, ^8, matching the arguments in GetStateText. The descriptions need eight
  // consecutive text ids from kTextTag1.
  for (int i = 0; i < 8; ++i) {
    if (i >= 3 && i <= 5 && !injection) continue;
    page.WriteLabelNoteRow("^" + IntToStr(i + 1), GetText(kTextTag1 + static_cast<uint32_t>(i)));
  }
  page.EndTable();
  page.CurrentNode = saved;
}
