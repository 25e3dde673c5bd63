// The set-point table's sprite: its settings, their rows on the Sprite tab, and its render procedure.
#include "services/setpoints/setpoint_sprite.h"

#include <initializer_list>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/setpoints/setpoint_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodSpriteSetPoint, TNodSprite, NodInfoDefault(0, 0));

namespace {

enum : uint32_t {
  kTextSpriteOutputValue = 974100,  // "Valeur de sortie"
  kTextSpriteIcon = 974101,         // "Icône"
  kTextSpriteStyle = 974102,        // "Style"
  // The four style captions have consecutive ids in the order of the kSpriteStyle values, so the
  // id is this one plus the style: style 2 reads 974105. WriteSettingsRows relies on that order.
  kTextSpriteStyleFirst =
      974103,                  // 974103..974106: "Texte", "Monocouleur", "Bicouleur", "Afficheur 7-segments"
  kTextSpriteBold = 974107,    // "Gras"
  kTextSpriteItalic = 974108,  // "Italique"
  kTextSetPointSpriteBackground = 974109,  // "Fond"
  kTextSpriteBorder = 974110,              // "Cadre"
  kTextSpriteTextColor = 974111,           // "Couleur du texte"
  kTextSpriteBackColor = 974112,           // "Du Fond"
  kTextSpriteFrameColor = 974113,          // "Du Cadre"
  kTextSpriteIntegers = 907000,            // "Nombre d'entiers"
  kTextSetPointSpriteTextStyle = 934011,   // "Style du texte"
};

constexpr size_t kSpriteColorMax = 255;
// This bound and the next serve both GetChildRange and SetChildValue, so the range reported for a
// child and the range applied on storing stay equal.
constexpr int8_t kSpriteIntegerMax = 14;
constexpr int8_t kSpriteDecimalMax = 8;

// The captions "a|b|c" of a choice list, from text ids.
std::string SpriteCaptions(std::initializer_list<uint32_t> texts) {
  std::string captions;
  // The bar goes in only when a caption is already there, which keeps the list from starting with
  // a separator.
  for (uint32_t id : texts) captions += (captions.empty() ? "" : "|") + GetText(id);
  return captions;
}

}  // namespace

void TNodSpriteSetPoint::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  // The children are declared once, at creation. Later stages are left to the base class.
  if (stage != kNodStageCreate) return;
  // These children have no storage of their own here: GetChildValue and SetChildValue map each id
  // to a member. A new setting therefore needs a declaration, a name, and a case in both of those
  // methods.
  DeclareProperty(kSpriteSetPointState, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  // The icon is the exception: it has no member and no case in GetChildValue or SetChildValue, and
  // Icon() reads its text from the child node.
  DeclareProperty(kSpriteSetPointIcon, ClassTNodPropZIL, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointType, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointBold, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointItalic, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointTextColor, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointBackground, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointBackColor, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointBorder, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointFrameColor, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointInteger, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kSpriteSetPointDecimal, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodSpriteSetPoint::GetChildName(int32_t id) const {
  switch (id) {
    case kSpriteSetPointState:
      return "State";
    case kSpriteSetPointIcon:
      return "Icon";
    case kSpriteSetPointType:
      return "Type";
    case kSpriteSetPointBold:
      return "Bold";
    case kSpriteSetPointItalic:
      return "Italic";
    case kSpriteSetPointTextColor:
      return "TextColor";
    case kSpriteSetPointBackground:
      return "Background";
    case kSpriteSetPointBackColor:
      return "BackColor";
    case kSpriteSetPointBorder:
      return "Border";
    case kSpriteSetPointFrameColor:
      return "FrameColor";
    case kSpriteSetPointInteger:
      return "Integer";
    case kSpriteSetPointDecimal:
      return "Decimal";
    default:
      return TNodSprite::GetChildName(id);
  }
}

bool TNodSpriteSetPoint::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSpriteSetPointState:
      ValueFromSmall(value, state_);
      return true;
    case kSpriteSetPointType:
      ValueFromSmall(value, type_);
      return true;
    case kSpriteSetPointBold:
      ValueFromBool(value, bold_);
      return true;
    case kSpriteSetPointItalic:
      ValueFromBool(value, italic_);
      return true;
    case kSpriteSetPointTextColor:
      ValueFromStr(value, text_color_);
      return true;
    case kSpriteSetPointBackground:
      ValueFromBool(value, background_);
      return true;
    case kSpriteSetPointBackColor:
      ValueFromStr(value, back_color_);
      return true;
    case kSpriteSetPointBorder:
      ValueFromBool(value, border_);
      return true;
    case kSpriteSetPointFrameColor:
      ValueFromStr(value, frame_color_);
      return true;
    case kSpriteSetPointInteger:
      ValueFromSmall(value, integer_);
      return true;
    case kSpriteSetPointDecimal:
      ValueFromSmall(value, decimal_);
      return true;
    default:
      return TNodSprite::GetChildValue(id, value);
  }
}

