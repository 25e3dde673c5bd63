// Text ids of the SNMP protocol and its sites (assets/texts/net/snmp.txt).
#pragma once

#include <cstdint>

// Numbers the texts in one unbroken run, 986300 to 986331, with each value written out, so that
// adding or moving an entry in this list shifts no other id. The numbers have to agree with those
// of the text asset, so a new text takes a free number and an existing one keeps its own.
enum : uint32_t {
  kTextSnmpSite = 986300,
  kTextSnmpTrapSite = 986301,
  kTextSnmpCategory = 986302,
  kTextSnmpStatus = 986303,
  kTextSnmpParameters = 986304,
  kTextSnmpCommunication = 986305,
  kTextSnmpVersion = 986306,
  kTextSnmpVersionChoices = 986307,
  kTextSnmpReadCommunity = 986308,
  kTextSnmpWriteCommunity = 986309,
  kTextSnmpReadingFrequency = 986310,
  kTextSnmpConnection = 986311,
  kTextSnmpVariableAddress = 986312,
  kTextSnmpKind = 986313,
  kTextSnmpTextConvention = 986314,
  kTextSnmpAddress = 986315,
  kTextSnmpKindChoices = 986316,
  kTextSnmpConventionChoices = 986317,
  kTextSnmpResourceList = 986318,
  kTextSnmpExportMib = 986319,
  kTextSnmpResources = 986320,
  kTextSnmpOid = 986321,
  kTextSnmpLegend = 986322,
  kTextSnmpState = 986323,
  kTextSnmpAutoCreateLabel = 986324,
  kTextSnmpStructLabel = 986325,
  kTextSnmpWaitDelay = 986326,
  kTextSnmpDefaultCommunityWarning = 986327,
  kTextSnmpDate = 986328,
  kTextSnmpAutoCreate = 986329,
  kTextSnmpStruct = 986330,
  kTextSnmpBadOid = 986331,
};
