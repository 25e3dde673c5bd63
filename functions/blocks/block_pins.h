// What every block family does with its pins: create a shown, unpublished pin and keep its typed pointer,
// read an input (the neutral value when the pin is missing), write an output that holds its own value, and
// put the family's catalogue category and drawing into the kind record.
#pragma once

#include <cstdint>
#include <string_view>

#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"

// Pictures of the block drawings: one per value family (the Boolean, number and text property pictures).
constexpr uint32_t kPicBlockDigital = 98;
constexpr uint32_t kPicBlockAnalog = 203;
constexpr uint32_t kPicBlockText = 307;

template <class T>
T* AddBlockPin(TNod& owner, int32_t id, const TNodClass& cls, int16_t position, std::string_view name) {
  return static_cast<T*>(GetOrCreateIOPin(owner, id, cls, position, true, false, name));
}

inline bool ReadPin(TNodPropIOInBoolean* pin) {
  return pin != nullptr && pin->GetValue();
}
inline int32_t ReadPin(TNodPropIOInInteger* pin) {
  return pin != nullptr ? pin->GetValue() : 0;
}
inline double ReadPin(TNodPropIOInAnalog* pin) {
  return pin != nullptr ? pin->GetValue() : 0.0;
}

// The pin signals a change only when the value differs.
inline void WritePin(TNodPropIOOutDigital* pin, bool x) {
  if (pin != nullptr && pin->Value() != x) SetAsBoolean(*pin, x);
}
inline void WritePin(TNodPropIOOutAnalog* pin, double x) {
  if (pin != nullptr && pin->Value() != x) SetAsDouble(*pin, x);
}
inline void WritePin(TNodPropIOOutString* pin, std::string_view x) {
  if (pin != nullptr && pin->Value() != x) SetAsText(*pin, x);
}

inline void SetBlockDrawing(TKindRecord& record, uint32_t category, uint32_t picture) {
  record.CategoryText = category;
  record.Picture = picture;
}
