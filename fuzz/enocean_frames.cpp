// The EnOcean serial codec on any bytes: the ESP3 parser, the ESP2 parser (both receiver types) and the text
// forms of every record they complete.
#include <cstddef>
#include <cstdint>

#include "fieldbus/enocean/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TEsp3Receiver esp3;
  TEnOceanBuffer esp2;
  TEnOceanBuffer stc;
  TEnOceanTelegram last;
  for (size_t i = 0; i < size; ++i) {
    TEnOceanTelegram t;
    if (ParseEsp3Byte(data[i], esp3, t) == kEnOceanFrameDone) {
      (void)FormatEsp3Trace(t);
      (void)SameTelegram(t, last);
      last = t;
    }
    if (ParseEsp2Byte(data[i], esp2, false, t) == kEnOceanFrameDone) (void)FormatEsp2Trace(t, t.Check);
    if (ParseEsp2Byte(data[i], stc, true, t) == kEnOceanFrameDone) (void)SameTelegram(t, last);
  }
  return 0;
}
