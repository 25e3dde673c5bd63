// The analog sprites: settings, their rows on the Sprite tab, and the render procedures.
#include "resources/sprite_analog.h"

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "resources/sprite_common.h"

// Stores the display settings of the analog sprites, offers them on the Sprite tab and draws
// values with them. A settings object built from one of the tables below serves the declaring,
// naming, reading and writing of its properties, and ids it does not know go on to the parent
// class. The render procedures open the sprite's table and pick the value; for the threshold
// sprites a shared gauge writer then draws it and closes the table, while the scale sprite closes
// its own. The display kind steers both sides, the rows offered and the gauge drawn.
ORVO_NOD_CLASS_DEFINE(TNodSpriteAna, TNodSprite, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteVAna, TNodSprite, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteIMI, TNodSpriteVAna, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteIEAna, TNodSpriteVAna, NodInfoDefault(0, 0));

namespace {

// A new setting of this sprite needs a row here, since declaring, names and values all go through
// the object built from this table.
constexpr TSpriteSetting kAnaSettings[] = {
    {kSpriteAnaValue, "Value", kSpriteSettingSmall, 0, 2, 0, nullptr},
    {kSpriteAnaColor, "Color", kSpriteSettingString, 0, 0, 0, "#77FF77"},
    {kSpriteAnaCursor, "Cursor", kSpriteSettingSmall, 0, 1, 0, nullptr},
    {kSpriteAnaUnit, "Unit", kSpriteSettingBoolean, 0, 1, 1, nullptr},
};
// The zone colours have two uses: low, neutral and high for the gauges with zones, but background
// and text for the meter, which leaves the third unused. Count selects one or two colours for the
// meter.
constexpr TSpriteSetting kVAnaSettings[] = {
    {kSpriteVAnaManual, "Manual", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteVAnaValue, "Value", kSpriteSettingSmall, 0, 4, 0, nullptr},
    {kSpriteVAnaZone1, "ColorZone1", kSpriteSettingString, 0, 0, 0, "#7777FF"},
    {kSpriteVAnaZone2, "ColorZone2", kSpriteSettingString, 0, 0, 0, "#77FF77"},
    {kSpriteVAnaZone3, "ColorZone3", kSpriteSettingString, 0, 0, 0, "#FF7777"},
    {kSpriteVAnaCount, "Count", kSpriteSettingSmall, 0, 1, 0, nullptr},
    {kSpriteVAnaCursor, "Cursor", kSpriteSettingSmall, 0, 1, 0, nullptr},
    {kSpriteVAnaUnit, "Unit", kSpriteSettingBoolean, 0, 1, 1, nullptr},
};
// Holds only what TNodSpriteIEAna adds; the other settings come from the inherited table.
constexpr TSpriteSetting kIEAnaSettings[] = {
    {kSpriteIEAnaKind, "Kind", kSpriteSettingSmall, 0, 3, 3, nullptr},
};

// The imported measures draw the bar graph, the gauge and the meter.
constexpr uint8_t kImportedMeasureKinds =
    (1u << kSpriteAnaBargraph) | (1u << kSpriteAnaGauge) | (1u << kSpriteAnaMeter);

std::string Background(std::string_view colour) {
  return ColorStyle(ColorFromText(colour, -1), true);
}

void WriteCursorRow(THTMLBuffer& page, TNodSprite& sprite, int32_t child_id, int current) {
  WriteSpriteSelectRow(
      page, sprite, kTextSpriteCursorType, child_id,
      SpriteChoices({{0, kTextSpriteCursorFirst}, {1, kTextSpriteCursorFirst + 1}}, current));
}

// The cursor over a bar graph at the position, and the end of the bar graph's cell.
void WriteBarCursor(THTMLBuffer& page, int32_t position, int cursor) {
  // Closes the table and the block that the caller left open, so it must follow the bar's last row
  // directly. Position 50 puts the picture at 47 px.
  page.Write("</table></div><div style=\"left:" + FloatToStr(position - 3) +
             "px;width:5px;height:25px;z-index:3;position:relative;\">");
  page.WriteLibImage(cursor == 1 ? kPicSpriteBar : kPicSpritePointer, "");
  page.Write("</div></td>");
}

// The scale sprite's one-colour bar of n pixels (bar graph, tank or thermometer).
void WriteScaleBar(THTMLBuffer& page, TNodSpriteAna& sprite, int32_t position) {
  const std::string fill = Background(sprite.Color());
  // The position must be computed for the same kind: on 23 px for the tank, 19 for the thermometer
  // and 200 otherwise, as RenderAnalogScaleSprite does.
  switch (sprite.Kind()) {
    case kSpriteAnaTank:
      sprite.OpenCell(page, 34, 0);
      // Fill height and top margin add up to 24 px, so the level stands on the bottom: position 10
      // gives 11 px under a margin of 13.
      page.Write(
          "<div "
          "style=\"z-index:2;margin-left:2px;width:30px;height:24px;overflow:hidden;position:absolute;\">"
          "<div style=\"z-index:3;width:30px;height:" +
          IntToStr(position + 1) + "px;overflow:hidden;margin-top:" + IntToStr(23 - position) + "px;" + fill +
          "\"></div></div>");
      page.Write(
          "<div style=\"z-index:5;overflow:hidden;width:34px;height:25px;position:relative;\"><table "
          "cellspacing=\"0\" cellpadding=\"0\" style=\"width:34px;height:25px;table-layout:fixed;border:2px "
          "solid "
          "#000000;border-top:0px;\"><tr><td style=\"height:23px;\"></td></tr></table></div></td>");
      break;
    case kSpriteAnaThermometer:
      sprite.OpenCell(page, 12, 0);
      // The same sum is 20 px here: position 9 gives 10 px of fill under a margin of 10.
      page.Write(
          "<div style=\"z-index:2;margin-left:1px;margin-top:3px;width:6px;height:20px;overflow:hidden;"
          "position:absolute;background-color:#FFFFFF;\"><div style=\"z-index:3;width:6px;height:" +
          IntToStr(position + 1) + "px;overflow:hidden;margin-top:" + IntToStr(19 - position) + "px;" + fill +
          "\"></div></div>");
      page.Write(
          "<div style=\"z-index:5;overflow:hidden;width:12px;height:25px;position:relative;\"><div "
          "style=\"z-index:6;overflow:hidden;width:6px;height:19px;position:absolute;margin-left:1px;margin-"
          "top:"
          "3px;\"><table cellspacing=\"0\" cellpadding=\"0\" "
          "style=\"width:6px;height:19px;table-layout:fixed;"
          "border:0px;\"><tr><td style=\"height:6px;\"></td></tr></table></div>"
          "<div style=\"width:12px;height:25px;z-index:7;position:relative;\">");
      page.WriteLibImage(kPicSpriteThermometer, "");
      page.Write("</div></div></td>");
      break;
    default:
      // Kinds other than the tank and the thermometer land here. The single cell is coloured over
      // its full 200 px, so only the cursor shows the value.
      sprite.OpenCell(page, 204, 0);
      page.Write(
          "<div style=\"z-index:2;position:absolute;margin-top:3px;\"><table cellspacing=\"0\" "
          "cellpadding=\"0\" "
          "style=\"width:200px;height:19px;border:2px solid #000000;table-layout:fixed;\"><tr><td "
          "style=\"width:200px;" +
          fill + "\"></td></tr>");
      WriteBarCursor(page, position, sprite.Cursor());
      break;
  }
}

// The gauge of a number by the display kind, then its value text unless the meter wrote it.
void WriteAnalogGauge(THTMLBuffer& page, TNodSpriteVAna& sprite, const TAnalogSpriteValue& v, int kind) {
  const std::string text = SpriteValueText(v.Value, v.IntegerDigits, v.Decimals);
  switch (kind) {
    case kSpriteAnaBargraph:
      sprite.WriteBargraph(page, sprite.Zone(1), sprite.Zone(2), v.Thresholds, v.Alarm, v.Minimum, v.Maximum,
                           sprite.Cursor(), sprite.Zone(3), v.Value);
      break;
    case kSpriteAnaTank:
      sprite.BarGauge(page, sprite.Zone(1), sprite.Zone(2), v.Thresholds, v.Alarm, v.Minimum, v.Maximum,
                      sprite.Zone(3), v.Value);
      break;
    case kSpriteAnaThermometer:
      // LevelGauge takes the high colour before the middle one, which is why zone 3 precedes zone
      // 2 here.
      sprite.LevelGauge(page, 0, sprite.Zone(1), v.Thresholds, v.Alarm, v.Minimum, v.Maximum, sprite.Zone(3),
                        sprite.Zone(2), v.Value);
      break;
    case kSpriteAnaGauge:
      sprite.ThresholdIcon(page, v.Thresholds, v.Value);
      break;
    case kSpriteAnaMeter:
      sprite.WriteDigitCells(page, text, sprite.Zone(1), false, sprite.TwoColour(), sprite.Zone(2));
      break;
    default:
      break;
  }
  if (kind != kSpriteAnaMeter) sprite.TextCell(page, text);
  if (sprite.ShowsUnit()) sprite.TextCell(page, v.Unit);
  // Ends the row and table that the render procedure opened with OpenTable, so no cell can be
  // added to the sprite after this call.
  page.Write("</tr></table>");
}

}  // namespace

