// The text sprites: settings, their rows on the Sprite tab, and the render procedures.
#include "resources/sprite_text.h"

#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "resources/sprite_common.h"

// Defines a base text sprite and two variants, one for local points and one for import/export
// points, and draws their text as an HTML table. Each class level has its own settings table; an
// id is looked up in the most derived table first and then passed up to TNodSprite. The settings
// rows and the text cell are shared, so the variants add only their forcing option and, for
// import/export points, the choice of value. Each render procedure opens the outer table, may
// write a forcing cell, writes the text and closes the table.
ORVO_NOD_CLASS_DEFINE(TNodSpriteStr, TNodSprite, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteVStr, TNodSpriteStr, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteIEStr, TNodSpriteStr, NodInfoDefault(0, 0));

namespace {

// Min and Max matter only for the Small entry, where 0 to 3 covers the four font styles; Set
// ignores them for the colours and the flags.
constexpr TSpriteSetting kStrSettings[] = {
    {kSpriteStrFontStyle, "FontStyle", kSpriteSettingSmall, 0, 3, 0, nullptr},
    {kSpriteStrTextColor, "TextColor", kSpriteSettingString, 0, 0, 0, "#000000"},
    {kSpriteStrBackground, "Background", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteStrBackColor, "BackColor", kSpriteSettingString, 0, 0, 0, "#FFFFFF"},
    {kSpriteStrBorder, "Border", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteStrFrameColor, "FrameColor", kSpriteSettingString, 0, 0, 0, "#000000"},
};
// An id here must not repeat one of kStrSettings: this table is asked first and would hide the
// base setting.
constexpr TSpriteSetting kVStrSettings[] = {
    {kSpriteVStrState, "State", kSpriteSettingBoolean, 0, 1, 0, nullptr},
};
constexpr TSpriteSetting kIEStrSettings[] = {
    {kSpriteIEStrState, "State", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteIEStrKind, "Kind", kSpriteSettingSmall, 0, 3, 3, nullptr},
};

// The rows of the text style, common to the three classes.
void WriteTextStyleRows(THTMLBuffer& page, TNodSpriteStr& sprite) {
  // The four labels are taken as consecutive text ids from kTextSpriteStylePlain on, so those
  // texts must stay adjacent and in the order plain, bold, italic, bold italic.
  WriteSpriteSelectRow(page, sprite, kTextSpriteTextStyle, kSpriteStrFontStyle,
                       SpriteChoices({{kSpriteFontPlain, kTextSpriteStylePlain},
                                      {kSpriteFontBold, kTextSpriteStylePlain + 1},
                                      {kSpriteFontItalic, kTextSpriteStylePlain + 2},
                                      {kSpriteFontBoldItalic, kTextSpriteStylePlain + 3}},
                                     sprite.FontStyle()));
  page.WriteChildColorRowById(kSpriteStrTextColor, static_cast<int32_t>(kTextSpriteTextColour), true, true, 0,
                              true);
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteBackground), kSpriteStrBackground);
  // The colour row appears only while the background is on; the stored colour is kept while hidden
  // and returns with the flag. The border colour below works the same way.
  if (sprite.Background())
    page.WriteChildColorRowById(kSpriteStrBackColor, static_cast<int32_t>(kTextSpriteBackgroundColour), true,
                                true, 0, true);
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteBoard), kSpriteStrBorder);
  if (sprite.Border())
    page.WriteChildColorRowById(kSpriteStrFrameColor, static_cast<int32_t>(kTextSpriteBorderColour), true,
                                true, 0, true);
}

void WriteOwnBody(THTMLBuffer& page, TNodSpriteStr& sprite, std::string_view text) {
  WriteTextSpriteBody(page, sprite, text, sprite.TextColor(), sprite.FontStyle(), sprite.Border(),
                      sprite.Background(), sprite.FrameColor(), sprite.BackColor());
}

}  // namespace

// ---- TNodSpriteStr

TNodSpriteStr::TNodSpriteStr() : settings_(kStrSettings) {}

void TNodSpriteStr::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteStr::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteStr::GetChildValue(int32_t id, TZODValue& value) {
  // The parent is asked only when this table does not hold the id, as the || stops at the first
  // true.
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteStr::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

void TNodSpriteStr::WriteSettingsRows(THTMLBuffer& page) {
  WriteTextStyleRows(page, *this);
}

// ---- TNodSpriteVStr

TNodSpriteVStr::TNodSpriteVStr() : settings_(kVStrSettings) {}

// settings_ is this class's own member, apart from the base's one of the same name; the call to
// the parent declares the base settings, and the line after it only the added ones.
void TNodSpriteVStr::HandleStage(uint8_t stage) {
  TNodSpriteStr::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteVStr::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSpriteStr::GetChildName(id);
}

// For example, the FontStyle id misses in kVStrSettings, is found in the base's kStrSettings and
// never reaches TNodSprite.
bool TNodSpriteVStr::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpriteStr::GetChildValue(id, value);
}

bool TNodSpriteVStr::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSpriteStr::SetChildValue(id, value);
}

