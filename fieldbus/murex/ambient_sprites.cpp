// The sprites of the Murex ambient temperature sensors: settings, their rows on the Sprite tab, the three
// nested render steps and the sensors' WriteSprite.
#include "fieldbus/murex/ambient_sprites.h"

#include "fieldbus/murex/ambient.h"
#include "fieldbus/murex/ambient_texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "resources/sprite_common.h"

// Draws a sensor's measured values as one HTML table row and keeps the display flags that decide
// which cells appear. A sensor's WriteSprite fetches its sprite, fills a TMurexSpriteValues and
// calls the render procedure of its own class, which runs the smaller steps first and adds its
// cells after theirs. Each sprite class holds its two flags in a settings object of its own and
// passes other child ids on to its parent class. The level set at the create stage must match the
// render procedure called, because it decides where the table is closed.
ORVO_NOD_CLASS_DEFINE(TNodSpriteMurex105, TNodSpriteVAna, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteMurex106, TNodSpriteMurex105, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteMurex107, TNodSpriteMurex106, NodInfoDefault(0, 0));

namespace {

// Each class lists just the two ids it adds. An id missing from one table is looked up in the
// parent class, so the ids must stay distinct across the three tables.
constexpr TSpriteSetting k105Settings[] = {
    {kSpriteMurexStDCnx, "StDCnx", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteMurexTemp, "Temp", kSpriteSettingBoolean, 0, 1, 1, nullptr},
};
constexpr TSpriteSetting k106Settings[] = {
    {kSpriteMurexShiftedSetPoint, "ShiftedSetPoint", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteMurexShiftForced, "ShiftForced", kSpriteSettingBoolean, 0, 1, 1, nullptr},
};
constexpr TSpriteSetting k107Settings[] = {
    {kSpriteMurexFan, "Fan", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteMurexFanForced, "FanForced", kSpriteSettingBoolean, 0, 1, 1, nullptr},
};

// Tests membership through the return value of Name; the name itself is thrown away. Shows needs
// this because a flag that is off and an id that is not in the set must be told apart.
bool Holds(const TSpriteSettings& settings, int32_t id) {
  std::string name;
  return settings.Name(id, name);
}

// The unit is two string literals because a hex escape takes in as many hex digits as follow:
// written as one literal, the C would be read as part of the escape.
std::string Degrees(double x, const TMurexSpriteValues& v) {
  return SpriteValueText(x, v.IntegerDigits, v.Decimals) +
         "\xB0"
         "C";
}

// An edit row: the flag's editor, then, while the flag is set, the editor of the detail flag beside it.
void WriteFlagEditRow(THTMLBuffer& page, uint32_t label, int32_t flag, bool on, uint32_t detail_label,
                      int32_t detail) {
  page.BeginEditRow(GetText(label));
  page.WriteChildEditorCells("", flag, !on, true);
  // While the flag is off the detail editor is left out, since the render steps look at the detail
  // flag only inside the branch of the main one.
  if (on) page.WriteChildEditorCellsById(static_cast<int32_t>(detail_label), detail, true, true);
}

// For a level 3 sprite the calls with 1 and 2 write nothing and the call with 3 closes the table.
// A level 3 sprite passed to RenderMurex106Sprite would reach only the first two calls and leave
// the table open.
void Close(THTMLBuffer& page, const TNodSpriteMurex105& sprite, int level) {
  if (sprite.Level() == level) page.Write("</tr></table>");
}

// Opens the table that the later steps go on filling, so it must run before any other cell is
// written. The order of the calls is the order of the cells in the row.
void Step105(THTMLBuffer& page, TNodSpriteMurex105& sprite, const TMurexSpriteValues& v) {
  sprite.OpenTable(page);
  if (sprite.Shows(kSpriteMurexStDCnx) && !v.Connected)
    sprite.IconCell(page, kPicSpriteDisconnected, kTextSpriteUnconnected);
  if (sprite.Shows(kSpriteMurexTemp)) {
    // The forcing picture belongs to the temperature: with the temperature flag off it is not
    // drawn, whatever ShowsForcing says.
    if (sprite.ShowsForcing()) WriteSpriteAutoForcedCell(page, sprite, v.Forced, "");
    // The colours go in as zone 1, then zone 3, then zone 2, that is low, top and neutral by the
    // labels of the settings rows. Keep this order when changing the call.
    sprite.LevelGauge(page, kTextAmbTagTemp, sprite.Zone(1), v.Thresholds, v.Alarm, v.Minimum, v.Maximum,
                      sprite.Zone(3), sprite.Zone(2), v.Temperature);
    sprite.TextCell(page, Degrees(v.Temperature, v));
  }
  Close(page, sprite, 1);
}

void Step106(THTMLBuffer& page, TNodSpriteMurex106& sprite, const TMurexSpriteValues& v) {
  Step105(page, sprite, v);
  if (sprite.Shows(kSpriteMurexShiftedSetPoint)) {
    // The padlock needs three things at once: the set-point is displayed, the shift is imposed and
    // the padlock's own flag is on. It is written first so that it stands before the set-point it
    // refers to.
    if (v.ShiftFrozen && sprite.Shows(kSpriteMurexShiftForced))
      sprite.IconCell(page, kPicSpriteFrozen, kTextAmbFrozen);
    sprite.IconTitledTextCells(page, SpriteLibraryPicture(kZilSetPointShifted), GetText(kTextAmbTagShifted),
                               Degrees(v.ShiftedSetPoint, v));
  }
  Close(page, sprite, 2);
}

}  // namespace