// ---- TNodSpriteAna

TNodSpriteAna::TNodSpriteAna() : settings_(kAnaSettings) {}

void TNodSpriteAna::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  // The settings are declared at the create stage only, after the parent has handled that stage.
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

// An id found in the settings table is answered here and others go to the parent; GetChildValue
// and SetChildValue follow the same order.
std::string TNodSpriteAna::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteAna::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteAna::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

// Offers the three kinds that WriteScaleBar draws. The cursor row appears only for the bar graph,
// because the other two have no cursor.
void TNodSpriteAna::WriteSettingsRows(THTMLBuffer& page) {
  WriteSpriteSelectRow(page, *this, kTextSpriteAnalogueValue, kSpriteAnaValue,
                       SpriteChoices({{kSpriteAnaBargraph, kTextSpriteAnalogKindFirst},
                                      {kSpriteAnaTank, kTextSpriteAnalogKindFirst + 1},
                                      {kSpriteAnaThermometer, kTextSpriteAnalogKindFirst + 2}},
                                     Kind()));
  if (Kind() == kSpriteAnaBargraph) WriteCursorRow(page, *this, kSpriteAnaCursor, Cursor());
  page.WriteChildColorRowById(kSpriteAnaColor, static_cast<int32_t>(kTextSpriteColor), true, true, 0, true);
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteUnit), kSpriteAnaUnit);
}

