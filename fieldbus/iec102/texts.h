// Text ids of the IEC 60870-5-102 meter site and master (assets/texts/fieldbus/iec102.txt).
#pragma once

#include <cstdint>

// Every id has its number written out, so a name added or removed does not shift the others; the
// numbers have to stay in step with the text file.
enum : uint32_t {
  kTextIec102Caption0 = 997100,  // 997100..997127: the captions of the 28 values
  kTextIec102Site = 997130,
  kTextIec102AdrLink = 997131,
  kTextIec102Address = 997132,
  kTextIec102Code = 997133,
  kTextIec102Connection = 997134,
  kTextIec102Temporizing = 997135,
  kTextIec102CycleRd = 997136,
  kTextIec102Mode = 997137,
  kTextIec102Consumption = 997138,
  kTextIec102Production = 997139,
  kTextIec102Manufacturer = 997140,
  kTextIec102Model = 997141,
  kTextIec102Serial = 997142,
  kTextIec102Software = 997143,
  kTextIec102ProtocolDate = 997144,
  // The toolbar adds " ?" to this text and the next, so a question mark in the text itself would
  // show twice.
  kTextIec102ConfirmSelectAll = 997145,
  kTextIec102ConfirmUnselectAll = 997146,
  kTextIec102SelectAll = 997147,
  kTextIec102UnselectAll = 997148,
  kTextIec102VariableList = 997149,
  kTextIec102Variables = 997150,
  // Labels the row that shows bat_load_ as a percentage.
  kTextIec102Status = 997151,
  kTextIec102LinkSize = 997152,
  kTextIec102AsduSize = 997153,
  kTextIec102WithChecksum = 997154,
  kTextIec102Timeout = 997155,
  kTextIec102Communication = 997156,
  kTextIec102SmartMeter = 997157,
  kTextIec102NameLinkSize = 997158,  // the connection settings' names
  kTextIec102NameAsduSize = 997159,
  kTextIec102NameWithChecksum = 997160,
};
