// The clock fields that time-based blocks step on: the local second, minute, hour or day of the month
// that the root keeps for the current scheduler pass (0 outside a tree).
#pragma once

#include <cstdint>

#include "nodes/node.h"

enum TClockField : uint8_t { kFieldSecond = 0, kFieldMinute = 1, kFieldHour = 2, kFieldDay = 3 };

uint8_t LocalClockField(const TNod& node, uint8_t field);
