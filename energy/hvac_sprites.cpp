// The sprites of the heating and cooling resources: settings, their rows on the Sprite tab, the render
// procedures, and the resources' WriteSprite.
#include "energy/hvac_sprites.h"

#include "energy/hvac.h"
#include "energy/hvac_texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/sprite_common.h"

ORVO_NOD_CLASS_DEFINE(TNodSpriteHVACDJU, TNodSprite, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteHVACIET, TNodSprite, NodInfoDefault(0, 0));

namespace {

// The icons of the sprites (embedded file positions).
enum : int32_t {
  kPicHVACOutdoor = 974560,      // 12 x 21: outdoor thermometer
  kPicHVACSupply = 974561,       // 12 x 21: supply thermometer
  kPicHVACReturn = 974562,       // 12 x 21: return thermometer
  kPicHVACDJUCurrent = 974563,   // 25 x 21: degree-days of the current cycle
  kPicHVACDJUPrevious = 974564,  // 25 x 21: degree-days of the previous cycle
  kPicHVACDJUTotal = 974565,     // 25 x 21: degree-days totalizer
  kPicHVACEnergyTotal = 974566,  // 22 x 22: energy totalizer
  kPicHVACEnergyMeter = 974567,  // 22 x 22: energy meter
  kPicHVACEnergy = 974568,       // 15 x 23: energy of the last step
  kPicHVACDelta = 974569,        // 13 x 13: temperature difference
  kPicHVACFlow = 974570,         // 21 x 21: flow
};

// The order of the rows does not matter to the drawing code, which asks for a setting by its id.
// The ids come from the header and start at 2.
constexpr TSpriteSetting kDJUSettings[] = {
    {kSpriteDJUOutDoorTemp, "OutDoorTemp", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteDJUValue, "Value", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteDJUOldValue, "OldValue", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteDJUTotal, "Total", kSpriteSettingBoolean, 0, 1, 1, nullptr},
};

// The upper bounds have to agree with the code that reads the settings: Count and Temp run from 0
// to 2, matching the three choices offered for each, and Unit runs from 0 to 2, matching the three
// passes of the loop that builds the unit list.
constexpr TSpriteSetting kIETSettings[] = {
    {kSpriteIETCount, "Count", kSpriteSettingSmall, 0, 2, 1, nullptr},
    {kSpriteIETKind, "Kind", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteIETBackColor, "BackColor", kSpriteSettingString, 0, 0, 0, "#FFFFFF"},
    {kSpriteIETTextColor, "TextColor", kSpriteSettingString, 0, 0, 0, "#000000"},
    {kSpriteIETInteger, "Integer", kSpriteSettingSmall, 0, 14, 5, nullptr},
    {kSpriteIETDecimal, "Decimal", kSpriteSettingSmall, 0, 8, 1, nullptr},
    {kSpriteIETEnergy, "Energy", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteIETTemp, "Temp", kSpriteSettingSmall, 0, 2, 1, nullptr},
    {kSpriteIETFlow, "Flow", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteIETUnit, "Unit", kSpriteSettingSmall, 0, 2, 0, nullptr},
};

std::string Titled(uint32_t caption, std::string_view unit) {
  return GetText(caption) + " (" + std::string(unit) + ")";
}

// The degree sign and the C are two literals because a hex escape takes in as many hex digits as
// follow it. Written as one literal, the C would be read as part of the number, giving B0C, which
// does not fit in a char. Byte B0 is the degree sign in Latin-1. The same split is used in the
// titles below.
std::string Degrees(double x) {
  return FloatToStrDec(x, 1) +
         "\xB0"
         "C";
}

void Cells(THTMLBuffer& page, TNodSprite& sprite, int32_t picture, std::string_view title,
           std::string_view text) {
  sprite.IconTitledTextCells(page, picture, title, text);
}

}  // namespace

// ======== degree-days sprite

TNodSpriteHVACDJU::TNodSpriteHVACDJU() : settings_(kDJUSettings) {}

// The base class handles each stage first. The settings are declared as child values at the create
// stage alone, so the later stages do not declare them again.
void TNodSpriteHVACDJU::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

// The settings table is asked first, and an id it does not know goes on to the base class. Reading
// and writing a value below follow the same order, so an id in the table hides the same id of the
// base class.
std::string TNodSpriteHVACDJU::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteHVACDJU::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteHVACDJU::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

void TNodSpriteHVACDJU::WriteSettingsRows(THTMLBuffer& page) {
  page.WriteChildRowById(static_cast<int32_t>(kTextHVACSpOutDoor), kSpriteDJUOutDoorTemp);
  page.WriteChildRowById(static_cast<int32_t>(kTextHVACSpValue), kSpriteDJUValue);
  page.WriteChildRowById(static_cast<int32_t>(kTextHVACSpOldValue), kSpriteDJUOldValue);
  page.WriteChildRowById(static_cast<int32_t>(kTextHVACSpTotal), kSpriteDJUTotal);
}

