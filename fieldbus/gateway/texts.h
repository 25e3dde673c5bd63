// Text ids of the slot modules and the bus gateway (assets/texts/fieldbus/gateway.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  // States, captions and the identity rows of every slot module.
  kTextKedaConnected = 980600,
  kTextKedaUnconnected = 980601,
  kTextKedaInhibited = 980602,
  kTextKedaIfUnconnected = 980603,
  kTextKedaRelease = 980604,
  kTextKedaZid = 980605,
  kTextKedaSoftware = 980606,
  kTextKedaStatus = 980607,
  kTextKedaNone = 980608,
  kTextKedaUnknownBase = 980609,
  // Base-unit names, kinds 1..8.
  kTextKedaBaseUnit1 = 980611,
  // Class labels of the built classes.
  kTextKedaClass = 980630,
  kTextKeda507Class = 980631,
  kTextKeda508Class = 980632,
  kTextKeda508SClass = 980633,
  kTextKeda510Class = 980634,
  kTextKeda522Class = 980635,
  kTextKeda523Class = 980636,
  kTextKeda508xClass = 980637,
  kTextKedaPwr2Class = 980638,
  // Captions of the channel point classes and the I/O module classes.
  kTextKedaDIClass = 980670,
  kTextKedaAlarmClass = 980671,
  kTextKedaDOClass = 980672,
  kTextKedaDOCPClass = 980673,
  kTextKedaSvaClass = 980674,
  kTextKedaPIDSvaClass = 980675,
  kTextKedaAIClass = 980676,
  kTextKedaAOClass = 980677,
  kTextKedaAVAClass = 980678,
  kTextKedaFPClass = 980679,
  kTextKedaFPDirectClass = 980680,
  kTextKedaIOClass = 980681,
  kTextKedaTypeOfResource = 980682,
  kTextKedaChannelTab = 980683,
  // Gateway page and statistics.
  kTextKedaTabConfig = 980650,
  kTextKedaComType = 980651,
  kTextKedaBaseUnit = 980652,
  kTextKedaInterface = 980653,
  kTextKedaPowerSlot = 980654,
  kTextKedaExtra1 = 980655,
  kTextKedaExtra2 = 980656,
  kTextKedaIOSlot = 980657,
  kTextKedaSearchStart = 980658,
  kTextKedaSearchStop = 980659,
  kTextKedaRefusedEntries = 980660,
  kTextKedaGatewaySection = 980661,
};