// Reports limits for the two digit counts only. The choices State and Type are also bounded, but
// in SetChildValue, with no row here.
bool TNodSpriteSetPoint::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kSpriteSetPointInteger, 0, kSpriteIntegerMax},
      {kSpriteSetPointDecimal, 0, kSpriteDecimalMax},
  };
  // The own rows are searched first, and the base class is asked only when none of them matches
  // the id.
  return FindChildRange(kRanges, id, range) || TNodSprite::GetChildRange(id, range);
}

bool TNodSpriteSetPoint::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSpriteSetPointState:
      // The bounds are the first and last kSpriteShow values, so a stored number outside them
      // cannot select a display that does not exist. A further display kind needs the upper bound
      // raised.
      StoreChildSmallClamped(*this, id, value, state_, 0, 2);
      return true;
    case kSpriteSetPointType:
      // The bounds are the first and last kSpriteStyle values, and they must grow together with
      // that enumeration.
      StoreChildSmallClamped(*this, id, value, type_, 0, 3);
      return true;
    case kSpriteSetPointBold:
      StoreChildBoolean(*this, id, value, bold_);
      return true;
    case kSpriteSetPointItalic:
      StoreChildBoolean(*this, id, value, italic_);
      return true;
    case kSpriteSetPointTextColor:
      // Only the length of a colour text is limited. Its form is not examined here, and the same
      // holds for the other two colours.
      StoreChildTruncated(*this, id, value, text_color_, kSpriteColorMax);
      return true;
    case kSpriteSetPointBackground:
      StoreChildBoolean(*this, id, value, background_);
      return true;
    case kSpriteSetPointBackColor:
      StoreChildTruncated(*this, id, value, back_color_, kSpriteColorMax);
      return true;
    case kSpriteSetPointBorder:
      StoreChildBoolean(*this, id, value, border_);
      return true;
    case kSpriteSetPointFrameColor:
      StoreChildTruncated(*this, id, value, frame_color_, kSpriteColorMax);
      return true;
    case kSpriteSetPointInteger:
      StoreChildSmallClamped(*this, id, value, integer_, 0, kSpriteIntegerMax);
      return true;
    case kSpriteSetPointDecimal:
      StoreChildSmallClamped(*this, id, value, decimal_, 0, kSpriteDecimalMax);
      return true;
    default:
      return TNodSprite::SetChildValue(id, value);
  }
}

int32_t TNodSpriteSetPoint::Icon() {
  // The library reference reads as "/ZIL" and four digits, or empty for none.
  TNod* icon = ChildById(kSpriteSetPointIcon);
  const std::string text = icon != nullptr ? GetAsText(*icon) : std::string();
  // The number starts after the four characters of "/ZIL", so "/ZIL0012" leaves "0012" and gives
  // 12. The size test also covers a missing child and an empty reference, and the resulting 0
  // means no icon to RenderSetPointSprite.
  return text.size() > 4 ? StrToInt(text.substr(4)) : 0;
}

