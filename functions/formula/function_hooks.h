// Services of later subsystems that some built-in functions call: each is empty until the subsystem that
// owns the service installs it, and the function then gives its default (false, 0, an empty text).
//
//   // services/histories: the trace blocks' text export
//   TraceExportHook.Install(&ExportTraceForScript);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"

class TBuffer;
class TNod;
class THTMLBuffer;

// The month plan of an analog-output schedule resource (the schedules install these once).
struct TMonthPlanHooks {
  // The plan as its MMAA text (GetMonthPA).
  THook<std::string(TNod& schedule, std::string_view month)> Get;
  // Stores one (SetMonthPA); whether it was stored.
  THook<bool(TNod& schedule, std::string_view month, std::string_view value)> Set;
};
extern TMonthPlanHooks MonthPlanHooks;
// The machine settings operations of FlashFileConfig (1 load the system settings, 2 empty the "USER"
// section, 3 store the system settings); whether the operation ran.
extern THook<bool(int16_t function)> FlashFileConfigHook;
// A trace block's samples from start to end (0: the last sample) appended to the buffer as text lines, with
// dates in format 8 when ymdhms, else 2; the number of samples written, -1 when the node is no trace block.
extern THook<int32_t(TNod& trace, TBuffer& out, int32_t start, int32_t end, bool ymdhms)> TraceExportHook;
// Ends the web session of the request being answered.
extern THook<void(THTMLBuffer& page)> StopSessionHook;
