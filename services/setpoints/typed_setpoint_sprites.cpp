// The sprites of the digital, analog and text set-points: the plain digital, scale and text sprites with
// the set-point's current value.
#include "kit/page_buffer.h"
#include "resources/sprite_analog.h"
#include "resources/sprite_digital.h"
#include "resources/sprite_text.h"
#include "services/setpoints/setpoints.h"

// WriteSprite casts to the class named here, so the two must change together: with a sprite of
// another class the cast gives null and nothing is written.
const TNodClass* TNodRessSetPointDigital::GetSpriteClass() const {
  return &ClassTNodSpriteBool;
}

void TNodRessSetPointDigital::WriteSprite(THTMLBuffer& page) {
  if (auto* sprite = dynamic_cast<TNodSpriteBool*>(Sprite()))
    RenderDigitalSprite(page, *sprite, value_, false_str_, true_str_);
}

const TNodClass* TNodRessSetPointAnalog::GetSpriteClass() const {
  return &ClassTNodSpriteAna;
}

// The scale renderer takes the maximum before the minimum, then the current value.
void TNodRessSetPointAnalog::WriteSprite(THTMLBuffer& page) {
  if (auto* sprite = dynamic_cast<TNodSpriteAna*>(Sprite()))
    RenderAnalogScaleSprite(page, *sprite, unit_, MaxLimit(), MinLimit(), Value());
}

const TNodClass* TNodRessSetPointString::GetSpriteClass() const {
  return &ClassTNodSpriteStr;
}

// A missing sprite, or one of another class, leaves the page as it was.
void TNodRessSetPointString::WriteSprite(THTMLBuffer& page) {
  if (auto* sprite = dynamic_cast<TNodSpriteStr*>(Sprite())) RenderStringSprite(page, *sprite, value_);
}
