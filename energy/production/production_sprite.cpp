/*
 * Draws a production unit as one table row holding its current step with a picture, the attempts
 * counter and two running times, each shown or hidden by the sprite's settings. The settings table
 * supplies the names, values and storage of those settings, and the settings rows let the user
 * change them. When a page is drawn, the unit hands its state, times and status texts to the
 * render procedure, which asks the sprite what to show. Duration choices are stored as small
 * numbers and turned into time formats by one function, used both for the choice list and for the
 * drawing.
 */
#include "energy/production/production_sprite.h"

#include "energy/production/production_texts.h"
#include "energy/production/production_unit.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/sprite_common.h"

ORVO_NOD_CLASS_DEFINE(TNodSpriteUP, TNodSprite, NodInfoDefault(0, 0));

namespace {

// The sprite's pictures (assets/icons/pictures.txt).
enum : int32_t {
  kPicUPStopped = 929200,
  kPicUPStopping = 929201,
  kPicUPPreheat = 929202,
  kPicUPSleep = 929203,
  kPicUPStarting = 929204,
  kPicUPRunning = 929205,
  kPicUPBoot = 929206,
  kPicUPUnavailable = 929207,
  kPicUPFault = 929208,
  kPicUPAttempts = 929209,
  kPicUPRunTime = 929210,
  kPicUPTotalRunTime = 929211,
};
constexpr uint32_t kTextUPNo = 929120;

constexpr TSpriteSetting kUPSpriteSettings[] = {
    {kSpriteUPWorkingPhase, "WorkingPhase", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteUPNbrRetry, "NbrRetry", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteUPRunTime, "RunTime", kSpriteSettingSmall, 0, kSpriteUPDurationLast, 0, nullptr},
    {kSpriteUPTotalRunTime, "TotalRunTime", kSpriteSettingSmall, 0, kSpriteUPDurationLast, 0, nullptr},
};

// This is a range test, so the fault states must keep neighbouring numbers, with the abort fault
// lowest and the acknowledged state highest.
bool IsFaultState(int8_t state) {
  return state >= kUPStateFaultAbort && state <= kUPStateFaultAcked;
}

// A format of 0 means the duration is hidden, and no cell is written. Otherwise the same formatted
// text serves as the cell's text and, after the caption, as its title.
void DurationCells(THTMLBuffer& page, TNodSpriteUP& sprite, int32_t id, int32_t picture, uint32_t caption,
                   int32_t seconds) {
  const int format = UPDurationFormat(sprite.Duration(id));
  if (format == 0) return;
  const std::string text = FormatSecs(seconds, format);
  sprite.IconTitledTextCells(page, picture, GetText(caption) + " : " + text, text);
}

}  // namespace

// The choice is an index into the table, so choice 2 gives format 16 and choice 4 gives format 12.
// A value outside 0 to 4 gives 0 and so hides the duration. A new choice needs both a table entry
// and a higher kSpriteUPDurationLast.
int UPDurationFormat(int8_t choice) {
  static constexpr int kFormats[] = {0, 13, 16, 17, 12};
  return choice >= 0 && choice <= kSpriteUPDurationLast ? kFormats[choice] : 0;
}

// The stop and run tests cover ranges and take in the pulse states numbered between the command
// and the wait. Whatever matches no test, the fault states and unknown numbers included, gets the
// fault picture.
int32_t UPStatePicture(int8_t state) {
  if (state == kUPStateStopped) return kPicUPStopped;
  if (state >= kUPStateStopCommand && state <= kUPStateStopWait) return kPicUPStopping;
  if (state == kUPStatePreheat || state == kUPStatePreheating) return kPicUPPreheat;
  if (state == kUPStateSleep) return kPicUPSleep;
  if (state >= kUPStateRunCommand && state <= kUPStateRunWait) return kPicUPStarting;
  if (state == kUPStateRunning) return kPicUPRunning;
  if (state == kUPStateBoot || state == kUPStateInit) return kPicUPBoot;
  if (state == kUPStateUnavailable) return kPicUPUnavailable;
  return kPicUPFault;
}

TNodSpriteUP::TNodSpriteUP() : settings_(kUPSpriteSettings) {}

void TNodSpriteUP::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteUP::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteUP::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteUP::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

void TNodSpriteUP::WriteSettingsRows(THTMLBuffer& page) {
  page.WriteChildRowById(static_cast<int32_t>(kTextUPTag2), kSpriteUPWorkingPhase);
  page.WriteChildRowById(static_cast<int32_t>(kTextUPAttempts), kSpriteUPNbrRetry);
  // Both durations offer the same five choices, with a hash before the current one. If choice 2 is
  // set, the list has the form "0=..|1=..|#2=..|3=..|4=..", where 0 carries the text for "no" and
  // the others the text of their format.
  for (int32_t id : {kSpriteUPRunTime, kSpriteUPTotalRunTime}) {
    std::string choices;
    for (int8_t c = 0; c <= kSpriteUPDurationLast; ++c) {
      if (!choices.empty()) choices += '|';
      if (c == Duration(id)) choices += '#';
      choices += IntToStr(c) + "=" + (c == 0 ? GetText(kTextUPNo) : DateFormatText(UPDurationFormat(c)));
    }
    WriteSpriteSelectRow(page, *this, id == kSpriteUPRunTime ? kTextUPTag5 : kTextUPTotalRunTime, id,
                         choices);
  }
}

void RenderProductionUnitSprite(THTMLBuffer& page, TNodSpriteUP& sprite, int8_t state, int32_t run_time,
                                const TTemplateArgs& args, std::string_view attempts,
                                int32_t total_run_time) {
  sprite.OpenTable(page);
  if (sprite.Shows(kSpriteUPWorkingPhase)) {
    // The entries of args are filled by StatusArgs: 1 is the step, 2 the kind of fault and 3 the
    // step in which it happened. The longer title is kept for fault states, while the cell itself
    // shows just the step.
    const std::string title =
        IsFaultState(state) ? args[1] + " : " + args[2] + " (" + args[3] + ")" : args[1];
    sprite.IconTitledTextCells(page, UPStatePicture(state), title, args[1]);
  }
  if (sprite.Shows(kSpriteUPNbrRetry))
    sprite.IconTitledTextCells(page, kPicUPAttempts, GetText(kTextUPAttempts) + " : " + std::string(attempts),
                               attempts);
  DurationCells(page, sprite, kSpriteUPRunTime, kPicUPRunTime, kTextUPTag5, run_time);
  DurationCells(page, sprite, kSpriteUPTotalRunTime, kPicUPTotalRunTime, kTextUPTotalRunTime, total_run_time);
  page.Write("</tr></table>");
}

// ======== the unit's side

void TNodRessUP::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteUP*>(Sprite());
  if (sprite == nullptr) return;
  // The attempts are passed as used and allowed, so one retry out of three reads "1/3".
  RenderProductionUnitSprite(page, *sprite, state_, run_time_, StatusArgs(),
                             IntToStr(attempts_) + "/" + IntToStr(retry_max_), total_run_time_);
}

const TNodClass* TNodRessUP::GetSpriteClass() const {
  return &ClassTNodSpriteUP;
}
