/*
 * A seconds counter resource with its settings page and its picture on a plan. Process is the
 * heart: on each pass it reads the input pins, moves the count by the uptime elapsed since the
 * last pass, then publishes the count, its text and the on/off state. The page, the remote texts
 * and the child setters only change the set point, the modes, the count or the Input pin, and the
 * next pass works from them. The sprite holds display settings only; WriteSprite hands it the live
 * count and pin states at each drawing.
 */
#include "resources/counting/chronometer.h"

#include <cmath>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/counting/counter.h"
#include "resources/counting/counting_texts.h"
#include "resources/pins.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"
#include "resources/sprite_common.h"

ORVO_NOD_CLASS_DEFINE(TNodRessChrono, TNodRess, NodInfo(kKindBoolean, 308, kIconRess, kTextChronoClass));
ORVO_NOD_CLASS_DEFINE(TNodSpriteChrono, TNodSprite, NodInfoDefault(0, 0));

namespace {

// Indexed by child id minus kChronoTrueStr, so the order here must follow the ids without a gap up
// to kChronoOutput.
constexpr const char* kChronoNames[] = {"TrueStr",   "FalseStr", "SetPoint", "Modulo", "TimeMode", "Input",
                                        "Countdown", "Set",      "Clear",    "Hold",   "Value",    "Output"};

// The sprite's children come from this table alone: declaring, naming, reading and storing them
// all go through settings_, which is built on it.
constexpr TSpriteSetting kChronoSpriteSettings[] = {
    {kSpriteChronoState, "State", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteChronoValue, "Value", kSpriteSettingSmall, 0, kSpriteChronoLastKind, 0, nullptr},
    {kSpriteChronoInteger, "Integer", kSpriteSettingSmall, 0, 14, 5, nullptr},
    {kSpriteChronoDirection, "Direction", kSpriteSettingBoolean, 0, 1, 0, nullptr},
};

// The time format of display kinds 1..7 (and 8..14): "Sec"", HHHHHH, HH:MM, HHHHHH:MM', HH:MM:SS,
// HHHHHH:MM'SS", JJJJ.HH:MM'SS".
constexpr int8_t kChronoKindFormats[] = {13, 15, 5, 16, 6, 17, 12};

// Kinds above kSpriteChronoLastDigitKind reuse the same formats in segment digits: kind 10 becomes
// 3 and gives format 5, as kind 3 does. A kind below 1 is read as 1, which keeps the index inside
// the table.
int8_t KindFormat(int8_t kind) {
  const int k = kind > kSpriteChronoLastDigitKind ? kind - kSpriteChronoLastDigitKind : kind;
  return kChronoKindFormats[(k < 1 ? 1 : k) - 1];
}

// The caption of a display kind.
std::string KindLabel(int8_t kind) {
  // Tested first because this kind has no time format of its own; KindFormat would answer the one
  // of kind 1.
  if (kind == kSpriteChronoSecondCounter) return GetText(kTextChronoSecondCounter);
  const int8_t format = KindFormat(kind);
  std::string label = format == 13 ? GetText(kTextChronoSec) : DateFormatText(format);
  if (kind > kSpriteChronoLastDigitKind) label += GetText(kTextChronoSegments);
  return label;
}

}  // namespace

// One conversion serves the Output pin, the state text and the sprite, so the same count and mode
// read alike in each; the cut keeps the text within the limit Output is stored with.
std::string ChronoText(int32_t count, int8_t mode) {
  return CutText(FormatSecs(count, mode), kChronoTextMax);
}

void TNodRessChrono::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  // The default texts and the children are set up at creation only; later stages must not put the
  // default texts back over stored ones.
  if (stage != kNodStageCreate) return;
  ActivationText = kTextCptActivation;
  true_str_ = GetText(kTextChronoOn);
  false_str_ = GetText(kTextChronoOff);
  DeclareProperty(kChronoTrueStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kChronoFalseStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kChronoSetPoint, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kChronoModulo, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kChronoTimeMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kChronoInput, ClassTNodPropIOInBoolean, 6, true, true, "Input");
  GetOrCreateIOPin(*this, kChronoCountdown, ClassTNodPropIOInBoolean, 9, true, false, "Countdown");
  GetOrCreateIOPin(*this, kChronoSet, ClassTNodPropIOInBoolean, 12, true, false, "Set");
  GetOrCreateIOPin(*this, kChronoClear, ClassTNodPropIOInBoolean, 15, true, false, "Clear");
  GetOrCreateIOPin(*this, kChronoHold, ClassTNodPropIOInBoolean, 18, true, false, "Hold");
  GetOrCreateIOPin(*this, kChronoValue, ClassTNodPropIOOutVirtualAnalog, 6, true, true, "Value");
  // The count as text: a text pin, so that what is linked to it reads the text.
  GetOrCreateIOPin(*this, kChronoOutput, ClassTNodPropIOOutVirtualString, 12, true, false, "Output");
}