// The four numbers are all doubles and come in the reverse of the order in which they are drawn,
// so swapped arguments would still compile. WriteSprite passes the total, the previous value, the
// current value and then the outdoor temperature.
void RenderDegreeDaysSprite(THTMLBuffer& page, TNodSpriteHVACDJU& sprite, double total, double old_value,
                            double value, double outdoor) {
  const std::string unit = GetText(kTextHVACDJUUnit);
  // OpenTable leaves a table row open, the cells of the chosen values are added to it, and the
  // last line closes the row and the table. With no value chosen, the row is still opened and
  // closed.
  sprite.OpenTable(page);
  if (sprite.Shows(kSpriteDJUOutDoorTemp))
    Cells(page, sprite, kPicHVACOutdoor,
          Titled(kTextHVACSpOutDoor,
                 "\xB0"
                 "C"),
          Degrees(outdoor));
  if (sprite.Shows(kSpriteDJUValue))
    Cells(page, sprite, kPicHVACDJUCurrent, Titled(kTextHVACSpValue, unit),
          FloatToStrDec(value, 1) + " " + unit);
  if (sprite.Shows(kSpriteDJUOldValue))
    Cells(page, sprite, kPicHVACDJUPrevious, Titled(kTextHVACSpOldValue, unit),
          FloatToStrDec(old_value, 1) + " " + unit);
  // The totalizer is written without decimals, while the current and previous values above have
  // one.
  if (sprite.Shows(kSpriteDJUTotal))
    Cells(page, sprite, kPicHVACDJUTotal, Titled(kTextHVACSpTotal, unit),
          FloatToStrDec(total, 0) + " " + unit);
  page.Write("</tr></table>");
}

// ======== heat-integrator sprite

TNodSpriteHVACIET::TNodSpriteHVACIET() : settings_(kIETSettings) {}

void TNodSpriteHVACIET::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteHVACIET::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteHVACIET::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteHVACIET::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

// The rows depend on each other. The choice between icon and counter box appears when a counter is
// chosen, and the colours and digit counts appear when that choice is the box. Hidden settings are
// not changed here, so they keep their values for when their rows come back.
void TNodSpriteHVACIET::WriteSettingsRows(THTMLBuffer& page) {
  WriteSpriteSelectRow(page, *this, kTextHVACSpConsumed, kSpriteIETCount,
                       SpriteChoices({{kSpriteIETNone, kTextHVACSpNo},
                                      {kSpriteIETTotal, kTextHVACTotalEnergy},
                                      {kSpriteIETCounter, kTextHVACSpCountEnergy}},
                                     settings_.Small(kSpriteIETCount)));
  if (settings_.Small(kSpriteIETCount) != kSpriteIETNone) {
    // Kind is stored as a flag, so it is turned into 0 or 1 to mark the current choice: 0 is the
    // icon, 1 the counter box.
    WriteSpriteSelectRow(page, *this, kTextHVACSpKind, kSpriteIETKind,
                         SpriteChoices({{0, kTextHVACSpIcon}, {1, kTextHVACSpCounter}},
                                       settings_.Flag(kSpriteIETKind) ? 1 : 0));
    if (settings_.Flag(kSpriteIETKind)) {
      page.WriteChildColorRowById(kSpriteIETBackColor, static_cast<int32_t>(kTextHVACSpBackColor), true,
                                  false, 0, true);
      page.WriteChildColorRowById(kSpriteIETTextColor, static_cast<int32_t>(kTextHVACSpTextColor), false,
                                  true, 0, true);
      page.WriteChildRowById(static_cast<int32_t>(kTextHVACSpInteger), kSpriteIETInteger);
      page.WriteChildRowById(static_cast<int32_t>(kTextHVACSpDecimal), kSpriteIETDecimal);
    }
  }
  page.WriteChildRowById(static_cast<int32_t>(kTextHVACEnergy), kSpriteIETEnergy);
  // The list is built by hand because the unit names come as strings, while SpriteChoices is given
  // text ids. Choices are separated by a bar and the current one is marked with a hash: with unit
  // 1 chosen the list reads "0=name|#1=name|2=name".
  std::string units;
  for (int i = 0; i < 3; ++i)
    units += std::string(i == 0 ? "" : "|") + (i == settings_.Small(kSpriteIETUnit) ? "#" : "") +
             IntToStr(i) + "=" + EnergyUnitName(i);
  WriteSpriteSelectRow(page, *this, kTextHVACUnit, kSpriteIETUnit, units);
  WriteSpriteSelectRow(page, *this, kTextHVACSpTemps, kSpriteIETTemp,
                       SpriteChoices({{kSpriteIETNone, kTextHVACSpNo},
                                      {kSpriteIETOutIn, kTextHVACSpOutIn},
                                      {kSpriteIETDifference, kTextHVACSpDelta}},
                                     settings_.Small(kSpriteIETTemp)));
  page.WriteChildRowById(static_cast<int32_t>(kTextHVACFlow), kSpriteIETFlow);
}

