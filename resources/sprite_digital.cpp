// The digital sprites: settings, their rows on the Sprite tab, and the render procedures.
#include "resources/sprite_digital.h"

#include <iterator>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/picking.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/sprite_common.h"

// Shows a true/false point as a library picture with an optional state text, and for local and
// import/export points a forcing picture in front of it. Each class adds its own settings table to
// that of its base, and name, get and set requests walk from the most derived table down to the
// base sprite. The settings rows depend on the current settings, so only rows that matter for the
// chosen kind are written. The render procedures open the table, write the forcing cell if wanted,
// and leave the state cells and the closing to one shared helper.
ORVO_NOD_CLASS_DEFINE(TNodSpriteBool, TNodSprite, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteVBool, TNodSpriteBool, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteIEBool, TNodSpriteBool, NodInfoDefault(0, 0));

namespace {

// The ranges have to agree with the picture tables below: kinds 0 to 14 index the 15 entries of
// kKindPictures, with -1 left below them, and LED colours 0 to 11 index the 12 entries of
// kLedPictures. The LED defaults 5 and 1 are lit green for true and unlit green for false.
constexpr TSpriteSetting kBoolSettings[] = {
    {kSpriteBoolValue, "Value", kSpriteSettingSmall, -1, 14, 0, nullptr},
    {kSpriteBoolLibelle, "Libelle", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteBoolBreaker, "Breaker", kSpriteSettingSmall, 0, 1, 0, nullptr},
    {kSpriteBoolValve, "Valve", kSpriteSettingSmall, 0, 1, 0, nullptr},
    {kSpriteBoolLedTrue, "LEDTrue", kSpriteSettingSmall, 0, 11, 5, nullptr},
    {kSpriteBoolLedFalse, "LEDFalse", kSpriteSettingSmall, 0, 11, 1, nullptr},
};
// These ids must not collide with those in kBoolSettings, because a lookup stops at the first
// table that knows the id.
constexpr TSpriteSetting kVBoolSettings[] = {
    {kSpriteBoolManual, "Manual", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteBoolMode, "Mode", kSpriteSettingBoolean, 0, 1, 0, nullptr},
};
// Manual and Mode reuse the ids of kVBoolSettings. The two tables never meet in one object, since
// both classes derive directly from TNodSpriteBool. Kind covers the four values of an
// import/export point and starts at 3, the output.
constexpr TSpriteSetting kIEBoolSettings[] = {
    {kSpriteBoolManual, "Manual", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteBoolMode, "Mode", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteBoolKind, "Kind", kSpriteSettingSmall, 0, 3, 3, nullptr},
};

// Library entries of the display kinds 0..14 for true and false; 0 where a style or colour decides.
struct TKindPictures {
  int16_t True;
  int16_t False;
};
// The position in the table is the kind number. The {0, 0} entries at 3, 4 and 7 hold the places
// of the kinds resolved by style or colour, so removing them would shift the pictures of the later
// kinds.
constexpr TKindPictures kKindPictures[] = {
    {399, 400}, {341, 342}, {343, 344}, {0, 0},     {0, 0},     {361, 362}, {359, 360}, {0, 0},
    {371, 372}, {373, 374}, {363, 364}, {365, 366}, {367, 368}, {369, 370}, {330, 327},
};
// Indexed by style, with the picture for true first: breaker style 1 and a false value give 348.
constexpr TKindPictures kBreakerPictures[] = {{345, 346}, {347, 348}};
constexpr TKindPictures kValvePictures[] = {{351, 352}, {353, 354}};
// LED colours 0..11: off blue, green, orange, red; lit blue, green, orange, red; flashing the same.
constexpr int16_t kLedPictures[] = {302, 308, 311, 305, 301, 307, 310, 304, 303, 309, 312, 306};
// Library size class of the own-picture pickers, and the pickers' field width.
constexpr int32_t kOwnPictureSizeFilter = 2;
constexpr int16_t kOwnPictureFieldWidth = 20;

int16_t Pick(const TKindPictures& pictures, bool value) {
  return value ? pictures.True : pictures.False;
}

// The library entry of a drawn kind for the value; 0 for none.
int32_t KindEntry(const TNodSpriteBool& sprite, int kind, bool value) {
  // This check keeps the table access in the default branch within bounds. A kind below 0 or above
  // 14 yields 0, which means no picture.
  if (kind < 0 || kind >= static_cast<int>(std::size(kKindPictures))) return 0;
  switch (kind) {
    case kSpriteBoolBreakerKind:
      // Any style other than 1 is drawn as style 0, so the index stays within the two entries.
      return Pick(kBreakerPictures[sprite.BreakerStyle() == 1 ? 1 : 0], value);
    case kSpriteBoolValveKind:
      return Pick(kValvePictures[sprite.ValveStyle() == 1 ? 1 : 0], value);
    case kSpriteBoolLed: {
      const int colour = value ? sprite.LedTrue() : sprite.LedFalse();
      // The colour is chosen by the value first and then looked up: with the default settings true
      // gives colour 5, entry 307, and false gives colour 1, entry 308. A colour outside the table
      // gives 0.
      return colour >= 0 && colour < static_cast<int>(std::size(kLedPictures)) ? kLedPictures[colour] : 0;
    }
    default:
      return Pick(kKindPictures[kind], value);
  }
}

std::string ForcedTitle(std::string_view prefix, uint32_t word) {
  // With the prefix "Output: " the title reads "Output: Forced in Manual Mode (...)", with the
  // state word in the brackets.
  return std::string(prefix) + GetText(kTextSpriteForced) + " (" + GetText(word) + ")";
}

// The forcing picture of a local or import/export digital point: automatic, or forced with the wording's
// state word. Nothing for a forcing value outside 0..2.
void WriteDigitalForcing(THTMLBuffer& page, TNodSprite& sprite, int forcing, bool fault_wording,
                         std::string_view prefix) {
  switch (forcing) {
    case kSpriteForcingAuto:
      sprite.IconTitledCell(page, SpriteLibraryPicture(kZilAutomatic),
                            std::string(prefix) + GetText(kTextSpriteAutomatic));
      break;
    case kSpriteForcingTrue:
      // The fault wording swaps the pictures as well as the words. A point forced to true then
      // reads as a fault and gets the forced-off picture, while the other wording reads it as
      // working and gets the forced-on one. The false case below mirrors this.
      if (fault_wording) {
        sprite.IconTitledCell(page, SpriteLibraryPicture(kZilForcedOff),
                              ForcedTitle(prefix, kTextSpriteWordFault));
      } else {
        sprite.IconTitledCell(page, SpriteLibraryPicture(kZilForcedOn),
                              ForcedTitle(prefix, kTextSpriteWordWork));
      }
      break;
    case kSpriteForcingFalse:
      if (fault_wording) {
        sprite.IconTitledCell(page, SpriteLibraryPicture(kZilForcedOn),
                              ForcedTitle(prefix, kTextSpriteWordNormal));
      } else {
        sprite.IconTitledCell(page, SpriteLibraryPicture(kZilForcedOff),
                              ForcedTitle(prefix, kTextSpriteWordStop));
      }
      break;
    default:
      break;
  }
}

// The state picture and the state text of a digital sprite, then the end of its table.
void WriteDigitalStateAndClose(THTMLBuffer& page, TNodSpriteBool& sprite, bool value,
                               std::string_view false_text, std::string_view true_text) {
  // The picture may be missing when the kind has no entry, but the text cell and the closing tags
  // don't depend on it. Callers must have opened the table and must write nothing to it
  // afterwards.
  WriteDigitalStateIcon(page, sprite, value, false_text, sprite.Kind(), true_text);
  if (sprite.ShowsText()) sprite.TextCell(page, value ? true_text : false_text);
  page.Write("</tr></table>");
}

// The "Resource status" (or "Value status") row and, when it is set, the "Working mode" row.
void WriteForcingRows(THTMLBuffer& page, TNodSprite& sprite, uint32_t label, bool shows_forcing,
                      bool fault_wording) {
  page.WriteChildRowById(static_cast<int32_t>(label), kSpriteBoolManual);
  // The wording only affects the forcing picture, so its row is left out while that picture is
  // switched off.
  if (!shows_forcing) return;
  WriteSpriteSelectRow(
      page, sprite, kTextSpriteWorkingMode, kSpriteBoolMode,
      SpriteChoices({{0, kTextSpriteStoppedRunning}, {1, kTextSpriteNormalFault}}, fault_wording ? 1 : 0));
}

}  // namespace