// ---- TNodSpriteVAna

TNodSpriteVAna::TNodSpriteVAna() : settings_(kVAnaSettings) {}

void TNodSpriteVAna::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteVAna::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteVAna::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteVAna::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

// Builds the list from the bits of allowed_kinds_, joining one-entry choices with '|'. The text id
// is derived from the kind itself, so skipped kinds do not shift the other labels. The loop relies
// on consecutive kinds from bar graph to meter.
void TNodSpriteVAna::WriteKindSelect(THTMLBuffer& page) {
  std::string choices;
  for (int kind = kSpriteAnaBargraph; kind <= kSpriteAnaMeter; ++kind) {
    if ((allowed_kinds_ & (1u << kind)) == 0) continue;
    if (!choices.empty()) choices += '|';
    choices += SpriteChoices({{kind, kTextSpriteAnalogKindFirst + kind}}, Kind());
  }
  WriteSpriteSelect(page, *this, kSpriteVAnaValue, choices);
}

void TNodSpriteVAna::WriteKindRows(THTMLBuffer& page) {
  switch (Kind()) {
    case kSpriteAnaBargraph:
      // Only the bar graph has a cursor; it then falls through to the zone colours it shares with
      // the tank and the thermometer.
      WriteCursorRow(page, *this, kSpriteVAnaCursor, Cursor());
      [[fallthrough]];
    case kSpriteAnaTank:
    case kSpriteAnaThermometer:
      // Of the two flags after the label, the first is true on the first colour row of a group and
      // the second on the last. Keep that pattern when adding or removing a row.
      page.WriteChildColorRowById(kSpriteVAnaZone1, static_cast<int32_t>(kTextSpriteLowColour), true, false,
                                  0, true);
      page.WriteChildColorRowById(kSpriteVAnaZone2, static_cast<int32_t>(kTextSpriteNeutral), false, false, 0,
                                  true);
      page.WriteChildColorRowById(kSpriteVAnaZone3, static_cast<int32_t>(kTextSpriteTop), false, true, 0,
                                  true);
      break;
    case kSpriteAnaMeter:
      WriteSpriteSelectRow(
          page, *this, kTextSpriteKind, kSpriteVAnaCount,
          SpriteChoices({{0, kTextSpriteMonochrome}, {1, kTextSpriteTwoColoured}}, TwoColour() ? 1 : 0));
      page.WriteChildColorRowById(kSpriteVAnaZone1, static_cast<int32_t>(kTextSpriteBackgroundColour), true,
                                  false, 0, true);
      page.WriteChildColorRowById(kSpriteVAnaZone2, static_cast<int32_t>(kTextSpriteTextColour), false, true,
                                  0, true);
      break;
    // The level gauge ends up here without colour rows, since ThresholdIcon chooses among fixed
    // pictures and takes no colour.
    default:
      break;
  }
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteUnit), kSpriteVAnaUnit);
}