// The rows offered depend on the settings already made: State decides whether a style can be
// chosen, and the style decides whether digit counts or text attributes follow. A setting whose
// row is hidden keeps its value.
void TNodSpriteSetPoint::WriteSettingsRows(THTMLBuffer& page) {
  // The captions stand in the order of the kSpriteShow values, because state_ is used as the index
  // of the current one.
  page.WriteChildChoiceRow(
      GetText(kTextSpriteOutputValue), kSpriteSetPointState,
      IndexedChoiceText(
          SpriteCaptions({kTextSetPointShowCaption, kTextSetPointShowValue, kTextSetPointShowBoth}), state_),
      250);
  EmitPictureLibraryPicker(static_cast<int32_t>(kTextSpriteIcon), kSpriteSetPointIcon, 20, 0, 0, 0, 0, 0);
  if (state_ == kSpriteShowCaption) {
    // The caption alone is always written in the text style.
    if (type_ != kSpriteStyleText) {
      // Writing the page can change a setting at this point. The stored style is set back to text
      // through its child node, whereas EffectiveType() only overrides the style while drawing and
      // leaves type_ as it is.
      if (TNod* type = ChildById(kSpriteSetPointType)) SetAsSmall(*type, kSpriteStyleText);
    }
  } else {
    page.WriteChildChoiceRow(
        GetText(kTextSpriteStyle), kSpriteSetPointType,
        IndexedChoiceText(SpriteCaptions({kTextSpriteStyleFirst, kTextSpriteStyleFirst + 1,
                                          kTextSpriteStyleFirst + 2, kTextSpriteStyleFirst + 3}),
                          type_),
        250);
  }
  // The digit counts matter only to the box and segment styles, which are drawn through
  // SetPointSpriteDigits. The text style writes the plain number and ignores both counts.
  if (type_ != kSpriteStyleText) {
    page.WriteChildTextInputRow(GetText(kTextSpriteIntegers), kSpriteSetPointInteger, 4);
    page.WriteChildTextInputRow(GetText(kTextSetPointDecimals), kSpriteSetPointDecimal, 4);
  } else {
    page.BeginEditRow(GetText(kTextSetPointSpriteTextStyle));
    page.WriteChildEditorCellsById(static_cast<int32_t>(kTextSpriteBold), kSpriteSetPointBold, false, true);
    page.WriteChildEditorCellsById(static_cast<int32_t>(kTextSpriteItalic), kSpriteSetPointItalic, false,
                                   true);
    page.WriteChildEditorCellsById(static_cast<int32_t>(kTextSetPointSpriteBackground),
                                   kSpriteSetPointBackground, false, true);
    page.WriteChildEditorCellsById(static_cast<int32_t>(kTextSpriteBorder), kSpriteSetPointBorder, true,
                                   true);
    page.WriteChildColorRowById(kSpriteSetPointTextColor, static_cast<int32_t>(kTextSpriteTextColor), true,
                                true, 0, true);
    // A background or frame colour is offered only while the matching switch is on. Turning the
    // switch off hides the row and keeps the colour.
    if (background_)
      page.WriteChildColorRowById(kSpriteSetPointBackColor, static_cast<int32_t>(kTextSpriteBackColor), true,
                                  true, 0, true);
    if (border_)
      page.WriteChildColorRowById(kSpriteSetPointFrameColor, static_cast<int32_t>(kTextSpriteFrameColor),
                                  true, true, 0, true);
  }
  // The two box styles need a digit and a background colour. The segment style gets no colour
  // rows, since WriteSegmentDigits is called without colours. The text style wrote its colour row
  // above, so the row never appears twice.
  if (type_ == kSpriteStyleMono || type_ == kSpriteStyleBicolour) {
    page.WriteChildColorRowById(kSpriteSetPointTextColor, static_cast<int32_t>(kTextSpriteTextColor), true,
                                true, 0, true);
    page.WriteChildColorRowById(kSpriteSetPointBackColor, static_cast<int32_t>(kTextSpriteBackColor), true,
                                true, 0, true);
  }
}

std::string SetPointSpriteDigits(double value, int integer_digits, int decimals) {
  // With the default settings of the sprite this asks for 5 integer digits and 1 decimal.
  return FloatToStrFixed(value, integer_digits, decimals);
}

// Draws one table row from left to right: the icon if there is one, then the value cells, then the
// caption when both are wanted. The text style puts everything into a single label instead. The
// caption and value come from the caller, and the rest comes from the sprite's private settings,
// which is why this function is a friend.
void RenderSetPointSprite(THTMLBuffer& page, TNodSpriteSetPoint& sprite, std::string_view caption,
                          double value) {
  // The plain number is used in the icon title and in the text style. The box and segment styles
  // format the value again with fixed digit counts.
  const std::string value_text = FloatToStr(value);
  sprite.OpenTable(page);
  const int32_t icon = sprite.Icon();
  // The title names caption and value whatever State says, so the icon tells both even when the
  // sprite shows only one of them.
  if (icon > 0)
    sprite.IconTitledCell(page, SpriteLibraryPicture(icon), std::string(caption) + " = " + value_text);
  // The effective style is asked instead of type_, because type_ may still hold a box style while
  // State shows the caption alone. The digit cases are thus reached only when the value is to be
  // shown, and there they need to test only whether the caption is wanted too.
  switch (sprite.EffectiveType()) {
    case kSpriteStyleMono:
    case kSpriteStyleBicolour:
      sprite.WriteDigitCells(page, SetPointSpriteDigits(value, sprite.integer_, sprite.decimal_),
                             sprite.back_color_, false, sprite.type_ == kSpriteStyleBicolour,
                             sprite.text_color_);
      if (sprite.state_ == kSpriteShowBoth) sprite.TextCell(page, caption);
      break;
    case kSpriteStyleSegments:
      sprite.WriteSegmentDigits(page, SetPointSpriteDigits(value, sprite.integer_, sprite.decimal_));
      if (sprite.state_ == kSpriteShowBoth) sprite.TextCell(page, caption);
      break;
    default: {
      std::string text;
      // With the caption Day and the value 19.5, the three states give "Day", "19.5" and "Day =
      // 19.5".
      if (sprite.state_ == kSpriteShowCaption) {
        text = caption;
      } else if (sprite.state_ == kSpriteShowValue) {
        text = value_text;
      } else {
        text = std::string(caption) + " = " + value_text;
      }
      sprite.WriteStyledLabel(page, text, sprite.text_color_, sprite.border_, sprite.background_,
                              sprite.italic_, sprite.bold_, sprite.frame_color_, sprite.back_color_);
      break;
    }
  }
  // Closes the row and table begun by OpenTable, so every path through the switch has to arrive
  // here.
  page.Write("</tr></table>");
}
