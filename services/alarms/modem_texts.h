// Text ids of the alarm calls over modems (assets/texts/services/modem_agents.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextSearchingModem = 967000,      // "In search of one available modem"
  kTextWaitingBeforeRetry = 967001,  // "Waiting before retry"
  kTextCallThe = 967002,             // "Call the  "
  kTextCommunication = 967003,       // "Communication"
  kTextPhoneNumberRow = 967004,      // "Telephone number "
  kTextSmsAgentClass = 967005,       // "Media Type -> GSM-SMS"
  kTextDtmfAgentClass = 967006,      // "Media Type -> DTMF Pager"
  kTextTeleReleveClass = 967007,     // "PSTN TeleSupervision"
  kTextSmsFormat = 967008,           // "SMS Format"
  kTextSendSmsTo = 967009,           // "send SMS to"
  kTextAddress = 967010,             // "Address"
  kTextMessageFormat = 967011,       // "Message Format"
  kTextWaitDialTone = 967012,        // "Attente Tonalité d'invitation"
  kTextWaitFixed = 967013,           // "Attente fixe (S8)"
  kTextPagerIdentity = 967014,       // "Identity"
  kTextPagerCode = 967015,           // "Code"
  kTextPagerMode = 967016,           // "Mode"
  kTextPagerMessage = 967017,        // "Mail"
  kTextSitesCaption = 967018,        // "Sites"
  kTextProtocolRow = 967019,         // "Protocol"
  kTextCallAllSites = 967020,        // "Calling link of all sites"
  kTextStatement = 967021,           // "Statement"
  kTextPcAgentClass = 901000,        // "Media Type -> To Computer"
  kTextFerudoAgentClass = 901001,    // "Media Type -> To Ferudo"
  kTextBackupNumber1 = 901002,       // "1rst backup number"
  kTextBackupNumber2 = 901003,       // "2nd backup number"
  kTextBackupNumber3 = 901004,       // "3rd backup number"
  kTextUcpAgentClass = 906000,       // "Media Type -> EMI-UCP"
};
