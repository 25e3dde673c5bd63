// The sprites of the extension bus: TNodSpriteExt, the sprite of a module site (whether the module answers
// and one small picture per I/O point, titled with the point's value or status), and TNodSpriteHalvoBus,
// the sprite of the module folder (whether the bus is connected and how many modules answer). The site and
// the folder call RenderModuleSprite and RenderBusSprite from their WriteSprite.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/halvobus/catalogue.h"
#include "resources/sprite.h"

// Child ids of the sprites.
enum : int32_t {
  kSpriteExtStatus = 2,
  kSpriteHlbState = 2,
  kSpriteHlbCount = 3,
};

// What the point titles of a module sprite tell: the point's value, or its status text.
enum : int8_t { kSpriteExtHintValue = 0, kSpriteExtHintStatus = 1 };

// Pictures of the module and bus sprites (embedded file positions).
enum : int32_t {
  kPicHlbSpriteDIDisabled = 974520,
  kPicHlbSpriteDIFault = 974521,
  kPicHlbSpriteDIOn = 974522,
  kPicHlbSpriteDIOff = 974523,
  kPicHlbSpriteDODisabled = 974524,
  kPicHlbSpriteDOFault = 974525,
  kPicHlbSpriteDOOn = 974526,
  kPicHlbSpriteDOOff = 974527,
  kPicHlbSpriteValveDisabled = 974528,
  kPicHlbSpriteValveFault = 974529,
  kPicHlbSpriteValveOpening = 974530,
  kPicHlbSpriteValveClosing = 974531,
  kPicHlbSpriteValveSleep = 974532,
  kPicHlbSpriteAIDisabled = 974533,
  kPicHlbSpriteAIFault = 974534,
  kPicHlbSpriteAI = 974535,
  kPicHlbSpriteAODisabled = 974536,
  kPicHlbSpriteAOFault = 974537,
  kPicHlbSpriteAO = 974538,
  kPicHlbSpriteBusUnconnected = 974540,
  kPicHlbSpriteBusNoModule = 974541,
  kPicHlbSpriteBusAllModules = 974542,
  kPicHlbSpriteBusModulesMissing = 974543,
};

// The module kind whose sites get the point table with no I/O counted (valve outputs only).
constexpr int kHlbKindValveOutputs = 15;

// What a module sprite needs of one entry of the site's point array. Entries of other classes (serial
// ports, PID analog outputs, pilot-wire outputs, double outputs, plain valves) and empty entries are kNone.
enum class THlbSpritePointClass : uint8_t {
  kNone,
  kDigitalInput,
  kDigitalOutput,
  kValve,  // the regulated 3-point valve output
  kAnalogInput,
  kAnalogOutput,
};
enum : int8_t { kHlbValveSleep = 0, kHlbValveOpening = 1, kHlbValveClosing = -1 };

struct THlbSpritePoint {
  THlbSpritePointClass Class = THlbSpritePointClass::kNone;
  std::string Label;
  bool InService = true;
  bool Fault = false;
  // Digital input: the debounced state; digital output: the commanded bit.
  bool On = false;
  std::string TrueStr;
  std::string FalseStr;
  // Valve: opening, closing or asleep.
  int8_t Motion = kHlbValveSleep;
  // Analog input: the raw reading (after the filter, before offset and conversion); analog output: the
  // output byte.
  int32_t Raw = 0;
  // The point's status text (framed "##" while in fault).
  std::string StatusText;
};

class TNodSpriteExt : public TNodSprite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // The "Hint" row, only while the last rendering wrote a point table.
  void WriteSettingsRows(THTMLBuffer& page) override;

  int8_t Status() const { return status_; }
  bool PointTable() const { return point_table_; }

 private:
  friend void RenderModuleSprite(THTMLBuffer& page, TNodSpriteExt& sprite, bool connected,
                                 const halvobus::TDescriptor& descriptor,
                                 std::span<const THlbSpritePoint> points, int count);
  int8_t status_ = kSpriteExtHintValue;
  bool point_table_ = false;
};

class TNodSpriteHalvoBus : public TNodSprite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowState() const { return state_; }
  bool ShowCount() const { return count_; }

 private:
  bool state_ = true;
  bool count_ = true;
};

ORVO_NOD_CLASS(TNodSpriteExt);
ORVO_NOD_CLASS(TNodSpriteHalvoBus);

// The sprite of a module site: the connection picture and one titled picture per point of the first count
// entries, or, for a module that counts no I/O (and is not of kind 15), its name in a frame.
void RenderModuleSprite(THTMLBuffer& page, TNodSpriteExt& sprite, bool connected,
                        const halvobus::TDescriptor& descriptor, std::span<const THlbSpritePoint> points,
                        int count);
// The title of a point's picture ("label : state") and its picture; false for an entry that has none.
bool ModuleSpritePointCell(const THlbSpritePoint& point, int8_t hint, std::string& title, int32_t& picture);
// The sprite of the module folder.
void RenderBusSprite(THTMLBuffer& page, TNodSpriteHalvoBus& sprite, bool connected, int32_t answering,
                     int32_t total);
// "answering/total Extension(s)".
std::string BusSpriteCountText(int32_t answering, int32_t total);
