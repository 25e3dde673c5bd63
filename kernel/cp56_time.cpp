/*
 * Converts kernel seconds to the octets of the time tag and back, both ways through a date record;
 * decoding takes the five octets from the minute on, so seconds do not survive a round trip.
 */
#include "kernel/cp56_time.h"

#include "kernel/clock.h"

int32_t DecodeCP56DateTime(std::span<const uint8_t, 5> octets) {
  if ((octets[0] & kCP56Invalid) != 0) return 0;
  const int year = octets[4] & 0x7F;
  const int month = octets[3] & 0x0F;
  const int day = octets[2] & 0x1F;
  const int hour = octets[1] & 0x1F;
  const int minute = octets[0] & 0x3F;
  // EncodeDateRecord clamps each field to its range and reads a year above 59 as 2000.
  return DateRecordToSecs(EncodeDateRecord(year, month, day, hour, minute, 0, 0));
}

TCP56Time EncodeCP56Time2a(int32_t secs) {
  const TDateRecord r = SecsToDateRecord(secs);
  // A second of 59 gives 59000, which still fits 16 bits: octets 78 E6.
  const uint16_t ms = static_cast<uint16_t>(r.Second * 1000);
  TCP56Time out{};
  out[0] = static_cast<uint8_t>(ms & 0xFF);
  out[1] = static_cast<uint8_t>(ms >> 8);
  out[2] = r.Minute;
  out[3] = static_cast<uint8_t>(r.Hour | (IsSummerTimeLocal(secs) ? kCP56Summer : 0));
  out[4] = static_cast<uint8_t>(r.Day + 32 * DayOfWeek(secs));
  out[5] = r.Month;
  out[6] = r.Year;
  return out;
}