std::string TNodRessChrono::GetChildName(int32_t id) const {
  if (id >= kChronoTrueStr && id <= kChronoOutput) return kChronoNames[id - kChronoTrueStr];
  return TNodRess::GetChildName(id);
}

// Value and Output answer the fields Process last stored, so reading them computes nothing. The
// input pins are not handled here and go to the base class.
bool TNodRessChrono::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kChronoTrueStr:
      ValueFromStr(value, true_str_);
      return true;
    case kChronoFalseStr:
      ValueFromStr(value, false_str_);
      return true;
    case kChronoSetPoint:
      ValueFromLong(value, set_point_);
      return true;
    case kChronoModulo:
      ValueFromBool(value, modulo_);
      return true;
    case kChronoTimeMode:
      ValueFromSmall(value, time_mode_);
      return true;
    case kChronoValue:
      ValueFromDouble(value, value_);
      return true;
    case kChronoOutput:
      ValueFromStr(value, output_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessChrono::GetChildRange(int32_t id, TChildRange& range) const {
  // The same bounds as the clamp in SetChildValue; change both together.
  static constexpr TChildRangeRow kRanges[] = {
      {kChronoSetPoint, 0, kChronoMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRess::GetChildRange(id, range);
}

bool TNodRessChrono::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kChronoTrueStr:
      StoreChildTruncated(*this, id, value, true_str_, kChronoTextMax);
      return true;
    case kChronoFalseStr:
      StoreChildTruncated(*this, id, value, false_str_, kChronoTextMax);
      return true;
    case kChronoSetPoint:
      // The lower bound 0 matters beyond display: Process divides by set point + 1, which
      // therefore is at least 1.
      StoreChildLongClamped(*this, id, value, set_point_, 0, kChronoMax);
      return true;
    case kChronoModulo:
      StoreChildBoolean(*this, id, value, modulo_);
      return true;
    case kChronoTimeMode:
      StoreChildSmallClamped(*this, id, value, time_mode_, 0, 20);
      return true;
    case kChronoValue: {
      // The count can be written from outside. The clamp comes before the cast, so the conversion
      // to 32 bits stays in range, and the cast drops decimals: 12.9 is stored as 12.
      const double x = ValueAsDouble(value);
      if (std::isnan(x)) return true;  // a NaN received leaves the count as it was
      UpdateLongField(*this, id, static_cast<int32_t>(ClampFloat(x, 0, kChronoMax)), value_);
      return true;
    }
    case kChronoOutput:
      // The write is reported as handled, so it does not reach the base class, and the text stays
      // as it was.
      return true;  // computed from the count
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// Clear wins over Set, and Set over Input. Each branch brings last_update_ up to now, so the next
// counting pass adds only the time since this one.
void TNodRessChrono::Process() {
  const int32_t now = GetUptime();
  // 64 bits, so that adding the elapsed time near the top of the 32-bit range cannot overflow
  // before the limits below are applied.
  int64_t v = value_;
  bool wrapped = false;
  if (GetChildBoolean(*this, kChronoClear)) {
    v = 0;
    last_update_ = now;
  } else if (GetChildBoolean(*this, kChronoSet)) {
    v = set_point_;
    last_update_ = now;
  } else if (GetChildBoolean(*this, kChronoInput)) {
    // Several passes within the same uptime second add nothing.
    if (now != last_update_) {
      // If the uptime is behind the stored mark, the pass counts as one second instead of a
      // negative time.
      if (now < last_update_) last_update_ = now - 1;
      const int64_t elapsed = now - last_update_;
      // With modulo the count runs through 0..set point, both included, hence one more value than
      // the set point.
      const int64_t cycle = static_cast<int64_t>(set_point_) + 1;
      if (GetChildBoolean(*this, kChronoCountdown)) {
        v -= elapsed;
        if (v < 0 && modulo_) {
          // The remainder of a negative number is negative in C++, so the cycle is added back.
          // With set point 9, a count of 2 and 5 s elapsed: -3 % 10 = -3, plus 10 gives 7.
          v = ((v % cycle) + cycle) % cycle;
          wrapped = true;
        }
        // Without modulo a countdown stops at 0.
        if (v < 0) v = 0;
      } else {
        v += elapsed;
        if (modulo_ && v > set_point_) {
          // With set point 59, a count of 58 and 3 s elapsed: 61 % 60 = 1.
          v %= cycle;
          wrapped = true;
        }
        if (v > kChronoMax) v = kChronoMax;
      }
      last_update_ = now;
    }
  } else {
    last_update_ = now;  // time spent stopped is never counted
  }
  // The count is stored first, whatever Hold says; Hold freezes only the Output text while the
  // count runs on.
  if (UpdateLongField(*this, kChronoValue, static_cast<int32_t>(v), value_) &&
      !GetChildBoolean(*this, kChronoHold))
    UpdateStringField(*this, kChronoOutput, ChronoText(value_, time_mode_), output_, kChronoTextMax);
  // A wrap can jump over the set point, as from 58 to 1 with set point 59; the flag still turns
  // the state on for that pass. Without a wrap the state lasts as long as the count is at or above
  // the set point.
  SetRawState(value_ >= set_point_ || wrapped);
}

std::string TNodRessChrono::GetStateText() {
  return (GetChildBoolean(*this, kChronoInput) ? true_str_ : false_str_) + " " +
         ChronoText(value_, time_mode_);
}

std::string TNodRessChrono::GetShortStatus() {
  // The parts fill the 16 characters exactly, 5 + 1 + 10: a count of 75 reads "Sec. :0000000075".
  return CutText(PadRight("Sec.", 5) + ":" + IntToZeroFilled(value_, 10), 16);
}

char TNodRessChrono::GetStateChar() {
  // Follows Input alone: it stays 'C' while Clear or Set holds the count.
  return GetChildBoolean(*this, kChronoInput) ? 'C' : 'c';
}

void TNodRessChrono::SetFromRemoteText(std::string_view text) {
  auto* pin = static_cast<TNodPropIOIn*>(ChildByIdOfClass(kChronoInput, ClassTNodPropIOIn));
  // A linked Input belongs to its source, so a remote text is ignored then.
  if (pin == nullptr || pin->IsLinked()) return;
  // Any text with another first character, and an empty one too, switches Input off.
  SetAsBoolean(*pin, text.starts_with('1') || text.starts_with('A') || text.starts_with('a'));
}

void TNodRessChrono::SetValueFromText(std::string_view text) {
  double x = 0;
  // Text that does not read as a number leaves the count alone; decimals are dropped, so 12.7
  // becomes 12.
  if (ReadCountingNumber(text, x)) SetChildDouble(*this, kChronoValue, std::trunc(x));
}

const TNodClass* TNodRessChrono::GetSpriteClass() const {
  return &ClassTNodSpriteChrono;
}

void TNodRessChrono::WriteSprite(THTMLBuffer& page) {
  TNodSprite* sprite = Sprite();
  // The class test must come before the cast below, since the attached sprite may be absent or of
  // another class.
  if (sprite == nullptr || !NodClassInherits(&sprite->Class(), ClassTNodSpriteChrono)) return;
  TChronoSpriteState state;
  state.Input = GetChildBoolean(*this, kChronoInput);
  state.Countdown = GetChildBoolean(*this, kChronoCountdown);
  state.Clear = GetChildBoolean(*this, kChronoClear);
  state.Set = GetChildBoolean(*this, kChronoSet);
  RenderChronoSprite(page, *static_cast<TNodSpriteChrono*>(sprite), value_, state);
}

void TNodRessChrono::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextCountingCategory;
}

// ---- pages

void TNodRessChrono::AddPageTabs(THTMLBuffer& page, int32_t service) {
  if (page.UserLevel >= 3) page.WriteTabById(kTextCountingParameters, this, kChronoServiceParameters, "", 0);
  TNodRess::AddPageTabs(page, service);
}

void TNodRessChrono::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRow(GetText(kTextCountingState), GetStatusText());
    page.WriteHrRow();
    page.EndTable();
    return;
  }
  if (service != kChronoServiceParameters) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  // The tab is offered from level 3 up; the body repeats the test because the service can be asked
  // for without the tab.
  if (page.UserLevel < 3) return;
  const bool editable = PageMayInstall(page);
  page.BeginTableRightColWide();
  std::string choices;
  // Entries are joined by '|', and '#' marks the current one: modes 5 and 6 with 6 in use give
  // "5=...|#6=...".
  for (int8_t mode : kChronoTimeModes) {
    if (!choices.empty()) choices += '|';
    if (mode == time_mode_) choices += '#';
    choices += IntToStr(mode) + "=" + DateFormatText(mode);
  }
  page.BeginLabelRow(GetText(kTextChronoFormat));
  if (editable) {
    page.WriteNodeChoiceSelect(choices, 0, ChildById(kChronoTimeMode));
  } else {
    page.WriteEscaped(DateFormatText(time_mode_));
  }
  page.EndLabelRow();
  WriteChildInputRow(page, *this, kTextChronoSetPoint, kChronoSetPoint, editable);
  page.WriteLabelCheckBoxRow(GetText(kTextChronoModulo), editable, ChildById(kChronoModulo));
  page.EndTable();
}

