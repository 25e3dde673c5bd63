// Text ids of the meter-interface and sensor-interface slot modules and of the gateway's firmware update
// (assets/texts/fieldbus/gateway_modules.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  // The meter-interface module.
  kTextKeda515Class = 981800,
  kTextKeda515Communication = 981801,
  kTextKeda515Protocol = 981802,
  kTextKeda515Euridis = 981803,
  kTextKeda515TicClient = 981804,
  kTextKeda515Monitor = 981805,
  kTextKeda515AddMeter = 981806,
  kTextKeda515Export = 981807,
  kTextKeda515ClearMonitor = 981808,
  // The sensor-interface modules.
  kTextKeda516Class = 981820,
  kTextKeda521Class = 981821,
  kTextKedaxSTabParameters = 981822,
  kTextKedaxSSensors = 981823,
  kTextKedaxSUpdate = 981824,
  kTextKedaxSSearchStart = 981825,
  kTextKedaxSSearchStop = 981826,
  kTextKedaStart = 981827,
  kTextKedaCancel = 981828,
  kTextKedaDownloading = 981829,
  // The gateway's firmware update: the row captions by kind (507, 517, 518), the outcomes.
  kTextKedaUpdate507 = 981840,
  kTextKedaUpdate517 = 981841,
  kTextKedaUpdate518 = 981842,
  kTextKedaDownloadOk = 981843,
  kTextKedaDownloadInterrupted = 981844,
  kTextKedaUpToDate507 = 981845,
  kTextKedaUpToDate517 = 981846,
  kTextKedaUpToDate518 = 981847,
  kTextKedaError = 981848,
  // Statuses 5..9: communication, flash write, global checksum, file access, format.
  kTextKedaUpdateFailure5 = 981849,
  // The rows of the channel points.
  kTextKedaAcIntegration = 981900,
  kTextKedaIntegrationMs = 981901,
  kTextKedaWorkingMode = 981902,
  kTextKedaWorkingModes = 981903,
  kTextKedaPulseDuration = 981904,
  kTextKedaMaxOnDuration = 981905,
  kTextKedaMainsFilter = 981906,
  kTextKedaConversions = 981907,
  kTextKedaOutputSignal = 981908,
  kTextKedaSignals = 981909,
  kTextKedaOutputInPercent = 981910,
  kTextKedaOperationValue = 981912,
  kTextKedaPeriodMs = 981913,
};
