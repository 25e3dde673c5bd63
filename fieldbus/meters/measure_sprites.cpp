// The sprites of the imported measures: a cumulative measure as a counter, an instantaneous measure as an
// analog value against its thresholds.
#include "fieldbus/meters/measures.h"
#include "kit/page_buffer.h"
#include "resources/sprite_analog.h"
#include "resources/sprite_counter.h"

const TNodClass* TNodRessImportMC::GetSpriteClass() const {
  return &ClassTNodSpriteIMC;
}

void TNodRessImportMC::WriteSprite(THTMLBuffer& page) {
  if (auto* sprite = dynamic_cast<TNodSpriteCpt*>(Sprite()))
    RenderImportedCounterSprite(page, *sprite, IntegerDigits(), Decimals(), Unit(), manual_ != 0, Delta(),
                                Value());
}

const TNodClass* TNodRessImportMI::GetSpriteClass() const {
  return &ClassTNodSpriteIMI;
}

void TNodRessImportMI::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteVAna*>(Sprite());
  if (sprite == nullptr) return;
  TAnalogSpriteValue v;
  v.IntegerDigits = IntegerDigits();
  v.Decimals = Decimals();
  v.Alarm = threshold_.State != kHysteresisInside;
  v.Unit = Unit();
  v.Thresholds = threshold_;
  // The limit values are kept in the base unit, as the status page shows them.
  v.Minimum = limits_[0] / Divisor();
  v.Maximum = limits_[1] / Divisor();
  v.Value = Value();
  RenderAnalogValueSprite(page, *sprite, v, manual_ != 0);
}