// ---- TNodSpriteMurex105

TNodSpriteMurex105::TNodSpriteMurex105() : settings_(k105Settings) {}

// The parent handles the stage before the flags are declared, so the children of the base sprite
// come first. The derived classes keep the same order.
void TNodSpriteMurex105::HandleStage(uint8_t stage) {
  TNodSpriteVAna::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteMurex105::GetChildName(int32_t id) const {
  // The local name is used only when the settings know the id; otherwise the question goes up to
  // the parent class.
  std::string name;
  return settings_.Name(id, name) ? name : TNodSpriteVAna::GetChildName(id);
}

bool TNodSpriteMurex105::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpriteVAna::GetChildValue(id, value);
}

bool TNodSpriteMurex105::SetChildValue(int32_t id, const TZODValue& value) {
  // A true result from the settings ends the search, so the parent sees just the ids that the
  // settings did not take.
  return settings_.Set(*this, id, value) || TNodSpriteVAna::SetChildValue(id, value);
}

bool TNodSpriteMurex105::Shows(int32_t id) const {
  return settings_.Flag(id);
}

void TNodSpriteMurex105::WriteSettingsRows(THTMLBuffer& page) {
  page.WriteChildRowById(static_cast<int32_t>(kTextAmbTagDisconnected), kSpriteMurexStDCnx);
  const bool temp = Shows(kSpriteMurexTemp);
  WriteFlagEditRow(page, kTextAmbTagTemp, kSpriteMurexTemp, temp, kTextAmbAutoManual, kSpriteVAnaManual);
  // The three zone colours are used only by the thermometer, so their rows are left out while the
  // temperature is not displayed.
  if (!temp) return;
  page.WriteChildColorRowById(kSpriteVAnaZone1, static_cast<int32_t>(kTextSpriteLowColour), true, false, 0,
                              true);
  page.WriteChildColorRowById(kSpriteVAnaZone2, static_cast<int32_t>(kTextSpriteNeutral), false, false, 0,
                              true);
  page.WriteChildColorRowById(kSpriteVAnaZone3, static_cast<int32_t>(kTextSpriteTop), false, true, 0, true);
}

// ---- TNodSpriteMurex106

TNodSpriteMurex106::TNodSpriteMurex106() : settings_(k106Settings) {}

void TNodSpriteMurex106::HandleStage(uint8_t stage) {
  TNodSpriteMurex105::HandleStage(stage);
  if (stage == kNodStageCreate) {
    settings_.Declare(*this);
    // Must follow the parent's create stage. For a 107 sprite this sets 2 first and the 107 class
    // then raises it to 3.
    SetLevel(2);
  }
}

std::string TNodSpriteMurex106::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSpriteMurex105::GetChildName(id);
}

bool TNodSpriteMurex106::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpriteMurex105::GetChildValue(id, value);
}

bool TNodSpriteMurex106::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSpriteMurex105::SetChildValue(id, value);
}

bool TNodSpriteMurex106::Shows(int32_t id) const {
  // The class's own flags are answered here, ids 12 and 13; others, such as kSpriteMurexTemp, go
  // to the 105 class.
  return Holds(settings_, id) ? settings_.Flag(id) : TNodSpriteMurex105::Shows(id);
}

void TNodSpriteMurex106::WriteSettingsRows(THTMLBuffer& page) {
  TNodSpriteMurex105::WriteSettingsRows(page);
  WriteFlagEditRow(page, kTextAmbTagShifted, kSpriteMurexShiftedSetPoint, Shows(kSpriteMurexShiftedSetPoint),
                   kTextAmbFrozen, kSpriteMurexShiftForced);
}

// ---- TNodSpriteMurex107

TNodSpriteMurex107::TNodSpriteMurex107() : settings_(k107Settings) {}

void TNodSpriteMurex107::HandleStage(uint8_t stage) {
  TNodSpriteMurex106::HandleStage(stage);
  if (stage == kNodStageCreate) {
    settings_.Declare(*this);
    SetLevel(3);
  }
}

std::string TNodSpriteMurex107::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSpriteMurex106::GetChildName(id);
}

bool TNodSpriteMurex107::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpriteMurex106::GetChildValue(id, value);
}

