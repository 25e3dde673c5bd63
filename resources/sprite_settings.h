// TSpriteSettings: the declared settings of one sprite class level, kept as a table of (id, name, kind,
// range, default) with the values beside it, so that a class declares, names, answers and stores its
// properties in one place. A sprite class holds one per level of its class tree and passes the ids that
// its table does not hold to its parent class.
//
// Contract: Declare runs at stage 1 (after the parent's declarations); the values start at the table's
// defaults. Booleans are stored as they come, Smalls clamped as signed bytes to the entry's range, texts
// cut to 255 characters; the property is notified when the stored value changed.
//
// Example:
//   constexpr TSpriteSetting kTable[] = {{2, "State", kSpriteSettingBoolean, 0, 1, 0, ""}};
//   TSpriteSettings settings_{kTable};
//   ... HandleStage: settings_.Declare(*this);  GetChildValue: if (settings_.Get(id, value)) return true;
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "kernel/zod.h"

class TNod;

enum TSpriteSettingKind : uint8_t { kSpriteSettingBoolean, kSpriteSettingSmall, kSpriteSettingString };

struct TSpriteSetting {
  int32_t Id;
  const char* Name;  // the configuration key
  TSpriteSettingKind Kind;
  int8_t Min;  // range of a Small
  int8_t Max;
  int8_t Default;    // of a Boolean (0 or 1) or a Small
  const char* Text;  // default of a String
};

class TSpriteSettings {
 public:
  static constexpr size_t kMaxSettings = 16;
  static constexpr size_t kTextMax = 255;

  explicit TSpriteSettings(std::span<const TSpriteSetting> table);

  // Declares every property of the table on the sprite.
  void Declare(TNod& owner) const;
  // The name of a setting of the table; false for an id the table does not hold.
  bool Name(int32_t id, std::string& name) const;
  bool Get(int32_t id, TZODValue& value) const;
  // Stores the value (clamped, cut) and notifies the property on a change; false for a foreign id.
  bool Set(TNod& owner, int32_t id, const TZODValue& value);

  bool Flag(int32_t id) const;
  int8_t Small(int32_t id) const;
  const std::string& Text(int32_t id) const;
  // Stores a Small without notifying (a value the resource brings into line, not an edit).
  void SetSmallQuietly(int32_t id, int8_t value);

 private:
  int Index(int32_t id) const;

  std::span<const TSpriteSetting> table_;
  std::array<bool, kMaxSettings> flags_{};
  std::array<int8_t, kMaxSettings> smalls_{};
  std::array<std::string, kMaxSettings> texts_{};
};