void TNodSpriteVAna::WriteSettingsRows(THTMLBuffer& page) {
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteResourceStatus), kSpriteVAnaManual);
  page.BeginLabelRow(GetText(kTextSpriteAnalogueValue));
  WriteKindSelect(page);
  page.EndLabelRow();
  WriteKindRows(page);
}

// ---- TNodSpriteIMI

void TNodSpriteIMI::HandleStage(uint8_t stage) {
  TNodSpriteVAna::HandleStage(stage);
  // Narrows the kinds to the mask, so WriteKindSelect leaves out the tank and the thermometer.
  if (stage == kNodStageCreate) SetAllowedKinds(kImportedMeasureKinds);
}

// ---- TNodSpriteIEAna

TNodSpriteIEAna::TNodSpriteIEAna() : settings_(kIEAnaSettings) {}

void TNodSpriteIEAna::HandleStage(uint8_t stage) {
  TNodSpriteVAna::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

// The lookup goes from this class's table to that of TNodSpriteVAna and then to TNodSprite, so an
// id used in both tables would hide the inherited setting.
std::string TNodSpriteIEAna::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSpriteVAna::GetChildName(id);
}

bool TNodSpriteIEAna::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpriteVAna::GetChildValue(id, value);
}

bool TNodSpriteIEAna::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSpriteVAna::SetChildValue(id, value);
}

// Keeps the direction for WriteSettingsRows and then replaces the shown kind with the one
// SpriteShowKindForDirection returns, so that the two stay in step.
void TNodSpriteIEAna::SetDirection(uint8_t direction) {
  direction_ = direction;
  settings_.SetSmallQuietly(kSpriteIEAnaKind, SpriteShowKindForDirection(ShowKind(), direction));
}