bool TNodSpriteMurex107::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSpriteMurex106::SetChildValue(id, value);
}

bool TNodSpriteMurex107::Shows(int32_t id) const {
  return Holds(settings_, id) ? settings_.Flag(id) : TNodSpriteMurex106::Shows(id);
}

void TNodSpriteMurex107::WriteSettingsRows(THTMLBuffer& page) {
  TNodSpriteMurex106::WriteSettingsRows(page);
  WriteFlagEditRow(page, kTextAmbTagFan, kSpriteMurexFan, Shows(kSpriteMurexFan), kTextAmbFrozen,
                   kSpriteMurexFanForced);
}

// ---- render procedures

void RenderMurex105Sprite(THTMLBuffer& page, TNodSpriteMurex105& sprite, const TMurexSpriteValues& v) {
  Step105(page, sprite, v);
}

void RenderMurex106Sprite(THTMLBuffer& page, TNodSpriteMurex106& sprite, const TMurexSpriteValues& v) {
  Step106(page, sprite, v);
}

void RenderMurex107Sprite(THTMLBuffer& page, TNodSpriteMurex107& sprite, const TMurexSpriteValues& v) {
  Step106(page, sprite, v);
  if (sprite.Shows(kSpriteMurexFan)) {
    if (v.FanFrozen && sprite.Shows(kSpriteMurexFanForced))
      sprite.IconCell(page, kPicSpriteFrozen, kTextAmbFrozen);
    static constexpr int32_t kFanPictures[] = {kZilFanStop, kZilFanStop, kZilFanSpeed1, kZilFanSpeed2,
                                               kZilFanSpeed3};
    // The range test also protects the table access below: modes -1 to 3 become indexes 0 to 4.
    // Any other mode writes no fan cells, but the table is still closed.
    if (v.FanMode >= kMurexFanStop && v.FanMode <= 3) {
      const std::string text = v.FanMode == kMurexFanStop ? GetText(kTextAmbFanStop)
                               : v.FanMode == kMurexFanAuto
                                   ? GetText(kTextAmbFanAuto)
                                   : GetText(kTextAmbFanSpeed) + " " + IntToStr(v.FanMode);
      // Mode 3 takes index 4, kZilFanSpeed3, and the speed text followed by 3. Stop and automatic
      // share a picture, so the text is what distinguishes them.
      sprite.IconTextCells(page, SpriteLibraryPicture(kFanPictures[v.FanMode + 1]), kTextAmbVentilation,
                           text);
    }
  }
  Close(page, sprite, 3);
}

// ---- the sensors' sprites

namespace {

// Fills the part common to the three sensors. Digits, decimals and the scale keep the defaults of
// the struct, and the shift and fan fields are set by the callers that have them.
TMurexSpriteValues SensorValues(const TNodRessMurex100& sensor, bool alarm, bool manual) {
  TMurexSpriteValues v;
  v.Connected = sensor.IsConnected();
  v.Alarm = alarm;
  v.Forced = manual;
  v.Thresholds = sensor.Thresholds();
  v.Temperature = sensor.Temp();
  return v;
}

}  // namespace

void TNodRessMurex105::WriteSprite(THTMLBuffer& page) {
  // The cast gives null when there is no sprite or one of another class, and then nothing is
  // written.
  if (auto* sprite = dynamic_cast<TNodSpriteMurex105*>(Sprite()))
    RenderMurex105Sprite(page, *sprite, SensorValues(*this, OutsideBand(), manual_ != 0));
}

// The class named here has to be the one WriteSprite casts to and whose level fits its render
// procedure; change them together.
const TNodClass* TNodRessMurex105::GetSpriteClass() const {
  return &ClassTNodSpriteMurex105;
}

void TNodRessMurex106::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteMurex106*>(Sprite());
  if (sprite == nullptr) return;
  TMurexSpriteValues v = SensorValues(*this, OutsideBand(), manual_ != 0);
  v.ShiftFrozen = ShiftForced();
  v.ShiftedSetPoint = RoundTo(ShiftedSetPoint(), 1);
  RenderMurex106Sprite(page, *sprite, v);
}

const TNodClass* TNodRessMurex106::GetSpriteClass() const {
  return &ClassTNodSpriteMurex106;
}

void TNodRessMurex107::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteMurex107*>(Sprite());
  if (sprite == nullptr) return;
  TMurexSpriteValues v = SensorValues(*this, OutsideBand(), manual_ != 0);
  // The shift fields are filled here too, because the 107 procedure also runs the 106 step and
  // would otherwise draw their defaults.
  v.ShiftFrozen = ShiftForced();
  v.ShiftedSetPoint = ShiftedSetPoint();
  v.FanFrozen = FanForced();
  v.FanMode = FanCommand();
  RenderMurex107Sprite(page, *sprite, v);
}

const TNodClass* TNodRessMurex107::GetSpriteClass() const {
  return &ClassTNodSpriteMurex107;
}
