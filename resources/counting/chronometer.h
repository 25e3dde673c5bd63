// TNodRessChrono, the chronometer: counts the seconds of uptime while Input is on, up or (with Countdown)
// down, held at SetPoint while Set is on and at 0 while Clear is on (Clear first). With Modulo the count runs
// through 0 .. SetPoint and wraps; the alarm condition is Value >= SetPoint, or true for the one cycle in
// which the count wrapped. Output is the count in the TimeMode format, frozen while Hold is on.
//
//   3723 s in TimeMode 12 read "0000.01:02'03"" (a double quote at the end).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/resource.h"
#include "resources/sprite.h"
#include "resources/sprite_settings.h"

enum : int32_t {
  kChronoTrueStr = 35,
  kChronoFalseStr = 36,
  kChronoSetPoint = 37,
  kChronoModulo = 38,
  kChronoTimeMode = 39,
  kChronoInput = 40,
  kChronoCountdown = 41,
  kChronoSet = 42,
  kChronoClear = 43,
  kChronoHold = 44,
  kChronoValue = 45,
  kChronoOutput = 46,
};

enum : int32_t { kChronoServiceParameters = 13 };

constexpr int32_t kChronoMax = 1000000000;
constexpr size_t kChronoTextMax = 31;
// The time formats offered for TimeMode, in the selector's order.
constexpr int8_t kChronoTimeModes[] = {5, 6, 12, 13, 15, 16, 17};

// The count of seconds in a TimeMode format (the kernel's date and duration formats), 31 characters.
std::string ChronoText(int32_t count, int8_t mode);

class TNodRessChrono : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void GetKindRecord(TKindRecord& record) override;
  char GetStateChar() override;
  std::string GetShortStatus() override;
  // The state command: "1", "A" or "a" first switches Input on, anything else off (a linked or missing
  // Input pin is left alone).
  void SetFromRemoteText(std::string_view text) override;
  // The value command: the count := the whole number, clamped to 0 .. 1000000000 and notified as a page
  // write is; a text that is not a number changes nothing.
  void SetValueFromText(std::string_view text) override;

  int32_t Value() const { return value_; }
  const std::string& Output() const { return output_; }

 private:
  int32_t value_ = 0;
  int32_t set_point_ = 0;
  bool modulo_ = false;
  int8_t time_mode_ = 12;
  std::string true_str_;
  std::string false_str_;
  std::string output_;
  int32_t last_update_ = 0;
};

// Child ids and display kinds of the chronometer's sprite.
enum : int32_t {
  kSpriteChronoState = 2,
  kSpriteChronoValue = 3,
  kSpriteChronoInteger = 4,
  kSpriteChronoDirection = 5
};
enum : int8_t { kSpriteChronoSecondCounter = 0, kSpriteChronoLastDigitKind = 7, kSpriteChronoLastKind = 14 };

class TNodSpriteChrono : public TNodSprite {
 public:
  TNodSpriteChrono();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsState() const { return settings_.Flag(kSpriteChronoState); }
  int8_t Kind() const { return settings_.Small(kSpriteChronoValue); }
  int8_t IntegerDigits() const { return settings_.Small(kSpriteChronoInteger); }
  bool ShowsDirection() const { return settings_.Flag(kSpriteChronoDirection); }

 private:
  TSpriteSettings settings_;
};

ORVO_NOD_CLASS(TNodRessChrono);
ORVO_NOD_CLASS(TNodSpriteChrono);

// What the chronometer passes to its sprite besides the count.
struct TChronoSpriteState {
  bool Input = false;
  bool Countdown = false;
  bool Clear = false;
  bool Set = false;
};

// The state icon, the count in the sprite's display kind (digit cells for kinds 0..7, seven-segment
// pictures for 8..14) and the direction icon.
void RenderChronoSprite(THTMLBuffer& page, TNodSpriteChrono& sprite, int32_t value,
                        const TChronoSpriteState& state);