// The status row appears for export and output, the two cases in which RenderIEAnalogSprite can
// write a forcing cell. A kind not listed in the switch is treated as output, whose label is set
// beforehand.
void TNodSpriteIEAna::WriteSettingsRows(THTMLBuffer& page) {
  WriteSpriteShowKindRow(page, *this, kSpriteIEAnaKind, direction_, ShowKind());
  uint32_t value_row = kTextSpriteOutputValueRow;
  switch (ShowKind()) {
    case kSpriteShowInput:
      value_row = kTextSpriteInputValue;
      break;
    case kSpriteShowExport:
      page.WriteChildRowById(static_cast<int32_t>(kTextSpriteValueStatus), kSpriteVAnaManual);
      value_row = kTextSpriteExportValue;
      break;
    case kSpriteShowImport:
      value_row = kTextSpriteImportValue;
      break;
    default:
      page.WriteChildRowById(static_cast<int32_t>(kTextSpriteValueStatus), kSpriteVAnaManual);
      break;
  }
  page.BeginLabelRow(GetText(value_row));
  WriteKindSelect(page);
  page.EndLabelRow();
  WriteKindRows(page);
}

// ---- render procedures

void RenderAnalogScaleSprite(THTMLBuffer& page, TNodSpriteAna& sprite, std::string_view unit_text,
                             double maximum, double minimum, double value) {
  // The parameter list has maximum before minimum, while ScaleToPixels takes minimum first; both
  // are doubles, so a swap would compile.
  sprite.OpenTable(page);
  // These lengths must match the blocks in WriteScaleBar, or fill and cursor would miss the scale.
  // A bar graph from 0 to 400 with the value 100 gets position 50.
  const int32_t n = sprite.Kind() == kSpriteAnaTank ? 23 : sprite.Kind() == kSpriteAnaThermometer ? 19 : 200;
  // The position on the scale as the threshold gauges place it (no thresholds drawn).
  const TSpriteScale scale = sprite.ScaleToPixels(n, THysteresis{}, minimum, maximum, value);
  WriteScaleBar(page, sprite, scale.Position);
  sprite.TextCell(page, FloatToStr(value));
  if (sprite.ShowsUnit()) sprite.TextCell(page, unit_text);
  page.Write("</tr></table>");
}

// The forcing cell has to come before the gauge, because WriteAnalogGauge closes the table.
void RenderAnalogValueSprite(THTMLBuffer& page, TNodSpriteVAna& sprite, const TAnalogSpriteValue& value,
                             bool forced) {
  sprite.OpenTable(page);
  if (sprite.ShowsForcing()) WriteSpriteAutoForcedCell(page, sprite, forced, "");
  WriteAnalogGauge(page, sprite, value, sprite.Kind());
}

// Works on a copy of the common values and replaces only range and value, so thresholds, alarm,
// digits and unit are the same whichever of the four values is shown.
void RenderIEAnalogSprite(THTMLBuffer& page, TNodSpriteIEAna& sprite, const TAnalogSpriteValue& common,
                          const TIEAnalogSpriteValues& values) {
  sprite.OpenTable(page);
  TAnalogSpriteValue shown = common;
  // Export is drawn on the input range and import on the output range.
  const bool input_side = sprite.ShowKind() == kSpriteShowInput || sprite.ShowKind() == kSpriteShowExport;
  shown.Minimum = input_side ? values.InputMinimum : values.OutputMinimum;
  shown.Maximum = input_side ? values.InputMaximum : values.OutputMaximum;
  switch (sprite.ShowKind()) {
    case kSpriteShowInput:
      shown.Value = values.Input;
      break;
    case kSpriteShowExport:
      shown.Value = values.Export;
      if (sprite.ShowsForcing())
        WriteSpriteAutoForcedCell(page, sprite, values.ExportForced, GetText(kTextSpriteExport) + ": ");
      break;
    case kSpriteShowImport:
      shown.Value = values.Import;
      break;
    // Other kinds show the output value, in line with the default case of WriteSettingsRows.
    default:
      shown.Value = values.Output;
      if (sprite.ShowsForcing())
        WriteSpriteAutoForcedCell(page, sprite, values.OutputForced, GetText(kTextSpriteOutput) + ": ");
      break;
  }
  WriteAnalogGauge(page, sprite, shown, sprite.Kind());
}
