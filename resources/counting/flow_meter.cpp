/*
 * Derives a flow from the growth of an index, averaged over periods aligned on the local clock.
 * NodeChanged adds each rise of the input to sum_, and Process turns that sum into per_second_
 * when the clock enters a new period slot. RecomputeFlow then converts the rate to the chosen time
 * unit, applies the limits, stores flow_ and steps the thresholds that give the alarm state. A
 * change that spoils the running measurement only sets restart_, and the next Process call that
 * gets past its start conditions begins again with a shortened first period. The rest edits the
 * settings, confirms a manual restart and draws the sprite.
 */
#include "resources/counting/flow_meter.h"

#include <cmath>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/counting/counter.h"
#include "resources/counting/counting_texts.h"
#include "resources/pins.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"
#include "tree/properties/count_properties.h"

ORVO_NOD_CLASS_DEFINE(TNodRessFlow, TNodRess, NodInfo(kKindBoolean, 692, kIconRess, kTextFlowClass));
ORVO_NOD_CLASS_DEFINE(TNodSpriteFlow, TNodSpriteVAna, NodInfoDefault(kKindBoolean, 0));

namespace {

// Indexed by id - kFlowIn, so the names must stay in the order of the child ids up to
// kFlowWHysteresis.
constexpr const char* kFlowNames[] = {"In",       "Reset",    "Flow",    "Coef",       "Period",
                                      "Unit",     "TimeUnit", "Integer", "Decimal",    "MinLimit",
                                      "MaxLimit", "WMin",     "WMax",    "WHysteresis"};
// Bar graph, tank, gauge and meter: the thermometer is left out.
constexpr uint8_t kFlowSpriteKinds = 0x1B;

}  // namespace

int32_t FlowPeriodSeconds(int8_t period) {
  static constexpr int32_t kSeconds[] = {15, 30, 60, 900, 1800, 3600, 86400};
  // The table is in the order of the period choices. A value outside them gives 60 s, which agrees
  // with FlowPeriodSlot, whose default is the minute.
  return period >= kFlow15Seconds && period <= kFlowDay ? kSeconds[period] : 60;
}

// Process compares the result only with the slot it saw before, so a change of number is what ends
// a period. With quarters, 10:44 is in slot 44 / 15 = 2 and 10:45 in slot 3, so periods end on the
// clock's quarters and not 15 minutes after the start.
int32_t FlowPeriodSlot(int8_t period, int32_t local_secs) {
  const TDateRecord r = SecsToDateRecord(local_secs);
  switch (period) {
    case kFlow15Seconds:
      return r.Second / 15;
    case kFlow30Seconds:
      return r.Second / 30;
    case kFlowQuarter:
      return r.Minute / 15;
    case kFlowHalfHour:
      return r.Minute / 30;
    case kFlowHour:
      return r.Hour;
    case kFlowDay:
      return r.Day;
    default:
      return r.Minute;
  }
}

int32_t FlowTimeUnitFactor(int8_t unit) {
  static constexpr int32_t kFactors[] = {1, 60, 3600, 86400};
  // Multiplies a rate per second: 0.5 per second is 0.5 * 3600 = 1800 per hour. An unknown unit
  // gives 1, in step with the "s" that FlowTimeUnitText returns for it.
  return unit >= kFlowPerSecond && unit <= kFlowPerDay ? kFactors[unit] : 1;
}

const char* FlowTimeUnitText(int8_t unit) {
  static constexpr const char* kTexts[] = {"s", "min", "h", "j"};
  return unit >= kFlowPerSecond && unit <= kFlowPerDay ? kTexts[unit] : "s";
}

