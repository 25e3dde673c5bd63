// Text ids of the meter-interface and sensor-interface slot modules and of the gateway's firmware update
// (assets/texts/fieldbus/gateway_modules.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  // The meter-interface module.
  kTextKeda515Class = 981700,
  kTextKeda515Communication = 981701,
  kTextKeda515Protocol = 981702,
  kTextKeda515Euridis = 981703,
  kTextKeda515TicClient = 981704,
  kTextKeda515Monitor = 981705,
  kTextKeda515AddMeter = 981706,
  kTextKeda515Export = 981707,
  kTextKeda515ClearMonitor = 981708,
  // The sensor-interface modules.
  kTextKeda516Class = 981720,
  kTextKeda521Class = 981721,
  kTextKedaxSTabParameters = 981722,
  kTextKedaxSSensors = 981723,
  kTextKedaxSUpdate = 981724,
  kTextKedaxSSearchStart = 981725,
  kTextKedaxSSearchStop = 981726,
  kTextKedaStart = 981727,
  kTextKedaCancel = 981728,
  kTextKedaDownloading = 981729,
  // The gateway's firmware update: the row captions by kind (507, 517, 518), the outcomes.
  kTextKedaUpdate507 = 981740,
  kTextKedaUpdate517 = 981741,
  kTextKedaUpdate518 = 981742,
  kTextKedaDownloadOk = 981743,
  kTextKedaDownloadInterrupted = 981744,
  kTextKedaUpToDate507 = 981745,
  kTextKedaUpToDate517 = 981746,
  kTextKedaUpToDate518 = 981747,
  kTextKedaError = 981748,
  // Statuses 5..9: communication, flash write, global checksum, file access, format.
  kTextKedaUpdateFailure5 = 981749,
};