// ---- the sprite

TNodSpriteChrono::TNodSpriteChrono() : settings_(kChronoSpriteSettings) {}

void TNodSpriteChrono::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteChrono::GetChildName(int32_t id) const {
  std::string name;
  // Name fills the local text before the choice is made; ids outside the settings table go to the
  // base class.
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteChrono::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteChrono::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

void TNodSpriteChrono::WriteSettingsRows(THTMLBuffer& page) {
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteResourceStatus), kSpriteChronoState);
  std::string choices;
  for (int8_t kind = 0; kind <= kSpriteChronoLastKind; ++kind) {
    if (!choices.empty()) choices += '|';
    if (kind == Kind()) choices += '#';
    choices += IntToStr(kind) + "=" + KindLabel(kind);
  }
  WriteSpriteSelectRow(page, *this, kTextChronoSpriteValue, kSpriteChronoValue, choices);
  // The number of digits is used by the plain seconds counter only, so its row appears for that
  // kind alone.
  if (Kind() == kSpriteChronoSecondCounter)
    page.WriteChildRowById(static_cast<int32_t>(kTextCountingIntegers), kSpriteChronoInteger);
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteCountingWay), kSpriteChronoDirection);
}

void RenderChronoSprite(THTMLBuffer& page, TNodSpriteChrono& sprite, int32_t value,
                        const TChronoSpriteState& state) {
  sprite.OpenTable(page);
  if (sprite.ShowsState()) {
    // The same priority as in Process, so the icon shows the input that really governs the count.
    if (state.Clear) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilForcedOff), kTextChronoReset);
    } else if (state.Set) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilForcedOn), kTextChronoSet);
    } else if (state.Input) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilAutomatic), kTextChronoRun);
    } else {
      sprite.IconCell(page, SpriteLibraryPicture(kZilInhibited), kTextChronoPause);
    }
  }
  const int8_t kind = sprite.Kind();
  // This kind is taken out before the range test, as it shows the raw count padded with zeros and
  // not a time format. The other kinds use the sprite's own format, independent of the resource's
  // TimeMode.
  if (kind == kSpriteChronoSecondCounter) {
    sprite.WriteDigitCells(page, IntToZeroFilled(value, sprite.IntegerDigits()), "FFFFFF", false, false,
                           "000000");
    sprite.TextCell(page, GetText(kTextChronoSeconds));
  } else if (kind <= kSpriteChronoLastDigitKind) {
    sprite.WriteDigitCells(page, ChronoText(value, KindFormat(kind)), "FFFFFF", false, false, "000000");
  } else {
    sprite.WriteSegmentDigits(page, ChronoText(value, KindFormat(kind)));
  }
  if (sprite.ShowsDirection()) {
    if (state.Countdown) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilCountDown), kTextChronoCountdown);
    } else {
      sprite.IconCell(page, SpriteLibraryPicture(kZilCountUp), kTextChronoCount);
    }
  }
  // Closes the row and table the cells above were written into, so further cells must be added
  // before it.
  page.Write("</tr></table>");
}
