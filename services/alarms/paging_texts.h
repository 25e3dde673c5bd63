// Text ids of the pager agents (assets/texts/services/paging.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextEspaAgentClass = 905100,     // "Media Type -> ESPA 4.4.4"
  kTextEspaBeep = 905101,           // "Beep Nr."
  kTextEspaCallType = 905102,       // "Call type"
  kTextEspaSendCount = 905103,      // "Transmission Nr."
  kTextEspaPriority = 905104,       // "Priority"
  kTextEspaBeepSiren = 905105,      // "Sirène"
  kTextEspaBeepFirst = 905106,      // "1 Beep" .. "5 Beep": 905106 .. 905110
  kTextEspaBeepTen = 905111,        // "10 Beep"
  kTextEspaPriorityFirst = 905112,  // "Alarm", "Important", "Normal": 905112 .. 905114
  kTextTapAgentClass = 905115,      // "Media Type -> TAP"
  kTextTapEightBits = 905116,       // "8 Bits Parity"
  kTextTapPassword = 905117,        // "Password"
};
