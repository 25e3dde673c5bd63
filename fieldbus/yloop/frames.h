// The text lines of the ring hub: a request "CPT! mark destination code payload" CR, an answer
// "CPT= mark identifier code payload" CR, the payloads in hexadecimal (a firmware line as text). An answer
// is turned into the sensor buffer layout: code, payload length + 4, identifier (4 bytes LE), payload.
// Bounded: an answer line holds at most kAnswerLineMax bytes and its payload at most kPayloadMax bytes.
// No nodes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;

namespace yloop {

constexpr char kCr = 0x0D;
constexpr size_t kPayloadMax = 251;  // the length field holds payload + 4
constexpr size_t kAnswerLineMax = 600;
constexpr uint8_t kFirmwareLineCode = 5;

// The identifier as the low 16 bits and the high 16 bits, 5 decimal digits each, joined by "-".
std::string DestinationText(int32_t id);
// The request line with its CR; the payload bytes in hexadecimal, for code 5 the text as it is.
std::string RequestLine(int mark, int32_t destination, uint8_t code, std::string_view payload);
// The answer line in the buffer (control bytes and the CR ignored) as the sensor buffer layout; true when
// it is one of the mark. Anything else (another head or mark, a code above 255, odd, non-hexadecimal or
// oversize payload) empties the buffer and answers false.
bool TakeAnswerLine(TBuffer& buffer, int mark);

}  // namespace yloop
