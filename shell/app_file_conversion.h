// Conversion of application files written by older versions: the root's progress callback rewrites the
// records of such a file in flight, before they are applied, so that the loaded tree has the current names,
// class ids and value forms. One mode per load is chosen from the file's producer version; files of current
// versions pass unchanged. Saving a converted tree writes the current forms, so a file is converted once.
#pragma once

#include <cstdint>

#include "kernel/zod.h"

class TNod;

// Conversion modes: none; files up to 1.4; 1.5 up to 6.x; 7.0.0 "b" dated before 1 July 2013.
enum : uint8_t { kConvertNone = 0, kConvertUpTo14 = 1, kConvertUpTo6 = 2, kConvert70Beta = 3 };

// The progress callback of the program's root (stages 0 start, 1 a child record before it is matched, 2 a
// node's own record, 3 a node's record in the second pass before its value is applied, 4 end).
void ConvertOldAppFile(TNod* node, TZODValue& record, int stage);
// The mode of the load under way; none outside a load.
uint8_t AppFileConversionMode();