// ---- TNodSpriteBool

TNodSpriteBool::TNodSpriteBool() : settings_(kBoolSettings) {}

void TNodSpriteBool::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  // Settings and picture properties are declared once, at the create stage; the base class has
  // already seen every stage by then.
  if (stage != kNodStageCreate) return;
  settings_.Declare(*this);
  // The two own pictures are child properties of their own and not entries of the settings table.
  // That is why GetChildName names them by hand and OwnPicture reads them through ChildById.
  DeclareProperty(kSpriteBoolIconFalse, ClassTNodPropZIL, kNodDeclared, 0);
  DeclareProperty(kSpriteBoolIconTrue, ClassTNodPropZIL, kNodDeclared, 0);
}

std::string TNodSpriteBool::GetChildName(int32_t id) const {
  std::string name;
  if (settings_.Name(id, name)) return name;
  if (id == kSpriteBoolIconFalse) return "IconFalse";
  if (id == kSpriteBoolIconTrue) return "IconTrue";
  return TNodSprite::GetChildName(id);
}

bool TNodSpriteBool::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteBool::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

int32_t TNodSpriteBool::OwnPicture(bool state) const {
  // The library reference reads as "/ZIL" and four digits, or empty for none.
  TNod* icon = ChildById(state ? kSpriteBoolIconTrue : kSpriteBoolIconFalse);
  // A missing child is treated like an empty reference, so both end up as 0.
  const std::string text = icon != nullptr ? GetAsText(*icon) : std::string();
  // Skips the four characters of "/ZIL": "/ZIL0345" becomes "0345" and then 345. A text of four
  // characters or fewer gives 0.
  return text.size() > 4 ? StrToInt(text.substr(4)) : 0;
}

