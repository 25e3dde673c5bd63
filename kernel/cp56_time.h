// The binary time tag CP56Time2a of the IEC 60870-5 protocols (7 octets: milliseconds of the minute least
// significant first, minute with the invalid bit IV, hour with the summer-time bit SU, day of month with the
// day of week in bits 5-7, month, year since 2000) and its conversions from and to kernel seconds. The
// protocols exchange local time. CP24Time2a is the first three octets of the full tag.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr size_t kCP56Size = 7;
inline constexpr size_t kCP24Size = 3;
inline constexpr uint8_t kCP56Invalid = 0x80;  // IV, in the minute octet
inline constexpr uint8_t kCP56Summer = 0x80;   // SU, in the hour octet

using TCP56Time = std::array<uint8_t, kCP56Size>;

// The date and time part (octets 3 to 7: minute, hour, day, month, year) as kernel seconds with 0 seconds;
// 0 when IV is set. Each field is clamped to its range (a day past the end of the month gives its last
// day); a year above 59 reads as 2000. SU, the day of week and the reserved bits are ignored.
int32_t DecodeCP56DateTime(std::span<const uint8_t, 5> octets);
// The full tag of the kernel seconds: milliseconds = second x 1000, IV clear, SU set when the summer hour
// applies to that local time, the day of week with the day.
TCP56Time EncodeCP56Time2a(int32_t secs);
