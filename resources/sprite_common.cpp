// Helpers shared by the sprite families.
#include "resources/sprite_common.h"

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"

namespace {

// Select widths of the settings rows.
constexpr int16_t kSpriteSelectWidth = 200;

}  // namespace

// Joins the entries with '|' and puts '#' before the one whose value equals current: values 0 and
// 1 with current 1 give "0=...|#1=...". When current matches no option, no entry is marked.
std::string SpriteChoices(std::initializer_list<std::pair<int, uint32_t>> options, int current) {
  std::string out;
  for (const auto& [value, text] : options) {
    if (!out.empty()) out += '|';
    if (value == current) out += '#';
    out += IntToStr(value) + "=" + GetText(text);
  }
  return out;
}

void WriteSpriteSelect(THTMLBuffer& page, TNodSprite& sprite, int32_t child_id, std::string_view choices) {
  page.WriteNodeChoiceSelect(choices, kSpriteSelectWidth, sprite.ChildById(child_id));
}

void WriteSpriteSelectRow(THTMLBuffer& page, TNodSprite& sprite, uint32_t label_id, int32_t child_id,
                          std::string_view choices) {
  page.BeginLabelRow(GetText(label_id));
  WriteSpriteSelect(page, sprite, child_id, choices);
  page.EndLabelRow();
}

void WriteSpriteShowKindRow(THTMLBuffer& page, TNodSprite& sprite, int32_t child_id, uint8_t direction,
                            int current) {
  std::string choices;
  // An import point offers import and output, an export point input and export, and any other
  // direction all four kinds.
  if (direction == kSpriteDirectionImport) {
    choices = SpriteChoices({{kSpriteShowImport, kTextSpriteImport}, {kSpriteShowOutput, kTextSpriteOutput}},
                            current);
  } else if (direction == kSpriteDirectionExport) {
    choices = SpriteChoices({{kSpriteShowInput, kTextSpriteInput}, {kSpriteShowExport, kTextSpriteExport}},
                            current);
  } else {
    choices = SpriteChoices({{kSpriteShowInput, kTextSpriteInput},
                             {kSpriteShowExport, kTextSpriteExport},
                             {kSpriteShowImport, kTextSpriteImport},
                             {kSpriteShowOutput, kTextSpriteOutput}},
                            current);
  }
  WriteSpriteSelectRow(page, sprite, kTextSpriteValueToDisplay, child_id, choices);
}

// Relies on the kinds being numbered input 0, export 1, import 2, output 3. On an import point 0
// and 1 become 2 while 3 stays; on an export point 2 and 3 become 1 while 0 stays. The result is
// therefore among the choices WriteSpriteShowKindRow offers for that direction.
int8_t SpriteShowKindForDirection(int8_t kind, uint8_t direction) {
  if (direction == kSpriteDirectionImport && kind < kSpriteShowImport) return kSpriteShowImport;
  if (direction == kSpriteDirectionExport && kind > kSpriteShowExport) return kSpriteShowExport;
  return kind;
}

std::string SpriteValueText(double value, int integer_digits, int decimals) {
  // From 9 decimals on, integer_digits is ignored and no zero padding is requested.
  if (decimals > 8) return FloatToStr(value);
  // Negative digit counts are raised to 0 before the conversion.
  return FloatToStrFixed(value, integer_digits < 0 ? 0 : integer_digits, decimals < 0 ? 0 : decimals);
}

void WriteSpriteAutoForcedCell(THTMLBuffer& page, TNodSprite& sprite, bool forced, std::string_view prefix) {
  if (forced) {
    sprite.IconTitledCell(page, SpriteLibraryPicture(kZilForced),
                          std::string(prefix) + GetText(kTextSpriteForced));
  } else {
    sprite.IconTitledCell(page, SpriteLibraryPicture(kZilAutomatic),
                          std::string(prefix) + GetText(kTextSpriteAutomatic));
  }
}