// With own_label_row false the caller must already have opened the label row. In both cases this
// method closes it after the select, so the caller must not close it again.
void TNodSpriteBool::WriteBoolRows(THTMLBuffer& page, bool own_label_row) {
  if (own_label_row) page.BeginLabelRow(GetText(kTextSpriteBooleanValue));
  std::string choices = SpriteChoices({{kSpriteBoolOwnPictures, kTextSpriteKindFirst}}, Kind());
  // Caption ids run one ahead of the kinds because the first is taken by the own-pictures choice:
  // kind 0 uses 974021 and kind 14 uses 974035. Each call builds a single entry, so the '|'
  // between entries is added here.
  for (int kind = 0; kind <= kSpriteBoolLastKind; ++kind)
    choices += "|" + SpriteChoices({{kind, kTextSpriteKindFirst + 1 + kind}}, Kind());
  WriteSpriteSelect(page, *this, kSpriteBoolValue, choices);
  page.EndLabelRow();
  // Only the rows belonging to the current kind follow. The settings of the other kinds are not
  // touched, merely not shown.
  switch (Kind()) {
    case kSpriteBoolOwnPictures:
      EmitPictureLibraryPicker(static_cast<int32_t>(kTextSpriteFalseIcon), kSpriteBoolIconFalse,
                               kOwnPictureFieldWidth, kOwnPictureSizeFilter, 0, 0, 0, 0);
      EmitPictureLibraryPicker(static_cast<int32_t>(kTextSpriteTrueIcon), kSpriteBoolIconTrue,
                               kOwnPictureFieldWidth, kOwnPictureSizeFilter, 0, 0, 0, 0);
      break;
    case kSpriteBoolBreakerKind:
      WriteSpriteSelectRow(
          page, *this, kTextSpriteBreakerStyle, kSpriteBoolBreaker,
          SpriteChoices({{0, kTextSpriteBreakerStyle0}, {1, kTextSpriteBreakerStyle0 + 1}}, BreakerStyle()));
      break;
    case kSpriteBoolLed: {
      std::string on;
      std::string off;
      // Both lists hold the same twelve captions and differ only in the entry marked as current,
      // so one loop builds them together.
      for (int colour = 0; colour < static_cast<int>(std::size(kLedPictures)); ++colour) {
        const char* bar = colour == 0 ? "" : "|";
        on += bar + SpriteChoices({{colour, kTextSpriteLedFirst + colour}}, LedTrue());
        off += bar + SpriteChoices({{colour, kTextSpriteLedFirst + colour}}, LedFalse());
      }
      WriteSpriteSelectRow(page, *this, kTextSpriteTrueColour, kSpriteBoolLedTrue, on);
      WriteSpriteSelectRow(page, *this, kTextSpriteFalseColour, kSpriteBoolLedFalse, off);
      break;
    }
    case kSpriteBoolValveKind:
      WriteSpriteSelectRow(
          page, *this, kTextSpriteValveStyle, kSpriteBoolValve,
          SpriteChoices({{0, kTextSpriteValveStyle0}, {1, kTextSpriteValveStyle0 + 1}}, ValveStyle()));
      break;
    default:
      break;
  }
  // Written for every kind, since the state text can stand beside any picture.
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteStatusName), kSpriteBoolLibelle);
}