void TNodRessFlow::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ActivationText = kTextFlowActivation;
  GetOrCreateIOPin(*this, kFlowIn, ClassTNodPropIOInAnalog, 8, true, true, "In");
  GetOrCreateIOPin(*this, kFlowReset, ClassTNodPropIOInBoolean, 11, true, false, "Reset");
  GetOrCreateIOPin(*this, kFlowFlow, ClassTNodPropIOOutVirtualAnalog, 8, true, true, "Flow");
  DeclareProperty(kFlowCoef, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kFlowPeriod, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kFlowUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kFlowTimeUnit, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kFlowInteger, ClassTNodPropIntegerCount, kNodDeclared, 0);
  if (TNod* decimals = DeclareProperty(kFlowDecimal, ClassTNodPropDecimalCount, kNodDeclared, 0))
    SetAsSmall(*decimals, 1);
  DeclareProperty(kFlowMinLimit, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kFlowMaxLimit, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kFlowWMin, ClassTNodPropVirtualDouble, kNodDeclared | kNodMarked, 0);
  DeclareProperty(kFlowWMax, ClassTNodPropVirtualDouble, kNodDeclared | kNodMarked, 0);
  DeclareProperty(kFlowWHysteresis, ClassTNodPropVirtualDouble, kNodDeclared | 0x08, 0);
}

std::string TNodRessFlow::GetChildName(int32_t id) const {
  if (id >= kFlowIn && id <= kFlowWHysteresis) return kFlowNames[id - kFlowIn];
  return TNodRess::GetChildName(id);
}

bool TNodRessFlow::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kFlowFlow:
      ValueFromDouble(value, flow_);
      return true;
    case kFlowCoef:
      ValueFromDouble(value, coef_);
      return true;
    case kFlowPeriod:
      ValueFromSmall(value, period_);
      return true;
    case kFlowUnit:
      ValueFromStr(value, unit_);
      return true;
    case kFlowTimeUnit:
      ValueFromSmall(value, time_unit_);
      return true;
    case kFlowMinLimit:
      ValueFromDouble(value, min_limit_);
      return true;
    case kFlowMaxLimit:
      ValueFromDouble(value, max_limit_);
      return true;
    case kFlowWMin:
      ValueFromDouble(value, thresholds_.Low);
      return true;
    case kFlowWMax:
      ValueFromDouble(value, thresholds_.High);
      return true;
    case kFlowWHysteresis:
      ValueFromDouble(value, thresholds_.Hysteresis);
      return true;
    default:
      // In, Reset and the two digit counts have no field in this class and are left to the base
      // class.
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessFlow::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kFlowFlow:
      return true;  // computed only
    case kFlowCoef: {
      // 0 would make every flow 0: a 0 (or a value that is not a number) received is ignored.
      const double x = ValueAsDouble(value);
      if (x == 0 || !std::isfinite(x)) return true;
      // Negative factors are accepted; they turn a rising index into a negative flow, before the
      // limits are applied.
      StoreCountingDouble(*this, id, value, coef_, -kCptMax, kCptMax);
      return true;
    }
    case kFlowPeriod:
      StoreChildSmallClamped(*this, id, value, period_, kFlow15Seconds, kFlowDay);
      return true;
    case kFlowUnit:
      StoreChildTruncated(*this, id, value, unit_, kFlowUnitMax);
      return true;
    case kFlowTimeUnit:
      StoreChildSmallClamped(*this, id, value, time_unit_, kFlowPerSecond, kFlowPerDay);
      return true;
    case kFlowMinLimit:
      StoreCountingDouble(*this, id, value, min_limit_, 0, kCptMax);
      return true;
    case kFlowMaxLimit:
      StoreCountingDouble(*this, id, value, max_limit_, 0, kCptMax);
      return true;
    case kFlowWMin:
      StoreCountingDouble(*this, id, value, thresholds_.Low, -kCptMax, kCptMax);
      return true;
    case kFlowWMax:
      StoreCountingDouble(*this, id, value, thresholds_.High, -kCptMax, kCptMax);
      return true;
    case kFlowWHysteresis:
      StoreCountingDouble(*this, id, value, thresholds_.Hysteresis, 0, kCptMax);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessFlow::NodeChanged(TNod* node) {
  // Only direct children are handled here. The cases that return keep the change from the base
  // class, while other ids break out of the switch and reach it.
  if (node != nullptr && node->Parent() == this && node != this) {
    switch (node->Id()) {
      case kFlowIn: {
        const double x = GetAsDouble(*node);
        if (std::isnan(x)) return;  // the last good index stays the previous one
        // Only rises are added. With 980, 5, 12 the drop adds nothing, 5 becomes the reference and
        // the last reading adds 7. Until Process has set started_, readings only move the
        // reference, so the jump to the first real index is not taken as consumption.
        if (started_ && x > previous_) sum_ += x - previous_;
        previous_ = x;
        return;
      }
      case kFlowReset:
        // Must come before RecomputeFlow, which derives the flow from it. This runs when Reset
        // goes on and again when it goes off; Process does nothing in between, so the new
        // measurement begins after the release.
        per_second_ = 0;
        RecomputeFlow();
        restart_ = true;
        return;
      case kFlowCoef:
      case kFlowPeriod:
        // The sum is multiplied by Coef only at the end of a period, so a new Coef would also
        // apply to what was counted before it. Slot numbers of two different periods cannot be
        // compared either, hence a fresh start in both cases.
        restart_ = true;
        return;
      case kFlowTimeUnit:
        // The rate is kept per second, so a new unit only needs a new conversion and the
        // measurement goes on.
        RecomputeFlow();
        return;
      case kFlowMinLimit:
      case kFlowMaxLimit:
        // Keeps Min <= Max for the clamp in RecomputeFlow by moving Max, whichever of the two was
        // edited: Min 10 with Max 4 gives Max 10. The two are then equal, so a further pass
        // through this test changes nothing.
        if (max_limit_ < min_limit_) {
          max_limit_ = min_limit_;
          ChildChanged(kFlowMaxLimit);
        }
        RecomputeFlow();
        return;
      case kFlowWMin:
      case kFlowWMax:
      case kFlowWHysteresis:
        StepThresholds();
        return;
      default:
        break;
    }
  }
  TNodRess::NodeChanged(node);
}

