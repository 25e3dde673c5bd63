// The sprites of the local points and of the import/export points: the class each kind names and the render
// call with the point's current values.
#include "kit/page_buffer.h"
#include "resources/points/ie_points.h"
#include "resources/points/local_points.h"
#include "resources/sprite_analog.h"
#include "resources/sprite_common.h"
#include "resources/sprite_digital.h"
#include "resources/sprite_text.h"

// Ties each point class to its sprite: one method names the sprite class to use, the other casts
// the attached sprite back to that class and hands the point's current fields to a render
// procedure. A sprite that is absent or of another class fails the cast, and nothing is written.
// The import/export points pass their Kind() to the sprite before rendering, since that can change
// which of the four values is shown. SetSpriteDirection does the same for a caller that holds only
// the base type; a null pointer or another sprite class passes through the three casts untouched.
void SetSpriteDirection(TNodSprite* sprite, uint8_t direction) {
  if (auto* b = dynamic_cast<TNodSpriteIEBool*>(sprite)) b->SetDirection(direction);
  if (auto* s = dynamic_cast<TNodSpriteIEStr*>(sprite)) s->SetDirection(direction);
  if (auto* a = dynamic_cast<TNodSpriteIEAna*>(sprite)) a->SetDirection(direction);
}

// ---- local points

const TNodClass* TNodRessBasicDigital_::GetSpriteClass() const {
  return &ClassTNodSpriteVBool;
}

void TNodRessBasicDigital_::WriteSprite(THTMLBuffer& page) {
  // manual_ goes through as a number because the digital sprite tells forced to true (1) from
  // forced to false (2); the analog and text sprites get only forced or not.
  if (auto* sprite = dynamic_cast<TNodSpriteVBool*>(Sprite()))
    RenderLocalDigitalSprite(page, *sprite, operating_, false_str_, manual_, true_str_);
}

const TNodClass* TNodRessBasicAnalog_::GetSpriteClass() const {
  return &ClassTNodSpriteVAna;
}

void TNodRessBasicAnalog_::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteVAna*>(Sprite());
  if (sprite == nullptr) return;
  TAnalogSpriteValue v;
  v.IntegerDigits = IntegerDigits();
  v.Decimals = Decimals();
  // Any state other than kHysteresisInside counts as an alarm.
  v.Alarm = thresholds_.State != kHysteresisInside;
  v.Unit = unit_;
  v.Thresholds = thresholds_;
  v.Minimum = min_limit_;
  v.Maximum = max_limit_;
  v.Value = operating_;
  RenderAnalogValueSprite(page, *sprite, v, manual_ != 0);
}

const TNodClass* TNodRessBasicString_::GetSpriteClass() const {
  return &ClassTNodSpriteVStr;
}

void TNodRessBasicString_::WriteSprite(THTMLBuffer& page) {
  if (auto* sprite = dynamic_cast<TNodSpriteVStr*>(Sprite()))
    RenderLocalStringSprite(page, *sprite, output_, manual_ != 0);
}

// ---- import/export points

const TNodClass* TNodRessIEDigital::GetSpriteClass() const {
  return &ClassTNodSpriteIEBool;
}

void TNodRessIEDigital::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteIEBool*>(Sprite());
  if (sprite == nullptr) return;
  // Must come before ShowKind() is read: it may move the kind to a side the point has, and the
  // forcing chosen below would otherwise belong to a side that is not drawn.
  sprite->SetDirection(Kind());
  // The forcing of the side shown: the export side's or the output side's.
  const int forcing = sprite->ShowKind() == kSpriteShowExport ? InManual() : OutManual();
  // The true text comes before the false text here, the reverse of RenderLocalDigitalSprite, and
  // the four bool values are interchangeable to the compiler, so a swapped argument would go
  // unnoticed.
  RenderIEDigitalSprite(page, *sprite, input_, export_, forcing, true_str_, false_str_, output_, import_);
}

const TNodClass* TNodRessIEAnalog_::GetSpriteClass() const {
  return &ClassTNodSpriteIEAna;
}

void TNodRessIEAnalog_::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteIEAna*>(Sprite());
  if (sprite == nullptr) return;
  sprite->SetDirection(Kind());
  TAnalogSpriteValue common;
  common.IntegerDigits = integer_digits_;
  common.Decimals = decimals_;
  common.Alarm = thresholds_.State != kHysteresisInside;
  common.Unit = unit_;
  common.Thresholds = thresholds_;
  TIEAnalogSpriteValues values;
  // Both forcing flags are passed, unlike the digital point, which picks one before its call.
  values.ExportForced = InManual() != 0;
  values.OutputForced = OutManual() != 0;
  values.Input = input_;
  values.Export = export_;
  values.Import = import_;
  values.Output = output_;
  values.InputMinimum = in_lmin_;
  values.InputMaximum = in_lmax_;
  values.OutputMinimum = out_lmin_;
  values.OutputMaximum = out_lmax_;
  RenderIEAnalogSprite(page, *sprite, common, values);
}

const TNodClass* TNodRessIEString::GetSpriteClass() const {
  return &ClassTNodSpriteIEStr;
}

void TNodRessIEString::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteIEStr*>(Sprite());
  if (sprite == nullptr) return;
  sprite->SetDirection(Kind());
  RenderIEStringSprite(page, *sprite, input_, export_, InManual() != 0, output_, import_);
}
