// TNodRessCptDcpt, the counter: counts the edges of a digital In (or the increases of an analog In)
// multiplied by Coef into a persistent Value, every resource cycle. By priority: Clear holds 0, Set holds
// SetPoint, else a count adds Coef (subtracts while Countdown is on, never below 0) unless Inhibition is on.
// A rising Rise takes a snapshot: Shot := Value, Delta := the new Shot minus the one before. The alarm
// condition is Value >= SetPoint. Value, Shot and Delta are saved with the configuration.
//
//   SetChildSmall(*counter, kCptFall, kCptFallAnalog);  // In becomes an analog pin, its link kept
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/resource.h"

enum : int32_t {
  kCptIn = 35,
  kCptCountdown = 36,
  kCptInhibition = 37,
  kCptClear = 38,
  kCptSet = 39,
  kCptRise = 40,
  kCptValue = 41,
  kCptDelta = 42,
  kCptShot = 43,
  kCptCoef = 44,
  kCptSetPoint = 45,
  kCptFall = 46,
  kCptUnit = 47,
  kCptInteger = 48,
  kCptDecimal = 49,
  kCptKind = 50,
};

// Counting kinds (Fall).
enum : int8_t { kCptFallRising = 0, kCptFallFalling = 1, kCptFallAnalog = 2 };

// Tabs of the counter's page.
enum : int32_t { kCptServiceParameters = 13, kCptServiceInit = 38 };

constexpr double kCptMax = 99999999999999.0;
constexpr size_t kCptUnitMax = 15;

// Reads a number typed or sent as text (comma or dot as separator, blanks around allowed); false for a text
// that is not a finite number ("abc", "", "1e999").
bool ReadCountingNumber(std::string_view text, double& x);

// StoreChildDoubleClamped for the counting kinds' numbers: a NaN received leaves the field as it was.
bool StoreCountingDouble(TNod& owner, int32_t id, const TZODValue& value, double& field, double min,
                         double max);

class TNodRessCptDcpt : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void GetKindRecord(TKindRecord& record) override;
  char GetStateChar() override;
  std::string GetShortStatus() override;
  std::string GetRemoteStateText(bool long_form) override;
  // The state command: "1", "A" or "a" first switches Inhibition off, anything else on (a linked or missing
  // Inhibition pin is left alone).
  void SetFromRemoteText(std::string_view text) override;
  // The value command: Value := the number, clamped and notified as a page write does; a text that is not a
  // number changes nothing.
  void SetValueFromText(std::string_view text) override;
  bool GetTraceSource(TTraceSource& source) override;

  // Makes the In pin's class follow Fall (analog for 2, digital otherwise), keeping its link target.
  void RebuildInputPin();

  double Value() const { return value_; }
  double Shot() const { return shot_; }
  double Delta() const { return delta_; }
  int8_t Fall() const { return fall_; }
  // The value with Integer integer digits (zero padded) and Decimal decimals.
  std::string ValueText() const;

 private:
  double Increment();
  void WriteParametersTab(THTMLBuffer& page, bool editable);

  double value_ = 0;
  double delta_ = 0;
  double shot_ = 0;
  double coef_ = 1;
  double set_point_ = 0;
  int8_t fall_ = kCptFallRising;
  int8_t kind_ = 0;
  std::string unit_;
  bool first_done_ = false;
  bool previous_state_ = false;
  double previous_value_ = 0;
  bool previous_rise_ = false;
};

ORVO_NOD_CLASS(TNodRessCptDcpt);