void TNodRessFlow::StepThresholds() {
  // The thresholds are compared with the flow as shown, after unit conversion and limits. Going
  // from seconds to hours multiplies the flow by 3600 but leaves WMin and WMax as they were.
  SetRawState(HysteresisUpdate(thresholds_, flow_));
}

void TNodRessFlow::RecomputeFlow() {
  double flow = per_second_ * FlowTimeUnitFactor(time_unit_);
  // Both limits at 0 mean no limiting. Otherwise the clamp also applies to a flow at rest: with
  // limits 5 and 50, a rate of 0 is shown as 5.
  if (min_limit_ != 0 || max_limit_ != 0) flow = ClampFloat(flow, min_limit_, max_limit_);
  // StepThresholds reads flow_, so the new flow is stored first.
  UpdateDoubleField(*this, kFlowFlow, flow, flow_);
  StepThresholds();
}

void TNodRessFlow::Process() {
  // Nothing is consumed here: a pending restart_ waits until the uptime is reached and Reset is
  // off.
  if (GetUptime() < kFlowStartUptime || GetChildBoolean(*this, kFlowReset)) return;
  started_ = true;
  const int32_t now = NowLocal();
  const int32_t slot = FlowPeriodSlot(period_, now);
  if (restart_) {
    restart_ = false;
    // A restart usually falls inside a slot, so the first period is shorter than the nominal one.
    // partial_ makes its end divide by the time really elapsed since restart_time_.
    partial_ = true;
    restart_time_ = now;
    slot_ = slot;
    sum_ = 0;
    const double x = GetChildDouble(*this, kFlowIn);
    // Takes the present index as the reference, so that only later growth counts. If it cannot be
    // read, the last good one is kept.
    if (!std::isnan(x)) previous_ = x;
    per_second_ = 0;
    RecomputeFlow();
    return;
  }
  // Within a slot the flow keeps the value computed at the end of the period before.
  if (slot == slot_) return;
  slot_ = slot;
  if (partial_) {
    partial_ = false;
    const int32_t elapsed = now - restart_time_;
    // Restarted at 10:07:00 with quarters, the period ends at 10:15:00 after 480 s; a sum of 24
    // with Coef 10 gives 240 / 480 = 0.5 per second. The test avoids a division by zero, and a
    // negative time if the clock was set back.
    per_second_ = elapsed > 0 ? sum_ * coef_ / elapsed : 0;
  } else {
    // Later periods are divided by their nominal length: with quarters, a sum of 90 and Coef 10
    // gives 900 / 900 = 1 per second.
    per_second_ = sum_ * coef_ / FlowPeriodSeconds(period_);
  }
  RecomputeFlow();
  // The next period starts from nothing; without this the same volume would be counted again in
  // it.
  sum_ = 0;
}

