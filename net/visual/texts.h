// Text ids of the text terminal's link and screen base (assets/texts/net/visual.txt).
#pragma once

#include <cstdint>

#include "nodes/node_class.h"

enum : uint32_t {
  kTextScreenParameters = 917300,
  kTextScreenLabel = 917301,
  kTextScreenShowButton = 917302,
};
// The screens' icon.
inline constexpr uint32_t kPicVisualScreen = kNodDefaultIcon;