// Draws the chosen values from left to right: counter, energy, temperatures, flow. The energies
// arrive in Wh, and one divisor, picked by the unit setting, scales both the counter and the
// energy cell, so the two share the same unit on the page.
void RenderHeatIntegratorSprite(THTMLBuffer& page, TNodSpriteHVACIET& sprite, const THeatSpriteValues& v) {
  const TSpriteSettings& s = sprite.Settings();
  const int unit_code = s.Small(kSpriteIETUnit);
  const std::string unit = EnergyUnitName(unit_code);
  const double divisor = EnergyUnitDivisor(unit_code);
  sprite.OpenTable(page);
  if (const int8_t count = s.Small(kSpriteIETCount); count != kSpriteIETNone) {
    // None is already ruled out here, so a count that is not the total means the meter's counter.
    const double energy = (count == kSpriteIETTotal ? v.TotalEnergy : v.CountEnergy) / divisor;
    if (s.Flag(kSpriteIETKind)) {
      // The box has a fixed number of digits. With 5 integer digits and 1 decimal, 1234500 Wh
      // shown in kWh is divided by 1000 to 1234.5 and gives the digits "01234,5". The unit follows
      // in a cell of its own, whereas the icon form below puts it in the same text as the value.
      const std::string text =
          FloatToStrFixed(energy, s.Small(kSpriteIETInteger), s.Small(kSpriteIETDecimal));
      sprite.WriteDigitCells(page, text, s.Text(kSpriteIETBackColor), true, false,
                             s.Text(kSpriteIETTextColor));
      sprite.TextCell(page, unit);
    } else {
      const uint32_t caption = count == kSpriteIETTotal ? kTextHVACTotalEnergy : kTextHVACSpCountEnergy;
      Cells(page, sprite, count == kSpriteIETTotal ? kPicHVACEnergyTotal : kPicHVACEnergyMeter,
            Titled(caption, unit), FloatToStrDec(energy, 1) + " " + unit);
    }
  }
  if (s.Flag(kSpriteIETEnergy))
    Cells(page, sprite, kPicHVACEnergy, Titled(kTextHVACEnergy, unit),
          FloatToStrDec(v.Power / divisor, 1) + " " + unit);
  // The temperature choices reuse the numbers 1 and 2 of the counter choices, so the compiler will
  // not notice a constant from the wrong group. A value of 0 matches neither branch and draws no
  // temperature.
  if (s.Small(kSpriteIETTemp) == kSpriteIETOutIn) {
    // The integrator's outgoing temperature is shown as the supply and its incoming one as the
    // return.
    Cells(page, sprite, kPicHVACSupply,
          Titled(kTextHVACSpSupply,
                 "\xB0"
                 "C"),
          Degrees(v.TempOut));
    Cells(page, sprite, kPicHVACReturn,
          Titled(kTextHVACSpReturn,
                 "\xB0"
                 "C"),
          Degrees(v.TempIn));
  } else if (s.Small(kSpriteIETTemp) == kSpriteIETDifference) {
    // The difference is a whole number, so it is written as it stands and not through Degrees,
    // which would add a decimal.
    Cells(page, sprite, kPicHVACDelta,
          Titled(kTextHVACSpDelta,
                 "\xB0"
                 "C"),
          IntToStr(v.Delta) +
              "\xB0"
              "C");
  }
  if (s.Flag(kSpriteIETFlow))
    Cells(page, sprite, kPicHVACFlow, Titled(kTextHVACFlow, "L/h"), IntToStr(v.Flow) + " L/h");
  page.Write("</tr></table>");
}

// ======== the resources' sprites

void TNodRessHVAC_DJU::WriteSprite(THTMLBuffer& page) {
  // The cast gives null both when there is no sprite and when the sprite is of another class.
  // Nothing is written in either case.
  if (auto* sprite = dynamic_cast<TNodSpriteHVACDJU*>(Sprite()))
    RenderDegreeDaysSprite(page, *sprite, total_, old_value_, value_, OutDoorTemp());
}

// The class named here has to be the one WriteSprite casts to. If the two differed, the cast would
// fail and the resource would draw nothing.
const TNodClass* TNodRessHVAC_DJU::GetSpriteClass() const {
  return &ClassTNodSpriteHVACDJU;
}

void TNodRessHVAC_IET::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteHVACIET*>(Sprite());
  if (sprite == nullptr) return;
  THeatSpriteValues v;
  v.Delta = delta_;
  v.Flow = flow_;
  v.CountEnergy = count_energy_raw_;
  v.TotalEnergy = total_energy_raw_;
  v.Power = energy_raw_;
  // The two temperatures are read through the resource's child values, while the other figures
  // come straight from its members.
  v.TempIn = GetChildDouble(*this, kIETTempIn);
  v.TempOut = GetChildDouble(*this, kIETTempOut);
  RenderHeatIntegratorSprite(page, *sprite, v);
}

const TNodClass* TNodRessHVAC_IET::GetSpriteClass() const {
  return &ClassTNodSpriteHVACIET;
}