std::string TNodRessFlow::GetStateText() {
  return FloatToStrFixed(flow_, GetChildSmall(*this, kFlowInteger), GetChildSmall(*this, kFlowDecimal)) +
         " " + unit_ + "/" + FlowTimeUnitText(time_unit_);
}

// ---- sprite and kind

const TNodClass* TNodRessFlow::GetSpriteClass() const {
  return &ClassTNodSpriteFlow;
}

void TNodRessFlow::WriteSprite(THTMLBuffer& page) {
  TNodSprite* sprite = Sprite();
  // Tested against the analog sprite class from which TNodSpriteFlow derives, so a plain analog
  // sprite is drawn too.
  if (sprite == nullptr || !NodClassInherits(&sprite->Class(), ClassTNodSpriteVAna)) return;
  TAnalogSpriteValue value;
  value.IntegerDigits = GetChildSmall(*this, kFlowInteger);
  value.Decimals = GetChildSmall(*this, kFlowDecimal);
  value.Alarm = HysteresisUpdate(thresholds_, flow_);
  const std::string unit = unit_ + "/" + FlowTimeUnitText(time_unit_);
  value.Unit = unit;
  value.Thresholds = thresholds_;
  value.Minimum = min_limit_;
  value.Maximum = max_limit_;
  value.Value = flow_;
  RenderAnalogValueSprite(page, *static_cast<TNodSpriteVAna*>(sprite), value, false);
}

void TNodRessFlow::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextCountingCategory;
}

void TNodSpriteFlow::HandleStage(uint8_t stage) {
  TNodSpriteVAna::HandleStage(stage);
  // Set after the base class has gone through its own Create stage. SetChildValue below relies on
  // this mask.
  if (stage == kNodStageCreate) SetAllowedKinds(kFlowSpriteKinds);
}

bool TNodSpriteFlow::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kSpriteVAnaValue) {
    const int32_t kind = ValueAsLong(value);
    // The range is tested before the shift, which is undefined for a negative or too large count.
    // With the mask 0x1B, kind 2 gives 0x1B & 4 = 0 and is dropped, while kinds 0, 1, 3 and 4 have
    // their bit set. True is returned for a refused kind too, so the write ends here.
    if (kind < 0 || kind > kSpriteAnaMeter || (AllowedKinds() & (1u << kind)) == 0) return true;
  }
  return TNodSpriteVAna::SetChildValue(id, value);
}

// ---- pages

void TNodRessFlow::AddPageTabs(THTMLBuffer& page, int32_t service) {
  if (page.UserLevel >= 3) page.WriteTabById(kTextCountingParameters, this, kFlowServiceParameters, "", 0);
  TNodRess::AddPageTabs(page, service);
}

void TNodRessFlow::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextCountingState), GetStatusText());
      page.WriteHrRow();
      if (PageMayEdit(page)) {
        page.WriteSubtitleRowById(kTextCptInitTab);
        page.BeginLabelRow("");
        // Opens the confirmation in a sub-window; the restart itself waits for the answer handled
        // in HandlePageAction.
        page.WritePopupButton(this, kFlowServiceConfirm, "", "FlowInit", GetText(kTextFlowInitialise), 400,
                              100, 0);
        page.EndLabelRow();
      }
      page.EndTable();
      return;
    case kFlowServiceParameters:
      if (page.UserLevel >= 3) WriteParametersTab(page, PageMayInstall(page));
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