void TNodSpriteVStr::WriteSettingsRows(THTMLBuffer& page) {
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteResourceStatus), kSpriteVStrState);
  WriteTextStyleRows(page, *this);
}

// ---- TNodSpriteIEStr

TNodSpriteIEStr::TNodSpriteIEStr() : settings_(kIEStrSettings) {}

void TNodSpriteIEStr::HandleStage(uint8_t stage) {
  TNodSpriteStr::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteIEStr::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSpriteStr::GetChildName(id);
}

bool TNodSpriteIEStr::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpriteStr::GetChildValue(id, value);
}

bool TNodSpriteIEStr::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSpriteStr::SetChildValue(id, value);
}

// Runs on each render of an import/export text point, so the kind is stored quietly: drawing a
// sprite must not be notified as an edit of its settings. The direction is kept for the settings
// row.
void TNodSpriteIEStr::SetDirection(uint8_t direction) {
  direction_ = direction;
  settings_.SetSmallQuietly(kSpriteIEStrKind, SpriteShowKindForDirection(ShowKind(), direction));
}

void TNodSpriteIEStr::WriteSettingsRows(THTMLBuffer& page) {
  // direction_ is what the last SetDirection left, so that call has to come first for this row to
  // reflect the point's own kind.
  WriteSpriteShowKindRow(page, *this, kSpriteIEStrKind, direction_, ShowKind());
  // RenderIEStringSprite draws the forcing cell for the export value alone, so the option is
  // offered only for that kind.
  if (ShowKind() == kSpriteShowExport)
    page.WriteChildRowById(static_cast<int32_t>(kTextSpriteValueStatus), kSpriteIEStrState);
  WriteTextStyleRows(page, *this);
}

// ---- render procedures

void WriteTextSpriteBody(THTMLBuffer& page, TNodSprite& sprite, std::string_view text,
                         std::string_view text_colour, int font_style, bool border, bool background,
                         std::string_view frame_colour, std::string_view background_colour) {
  sprite.OpenCell(page, 0, 0);
  // The string holds a tag whose style attribute stays open until the closing quote is added at
  // the write below, so every piece appended in between must be a complete declaration ending in a
  // semicolon.
  std::string style = "<table cellspacing=\"0\" style=\"text-align:center;font-size:12px;" +
                      ColorStyle(ColorFromText(text_colour, -1), false);
  if (background) style += ColorStyle(ColorFromText(background_colour, -1), true);
  if (border) {
    // The frame colour enters the markup as text, while the other two colours first go through
    // ColorFromText. It is therefore escaped for an attribute, or a quote in it would end the
    // style early.
    style += "border:2px solid " + Escape(frame_colour, kEscapeHtmlAttribute) + ";";
  } else {
    style += "border:0px;";
  }
  switch (font_style) {
    case kSpriteFontBold:
      style += "font-weight:Bold;";
      break;
    case kSpriteFontItalic:
      style += "font-style:italic;";
      break;
    case kSpriteFontBoldItalic:
      style += "font-weight:Bold;font-style:italic;";
      break;
    // Plain, like any value outside the named styles, adds no font declaration.
    default:
      break;
  }
  page.Write(style + "\"><tr><td>");
  // The text comes from devices and remote sites: cut, then escaped.
  page.WriteEscaped(StrEllipsis(text, kSpriteTextMax));
  // Closes the inner table, then the cell and row begun by OpenCell. The outer table stays open
  // for the render procedure to close.
  page.Write("</td></tr></table></td></tr>");
}

void RenderStringSprite(THTMLBuffer& page, TNodSpriteStr& sprite, std::string_view text) {
  sprite.OpenTable(page);
  WriteOwnBody(page, sprite, text);
  page.Write("</table>");
}

void RenderLocalStringSprite(THTMLBuffer& page, TNodSpriteVStr& sprite, std::string_view text, bool forced) {
  sprite.OpenTable(page);
  // The forcing cell has to be written before the text, inside the table just opened.
  if (sprite.ShowsForcing()) WriteSpriteAutoForcedCell(page, sprite, forced, "");
  WriteOwnBody(page, sprite, text);
  page.Write("</table>");
}

void RenderIEStringSprite(THTMLBuffer& page, TNodSpriteIEStr& sprite, std::string_view input,
                          std::string_view export_text, bool forced, std::string_view output,
                          std::string_view import_text) {
  sprite.OpenTable(page);
  // The output is the starting choice and stays in place for any kind without a case below.
  std::string_view text = output;
  switch (sprite.ShowKind()) {
    case kSpriteShowInput:
      text = input;
      break;
    case kSpriteShowExport:
      // The forced flag comes from the point's InManual(), which belongs to the export side, so
      // the other kinds ignore it. The cell is prefixed with the export label to show which side
      // is meant.
      text = export_text;
      if (sprite.ShowsForcing())
        WriteSpriteAutoForcedCell(page, sprite, forced, GetText(kTextSpriteExport) + ": ");
      break;
    case kSpriteShowImport:
      text = import_text;
      break;
    default:
      break;
  }
  WriteOwnBody(page, sprite, text);
  page.Write("</table>");
}