void TNodSpriteBool::WriteSettingsRows(THTMLBuffer& page) {
  WriteBoolRows(page, true);
}

// ---- TNodSpriteVBool

TNodSpriteVBool::TNodSpriteVBool() : settings_(kVBoolSettings) {}

void TNodSpriteVBool::HandleStage(uint8_t stage) {
  TNodSpriteBool::HandleStage(stage);
  // This settings_ is the class's own member, separate from the private one of the same name in
  // TNodSpriteBool. The base call above declares the base table, so both have to run.
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteVBool::GetChildName(int32_t id) const {
  std::string name;
  // Lookup goes from this table to that of TNodSpriteBool with its two icon names, and last to
  // TNodSprite. The get and set methods below take the same path.
  return settings_.Name(id, name) ? name : TNodSpriteBool::GetChildName(id);
}

bool TNodSpriteVBool::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpriteBool::GetChildValue(id, value);
}

bool TNodSpriteVBool::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSpriteBool::SetChildValue(id, value);
}

void TNodSpriteVBool::WriteSettingsRows(THTMLBuffer& page) {
  // The current flag decides whether the working mode row appears, so the set of rows changes with
  // the stored setting.
  WriteForcingRows(page, *this, kTextSpriteResourceStatus, ShowsForcing(), FaultWording());
  WriteBoolRows(page, true);
}

// ---- TNodSpriteIEBool

TNodSpriteIEBool::TNodSpriteIEBool() : settings_(kIEBoolSettings) {}

void TNodSpriteIEBool::HandleStage(uint8_t stage) {
  TNodSpriteBool::HandleStage(stage);
  // As in TNodSpriteVBool, the base call declares the digital settings and this line adds the
  // forcing settings and Kind.
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteIEBool::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSpriteBool::GetChildName(id);
}

bool TNodSpriteIEBool::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpriteBool::GetChildValue(id, value);
}

bool TNodSpriteIEBool::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSpriteBool::SetChildValue(id, value);
}

// Stores the direction for the later choice of rows and moves Kind to a side the point has. For an
// import point, Kind 1 (export) becomes 2 (import), while 3 (output) stays.
void TNodSpriteIEBool::SetDirection(uint8_t direction) {
  direction_ = direction;
  settings_.SetSmallQuietly(kSpriteBoolKind, SpriteShowKindForDirection(ShowKind(), direction));
}