bool TNodRessFlow::HandlePageAction(THTMLBuffer& page, int32_t service) {
  // The same service is used twice: the first request has no posted action and gets the question,
  // the second comes from its Yes button. The right to edit is tested on both, whatever page led
  // here.
  if (service != kFlowServiceConfirm || !PageMayEdit(page)) return TNodRess::HandlePageAction(page, service);
  if (page.PostedActions) {
    // "Oui": the measurement restarts and the page under the sub-window shows it.
    RequestRestart();
    page.Clear(true);
    page.BeginPage("", 0, false, 3);
    page.AddLoadScript("ZEL.H.reload(parent);");
    return true;
  }
  WriteConfirmation(page);
  return true;
}

namespace {

// A select of the child among the choices given by their first text id.
void WriteFlowChoiceRow(THTMLBuffer& page, TNod& owner, uint32_t caption, int32_t id, uint32_t first_text,
                        int count, int current, bool editable, bool open_row) {
  std::string choices;
  for (int k = 0; k < count; ++k) {
    if (!choices.empty()) choices += '|';
    if (k == current) choices += '#';
    // The texts of the choices must have consecutive ids in the order of the values: choice 2
    // takes first_text + 2.
    choices += IntToStr(k) + "=" + GetText(first_text + static_cast<uint32_t>(k));
  }
  if (open_row) page.BeginLabelRow(GetText(caption));
  if (editable) {
    page.WriteNodeChoiceSelect(choices, 0, owner.ChildById(id));
  } else if (current >= 0 && current < count) {
    page.WriteEscaped(GetText(first_text + static_cast<uint32_t>(current)));
  }
  if (open_row) page.EndLabelRow();
}

}  // namespace

void TNodRessFlow::WriteParametersTab(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  WriteChildInputRow(page, *this, kTextCptCoef, kFlowCoef, editable);
  // The 7 must stay equal to the number of periods in FlowPeriodSeconds, as must the 4 of the time
  // units below with FlowTimeUnitFactor.
  WriteFlowChoiceRow(page, *this, kTextFlowPeriodRow, kFlowPeriod, kTextFlowPeriod0, 7, period_, editable,
                     true);
  WriteChildInputRow(page, *this, kTextFlowVolumeUnit, kFlowUnit, editable);
  WriteFlowChoiceRow(page, *this, kTextFlowTimeUnitRow, kFlowTimeUnit, kTextFlowTimeUnit0, 4, time_unit_,
                     editable, true);
  WriteChildInputRow(page, *this, kTextCountingIntegers, kFlowInteger, editable);
  WriteChildInputRow(page, *this, kTextCountingDecimals, kFlowDecimal, editable);
  WriteChildInputRow(page, *this, kTextFlowLimits, kFlowMinLimit, editable);
  WriteChildInputRow(page, *this, kTextFlowMaximum, kFlowMaxLimit, editable);
  page.EndTable();
}

void TNodRessFlow::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextFlowWMin, kFlowWMin, editable);
  WriteChildInputRow(page, *this, kTextFlowMaximum, kFlowWMax, editable);
  WriteChildInputRow(page, *this, kTextFlowHysteresis, kFlowWHysteresis, editable);
  TNodRess::WriteWitnessDelayRows(page, editable);
}

void TNodRessFlow::WriteConfirmation(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPlainForm(GetText(kTextFlowConfirmation), this, kFlowServiceConfirm, 0, false, false);
  page.Write("<div style=\"text-align:center;font-weight:bold;\">");
  page.WriteEscaped(GetText(kTextFlowQuestion));
  page.Write("</div><div style=\"text-align:center;\">");
  // Yes posts back to kFlowServiceConfirm and so reaches the restart. No only runs a script in the
  // window, so the measurement carries on untouched.
  page.WriteSubmitButton(kFlowButtonYes, GetText(kTextFlowYes));
  page.WriteScriptButton("WThisWinDoClose();", GetText(kTextFlowNo), 0, "");
  page.Write("</div>");
}
