// The sprite of a ZEL-NET remote variable: digital, analog or text by its display kind (ZNKind), or by the
// state code when the kind names none.
#include "kernel/conversions.h"
#include "kit/page_buffer.h"
#include "resources/sprite_analog.h"
#include "resources/sprite_digital.h"
#include "resources/sprite_text.h"
#include "services/dorix/dorix_points.h"

namespace {

enum : int16_t { kZelNetSpriteDigital = 0, kZelNetSpriteAnalog = 100, kZelNetSpriteText = 200 };

int16_t SpriteKindOfCode(char code) {
  switch (code) {
    case '+':
    case '-':
    case '=':
    case 'C':
    case 'c':
      return kZelNetSpriteAnalog;
    case '.':
    case 'A':
    case 'P':
    case 'a':
    case 'p':
      return kZelNetSpriteDigital;
    default:
      return kZelNetSpriteText;
  }
}

}  // namespace

const TNodClass* TNodRessIEZelNet::GetSpriteClass() const {
  switch (HasFixedSpriteKind() ? zn_kind_ : SpriteKindOfCode(code_)) {
    case kZelNetSpriteDigital:
      return &ClassTNodSpriteBool;
    case kZelNetSpriteAnalog:
      return &ClassTNodSpriteAna;
    default:
      return &ClassTNodSpriteStr;
  }
}

void TNodRessIEZelNet::WriteSprite(THTMLBuffer& page) {
  TNodSprite* sprite = Sprite();
  if (auto* digital = dynamic_cast<TNodSpriteBool*>(sprite)) {
    RenderDigitalSprite(page, *digital, StrToInt(output_) != 0, "OFF", "ON");
  } else if (auto* analog = dynamic_cast<TNodSpriteAna*>(sprite)) {
    // A remote number has no scale of its own: 0..0.
    RenderAnalogScaleSprite(page, *analog, "", 0, 0, StrToInt(output_));
  } else if (auto* text = dynamic_cast<TNodSpriteStr*>(sprite)) {
    RenderStringSprite(page, *text, GetStateText());
  }
}