void TNodSpriteIEBool::WriteSettingsRows(THTMLBuffer& page) {
  WriteSpriteShowKindRow(page, *this, kSpriteBoolKind, direction_, ShowKind());
  // The output label is the preset, so the default branch below only has to add the forcing rows.
  uint32_t value_row = kTextSpriteOutputValueRow;
  switch (ShowKind()) {
    case kSpriteShowInput:
      value_row = kTextSpriteInputValue;
      break;
    case kSpriteShowExport:
      // Forcing rows are written for the export and output values only, the same two for which
      // RenderIEDigitalSprite draws a forcing picture.
      WriteForcingRows(page, *this, kTextSpriteValueStatus, ShowsForcing(), FaultWording());
      value_row = kTextSpriteExportValue;
      break;
    case kSpriteShowImport:
      value_row = kTextSpriteImportValue;
      break;
    default:
      WriteForcingRows(page, *this, kTextSpriteValueStatus, ShowsForcing(), FaultWording());
      break;
  }
  // The row is opened here because its label depends on the shown value. WriteBoolRows gets false
  // so that it doesn't open a second one, and it closes this row.
  page.BeginLabelRow(GetText(value_row));
  WriteBoolRows(page, false);
}

// ---- render procedures

void WriteDigitalStateIcon(THTMLBuffer& page, TNodSpriteBool& sprite, bool value, std::string_view false_text,
                           int kind, std::string_view true_text) {
  int32_t entry = 0;
  if (kind == kSpriteBoolOwnPictures) {
    // An own picture outside the library (none chosen) draws nothing.
    entry = sprite.OwnPicture(value);
    // Numbers outside the library range 1 to 574 are reduced to 0, the same "no picture" result
    // KindEntry gives.
    if (entry < kZilFirst || entry > kZilLast) entry = 0;
  } else {
    entry = KindEntry(sprite, kind, value);
  }
  const int32_t picture = SpriteLibraryPicture(entry);
  // The state text serves as the picture's title even when the sprite is set not to show it as a
  // cell of its own. Without a picture no cell is written, so the title is lost too.
  if (picture != 0) sprite.IconTitledCell(page, picture, value ? true_text : false_text);
}

void RenderDigitalSprite(THTMLBuffer& page, TNodSpriteBool& sprite, bool value, std::string_view false_text,
                         std::string_view true_text) {
  sprite.OpenTable(page);
  WriteDigitalStateAndClose(page, sprite, value, false_text, true_text);
}

void RenderLocalDigitalSprite(THTMLBuffer& page, TNodSpriteVBool& sprite, bool value,
                              std::string_view false_text, int forcing, std::string_view true_text) {
  sprite.OpenTable(page);
  // The forcing cell has to come before the helper call, which closes the table. The empty prefix
  // leaves the title without a value name, as a local point has only one value.
  if (sprite.ShowsForcing()) WriteDigitalForcing(page, sprite, forcing, sprite.FaultWording(), "");
  WriteDigitalStateAndClose(page, sprite, value, false_text, true_text);
}

// The texts come true first here, while the other two render procedures take the false text first.
// Both have the same type, as do the four values, so a mix-up would compile without complaint.
void RenderIEDigitalSprite(THTMLBuffer& page, TNodSpriteIEBool& sprite, bool input, bool export_value,
                           int forcing, std::string_view true_text, std::string_view false_text, bool output,
                           bool import_value) {
  sprite.OpenTable(page);
  // The output is the preset, so any kind other than input, export or import shows it.
  bool shown = output;
  switch (sprite.ShowKind()) {
    case kSpriteShowInput:
      shown = input;
      break;
    case kSpriteShowExport:
      shown = export_value;
      if (sprite.ShowsForcing())
        WriteDigitalForcing(page, sprite, forcing, sprite.FaultWording(), GetText(kTextSpriteExport) + ": ");
      break;
    case kSpriteShowImport:
      shown = import_value;
      break;
    default:
      if (sprite.ShowsForcing())
        WriteDigitalForcing(page, sprite, forcing, sprite.FaultWording(), GetText(kTextSpriteOutput) + ": ");
      break;
  }
  // The texts are handed over in the helper's order, false before true, the reverse of this
  // procedure's own parameters.
  WriteDigitalStateAndClose(page, sprite, shown, false_text, true_text);
}
